#!/usr/bin/env bash
# Closing the window in the middle of a copy, as a person and a desktop close
# it under a window manager (openbox): Alt+F4, the title bar's close button,
# the desktop's close request (what a taskbar sends), and the termination
# signal of a session's end. Each ends the copy after its current span: the
# program is gone within a second with status 0, and the folder holds what
# it held before (the copy lands whole or not at all: its unnamed file goes
# with the job), with nothing in the log. And kill -9 in the middle of a
# copy, which no program can answer, leaves the folder as it was as well.
source "$(dirname "$0")/lib.sh"
start_xvfb
start_wm

# Data all through (holes would be skipped at once): a MiB of random bytes
# over and over.
Size=$((1 << 30))
head -c 1048576 /dev/urandom >"$E2E_TMP/chunk"
for _ in $(seq 1024); do cat "$E2E_TMP/chunk"; done >"$E2E_TMP/source.bin"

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

mkdir -p "$E2E_TMP/out"
for way in alt-f4 title-bar close-request sigterm sigkill; do
    start_app
    id=$(wait_window "$MAIN_TITLE")
    answer_dialog "$id" alt+p '^File Da Copiare$' "$E2E_TMP/source.bin"
    type_to "$id" "$E2E_TMP/out/copy.bin"
    keys_to "$id" alt+c
    wait_landing "$E2E_TMP/out" 4194304
    started=$(date +%s%N)
    if [ "$way" = sigkill ]; then
        kill -KILL "$APP_PID"
    else
        close_by "$way" "$id"
    fi
    wait_exit 5
    took=$(( ($(date +%s%N) - started) / 1000000 ))
    if [ "$way" = sigkill ]; then
        [ "$APP_STATUS" = 137 ] || fail "$way: the program ended with status $APP_STATUS"
    else
        [ "$APP_STATUS" = 0 ] || fail "$way: the program ended with status $APP_STATUS"
        [ "$took" -le 1000 ] || fail "$way: the program took $took ms to end"
        ! grep -q '^farvelo\.' "$E2E_TMP/app.log" || fail "$way: the log says: $(cat "$E2E_TMP/app.log")"
    fi
    [ -z "$(ls -A "$E2E_TMP/out")" ] || fail "$way: the folder holds $(ls -A "$E2E_TMP/out")"
    echo "close end-to-end: $way ended the copy in $took ms, the folder as it was"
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
