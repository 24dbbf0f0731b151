#!/usr/bin/env bash
# The window opens under a real X server, looks as laid out, and Alt+A ends
# the program; without its clip the program says so and ends with a failure.
source "$(dirname "$0")/lib.sh"
start_xvfb

start_app
id=$(wait_window "$MAIN_TITLE")
sleep 0.5
screenshot window
geometry=$(xdotool getwindowgeometry "$id")
echo "$geometry"
grep -q 'Geometry: 313x257' <<<"$geometry" || fail "unexpected window size: $geometry"
quit_with_alt_a "$id"

# A copy of the program without Farvelo.avi beside it.
mkdir "$E2E_TMP/noclip"
cp "$FARVELO_BIN" "$E2E_TMP/noclip/farvelo"
start_app "$E2E_TMP/noclip/farvelo"
box=$(wait_window '^Farvelo$')
screenshot missing-clip
keys_to "$box" Return
wait_exit 10
[ "$APP_STATUS" != 0 ] || fail "a missing clip ended the program with status 0"
grep -q . "$E2E_TMP/app.log" && cat "$E2E_TMP/app.log"
echo "window end-to-end: ok"
