#!/usr/bin/env bash
# Under openbox, as a person drives the window with the keyboard and the
# mouse. After an expansion started from each control (the destination box,
# the source box, each button) by a click on "&Decomprimi" and by Alt+D, the
# focus is back where it was or on "&Decomprimi", never on another command:
# Enter, Enter then starts no copy over the expanded file. And during a copy
# with the focus on "&Annulla", Tab, arrows, letters and Alt+P wait for the
# copy's end while Space still ends the copy and the program.
source "$(dirname "$0")/lib.sh"
: "${FARVELO_BUILD_DIR:?}"
start_xvfb
start_wm

seq 20000 >"$E2E_TMP/testo.txt"
"$FARVELO_BUILD_DIR/tools/szdd_encode" "$E2E_TMP/testo.txt" "$E2E_TMP/TESTO.TX_" >/dev/null

# Points inside the window's client area, in pixels: the frame lies at 4,2
# and each control at its place in it (15 twips to a pixel).
DestinationBox="156 97"
Decomprimi="131 215"
# (Without --sync, which waits for a move that never comes when the pointer
# is already there.)
click_at() {
    local x y
    read -r x y <<<"$2"
    xdotool mousemove --window "$1" "$x" "$y" click 1
}

start_app
id=$(wait_window "$MAIN_TITLE")
answer_dialog "$id" alt+p '^File Da Copiare$' "$E2E_TMP/TESTO.TX_"

# Each row: the keys that take the focus from the destination box to the
# control the job starts from | how it starts (key or click).
n=0
while IFS='|' read -r control way; do
    n=$((n + 1))
    out="$E2E_TMP/uscita$n.txt"
    focus_window "$id"
    click_at "$id" "$DestinationBox"
    keys_to "$id" ctrl+a
    type_to "$id" "$out"
    [ -z "$control" ] || keys_to "$id" $control
    if [ "$way" = key ]; then
        keys_to "$id" alt+d
    else
        click_at "$id" "$Decomprimi"
    fi
    wait_same "$E2E_TMP/testo.txt" "$out" || fail "row $n (${control:-destination box}, $way): nothing was expanded"
    # The bytes are all there before the job has put them on the disk and
    # ended; until then "&Annulla" is live, and an Enter on it would close.
    wait_closed "$out"
    # Enter, Enter, to the window, which has the focus when nothing runs.
    focus_window "$id"
    xdotool key --delay 100 Return Return
    # A copy started by the first Enter would have asked its question; the
    # second would have answered it: the window would not take Alt+A below,
    # or the expanded file would be the compressed one.
    cmp -s "$E2E_TMP/testo.txt" "$out" || fail "row $n (${control:-destination box}, $way): Enter copied over the result"
    echo "focus end-to-end: row $n (${control:-destination box}, $way): Enter, Enter left the result alone"
done <<'EOF_ROWS'
|key
|click
shift+Tab shift+Tab|key
shift+Tab shift+Tab|click
shift+Tab|key
shift+Tab|click
Tab|key
Tab|click
Tab Tab|key
Tab Tab|click
Tab Tab Tab|key
Tab Tab Tab|click
Tab Tab Tab Tab|key
Tab Tab Tab Tab|click
EOF_ROWS
quit_with_alt_a "$id"
for out in "$E2E_TMP"/uscita*.txt; do
    cmp -s "$E2E_TMP/testo.txt" "$out" || fail "$out is not the expanded file any more"
done

# The copy, with the focus on "&Annulla" (three Tabs from the destination
# box): the held keys would move the focus off it, and Space would then
# press another button instead of ending the copy.
# Data all through (the copy skips holes at once): a MiB over and over.
head -c 1048576 /dev/urandom >"$E2E_TMP/chunk"
for _ in $(seq 2048); do cat "$E2E_TMP/chunk"; done >"$E2E_TMP/source.bin"
start_app
id=$(wait_window "$MAIN_TITLE")
answer_dialog "$id" alt+p '^File Da Copiare$' "$E2E_TMP/source.bin"
type_to "$id" "$E2E_TMP/copy.bin"
keys_to "$id" Tab Tab Tab alt+c
wait_landing "$E2E_TMP" 4194304
keys_to "$id" Tab Left Right Up Down x a alt+p
keys_to "$id" space
wait_exit 5
[ "$APP_STATUS" = 0 ] || fail "Space on Annulla ended the copy with status $APP_STATUS"
[ "$(stat -c %s "$E2E_TMP/copy.bin" 2>/dev/null || echo 0)" -lt $((2 << 30)) ] || fail "the copy ran to its end"
echo "focus end-to-end: ok"
