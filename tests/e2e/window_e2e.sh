#!/usr/bin/env bash
# The window opens under a real X server, looks as laid out and sits centred,
# with no window manager and under openbox, where the centred rectangle is the
# frame with its title bar and the window can be neither maximised nor
# resized; Enter presses the focused button; Alt+A ends the program; without
# its clip the program says so and ends with a failure.
source "$(dirname "$0")/lib.sh"
start_xvfb

# No window manager: the client area is the whole window.
start_app
id=$(wait_window "$MAIN_TITLE")
wait_settled "$id"
screenshot window
geometry=$(xdotool getwindowgeometry "$id")
grep -q 'Geometry: 313x257' <<<"$geometry" || fail "unexpected window size: $geometry"
check_frame_centred "$id"
quit_with_alt_a "$id"

# Under openbox: the frame and its title bar are centred; the window manager
# offers to minimise, move and close the window, never to maximise or resize
# it (the fixed size is what refuses it), and neither its maximise button nor
# a double click on the title bar does either; Tab moves to "A&pri File.." and
# Enter opens its dialog.
start_wm
start_app
id=$(wait_window "$MAIN_TITLE")
wait_framed "$id"
check_frame_centred "$id"
actions=$(xprop -id "$id" _NET_WM_ALLOWED_ACTIONS)
echo "$actions"
for action in MINIMIZE MOVE CLOSE; do
    grep -q "_NET_WM_ACTION_$action" <<<"$actions" || fail "openbox does not offer $action: $actions"
done
for action in MAXIMIZE_HORZ MAXIMIZE_VERT RESIZE; do
    grep -q "_NET_WM_ACTION_$action" <<<"$actions" && fail "openbox offers $action: $actions"
done
screenshot openbox-window
# Openbox's title layout still draws a maximise button (every button between a
# shown one and the title is drawn); it and a double click on the title bar
# change nothing.
frame_geometry "$id"
before="$FRAME_LEFT $FRAME_TOP $FRAME_WIDTH $FRAME_HEIGHT"
xdotool mousemove --sync $((FRAME_LEFT + FRAME_WIDTH - 27)) $((FRAME_TOP + 10)) click 1
xdotool mousemove --sync $((FRAME_LEFT + 100)) $((FRAME_TOP + 10)) click --repeat 2 --delay 80 1
wm_round_trip "$id"
frame_geometry "$id"
[ "$FRAME_LEFT $FRAME_TOP $FRAME_WIDTH $FRAME_HEIGHT" = "$before" ] ||
    fail "the window changed from $before to $FRAME_LEFT $FRAME_TOP $FRAME_WIDTH $FRAME_HEIGHT"
xprop -id "$id" _NET_WM_STATE | grep -q MAXIMIZED && fail "the window is maximised"
keys_to "$id" Tab Return
dialog=$(wait_window '^File Da Copiare$')
wait_settled "$dialog"
screenshot openbox-dialog
keys_to "$dialog" Escape
wait_gone "$dialog"
quit_with_alt_a "$id"

# A copy of the program without Farvelo.avi beside it.
copy_program "$E2E_TMP/noclip"
start_app "$E2E_TMP/noclip/farvelo"
wait_settled "$(wait_window '^Farvelo$')"
answer_box '^Farvelo$' openbox-missing-clip
wait_exit 10
[ "$APP_STATUS" != 0 ] || fail "a missing clip ended the program with status 0"
grep -q . "$E2E_TMP/app.log" && cat "$E2E_TMP/app.log"
echo "window end-to-end: ok"
