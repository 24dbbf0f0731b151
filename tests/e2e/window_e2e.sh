#!/usr/bin/env bash
# The window opens under a real X server, looks as laid out and sits centred,
# with no window manager and under openbox, where the centred rectangle is the
# frame with its title bar; Enter presses the focused button; Alt+A ends the
# program; without its clip the program says so and ends with a failure.
source "$(dirname "$0")/lib.sh"
start_xvfb

# The outer rectangle of window $1 as "left top width height": the client's
# absolute position and size from xwininfo, grown by the frame extents that the
# window manager announces (none without one). xdotool's geometry is no help
# here: under a reparenting window manager it adds the frame's offset twice.
outer_rectangle() {
    local info left top width height extents l=0 r=0 t=0 b=0
    info=$(xwininfo -id "$1")
    left=$(awk '/Absolute upper-left X/ {print $NF}' <<<"$info")
    top=$(awk '/Absolute upper-left Y/ {print $NF}' <<<"$info")
    width=$(awk '/^ *Width:/ {print $NF}' <<<"$info")
    height=$(awk '/^ *Height:/ {print $NF}' <<<"$info")
    extents=$(xprop -id "$1" _NET_FRAME_EXTENTS 2>/dev/null | sed -n 's/.*= *//p' | tr -d ' ')
    if [ -n "$extents" ]; then
        IFS=, read -r l r t b <<<"$extents"
    fi
    echo "$((left - l)) $((top - t)) $((width + l + r)) $((height + t + b))"
}

# Checks that window $1's outer rectangle is centred on the screen's work
# area (the whole 1280 x 1024 screen when no window manager announces one)
# by the window's rule: the difference in twips (15 to a pixel), halved with
# the quotient truncated, within one pixel.
check_centred() {
    local rect area ax=0 ay=0 aw=1280 ah=1024 x y w h want_x want_y
    rect=$(outer_rectangle "$1")
    read -r x y w h <<<"$rect"
    area=$(xprop -root _NET_WORKAREA 2>/dev/null | sed -n 's/.*= *//p' | cut -d, -f1-4 | tr -d ' ')
    if [ -n "$area" ]; then
        IFS=, read -r ax ay aw ah <<<"$area"
    fi
    want_x=$(( ax + ((aw - w) * 15 / 2 + 7) / 15 ))
    want_y=$(( ay + ((ah - h) * 15 / 2 + 7) / 15 ))
    echo "outer rectangle $w x $h at $x,$y; centred at $want_x,$want_y"
    [ $((x - want_x)) -le 1 ] && [ $((want_x - x)) -le 1 ] &&
        [ $((y - want_y)) -le 1 ] && [ $((want_y - y)) -le 1 ] ||
        fail "window not centred: $w x $h at $x,$y instead of $want_x,$want_y"
}

# No window manager: the client area is the whole window.
start_app
id=$(wait_window "$MAIN_TITLE")
sleep 0.5
screenshot window
geometry=$(xdotool getwindowgeometry "$id")
grep -q 'Geometry: 313x257' <<<"$geometry" || fail "unexpected window size: $geometry"
check_centred "$id"
quit_with_alt_a "$id"

# Under openbox: the frame and its title bar are centred; Tab moves to
# "A&pri File.." and Enter opens its dialog; the box of a missing clip.
start_wm
start_app
id=$(wait_window "$MAIN_TITLE")
sleep 0.5
[ -n "$(xprop -id "$id" _NET_FRAME_EXTENTS 2>/dev/null | grep '=')" ] || fail "openbox did not frame the window"
check_centred "$id"
screenshot openbox-window
# A lost key press leaves the focus unknown: then try again from the start.
dialog=
for _ in 1 2 3; do
    keys_to "$id" Tab Return
    dialog=$(find_window 4 '^File Da Copiare$') && break
    quit_with_alt_a "$id"
    start_app
    id=$(wait_window "$MAIN_TITLE")
    sleep 0.5
done
[ -n "$dialog" ] || fail "Tab and Enter did not open the file dialog"
sleep 0.3
screenshot openbox-dialog
press_until_gone "$dialog" Escape
quit_with_alt_a "$id"

# A copy of the program without Farvelo.avi beside it.
mkdir "$E2E_TMP/noclip"
cp "$FARVELO_BIN" "$E2E_TMP/noclip/farvelo"
start_app "$E2E_TMP/noclip/farvelo"
box=$(wait_window '^Farvelo$')
sleep 0.3
screenshot openbox-missing-clip
press_until_gone "$box" Return
wait_exit 10
[ "$APP_STATUS" != 0 ] || fail "a missing clip ended the program with status 0"
grep -q . "$E2E_TMP/app.log" && cat "$E2E_TMP/app.log"
echo "window end-to-end: ok"
