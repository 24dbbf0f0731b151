#!/usr/bin/env bash
# Closing the window in the middle of a copy, as a person and a desktop close
# it under a window manager (openbox): Alt+F4, the title bar's close button,
# the desktop's close request (what a taskbar sends), and the termination
# signal of a session's end. Each ends the copy after its current block: the
# program is gone within a second with status 0, and the destination holds a
# prefix of the source.
source "$(dirname "$0")/lib.sh"
start_xvfb
start_wm

# A first MiB of random bytes, then a hole: long to copy, cheap to make.
Size=$((2 << 30))
head -c 1048576 /dev/urandom >"$E2E_TMP/source.bin"
truncate -s "$Size" "$E2E_TMP/source.bin"

close_by() {
    local way=$1 id=$2
    case $way in
    alt-f4) keys_to "$id" alt+F4 ;;
    title-bar)
        frame_geometry "$id"
        xdotool mousemove --sync $((FRAME_LEFT + FRAME_WIDTH - 11)) $((FRAME_TOP + 10)) click 1
        ;;
    close-request) wmctrl -i -c "$id" ;;
    sigterm) kill -TERM "$APP_PID" ;;
    esac
}

for way in alt-f4 title-bar close-request sigterm; do
    rm -f "$E2E_TMP/copy.bin"
    start_app
    id=$(wait_window "$MAIN_TITLE")
    answer_dialog "$id" alt+p '^File Da Copiare$' "$E2E_TMP/source.bin"
    type_to "$id" "$E2E_TMP/copy.bin"
    keys_to "$id" alt+c
    wait_size "$E2E_TMP/copy.bin" 4194304
    started=$(date +%s%N)
    close_by "$way" "$id"
    wait_exit 5
    took=$(( ($(date +%s%N) - started) / 1000000 ))
    [ "$APP_STATUS" = 0 ] || fail "$way: the program ended with status $APP_STATUS"
    [ "$took" -le 1000 ] || fail "$way: the program took $took ms to end"
    kept=$(stat -c %s "$E2E_TMP/copy.bin")
    [ "$kept" -lt "$Size" ] || fail "$way: the copy ran to its end"
    cmp -s -n "$kept" "$E2E_TMP/source.bin" "$E2E_TMP/copy.bin" || fail "$way: the copy is no prefix of the source"
    echo "close end-to-end: $way ended the copy after $kept bytes, in $took ms"
done
# During the overwrite question: the window manager's close of the window,
# which the question blocks, ends the job unasked (the answer No) and the
# program; Alt+F4 on the question closes it as No, and the program goes on.
echo "old content" >"$E2E_TMP/copy.bin"
for way in close-window alt-f4-on-the-question; do
    start_app
    id=$(wait_window "$MAIN_TITLE")
    answer_dialog "$id" alt+p '^File Da Copiare$' "$E2E_TMP/source.bin"
    type_to "$id" "$E2E_TMP/copy.bin"
    keys_to "$id" alt+c
    question=$(wait_window '^Farvelo$')
    if [ "$way" = close-window ]; then
        wmctrl -i -c "$id"
        wait_exit 5
        [ "$APP_STATUS" = 0 ] || fail "$way: the program ended with status $APP_STATUS"
    else
        keys_to "$question" alt+F4
        wait_gone "$question"
        kill -0 "$APP_PID" 2>/dev/null || fail "$way: the program ended"
        quit_with_alt_a "$id"
    fi
    [ "$(cat "$E2E_TMP/copy.bin")" = "old content" ] || fail "$way: the old destination was touched"
    echo "close end-to-end: $way during the question left the destination alone"
done
echo "close end-to-end: ok"
