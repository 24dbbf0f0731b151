#!/usr/bin/env bash
# The program on GNOME's compositor without XWayland (mutter nested in a
# private X server, which only shows it): it starts natively and draws its
# own title bar, ours (photographed as mutter-alone-window): the whole
# title, minimise and close, no maximise; a double click on it grows
# nothing, a drag moves the window, its buttons close and minimise it; the
# compositor's close (Alt+F4) ends it too.
source "$(dirname "$0")/compositor.sh"
start_mutter_alone

xdotool mousemove --sync 0 0
empty_output mutter-alone-empty
DISPLAY= XDG_SESSION_TYPE=wayland WAYLAND_DEBUG=1 start_app
for _ in $(seq 200); do
    grep -aq 'xdg_toplevel@[0-9]*\.set_title' "$E2E_TMP/app.log" && break
    sleep 0.05
done
toplevel=$(grep -ao 'xdg_toplevel@[0-9]*\.set_title(" Farvelo V 1.0.0 di Zembrano")' "$E2E_TMP/app.log" | head -n1 | cut -d. -f1)
[ -n "$toplevel" ] || fail "the program set no whole title natively: $(grep -a set_title "$E2E_TMP/app.log")"
grep -aq "$toplevel\.set_app_id(\"farvelo\")" "$E2E_TMP/app.log" || fail "the window's application id is not farvelo"
least=$(grep -ao "$toplevel\.set_min_size([0-9, ]*)" "$E2E_TMP/app.log" | tail -n1 | sed 's/.*(\(.*\))/\1/')
most=$(grep -ao "$toplevel\.set_max_size([0-9, ]*)" "$E2E_TMP/app.log" | tail -n1 | sed 's/.*(\(.*\))/\1/')
[ -n "$least" ] && [ "$least" = "$most" ] || fail "the window is not fixed: least $least, greatest $most"
settled_as mutter-alone-window mutter-alone-empty
echo "mutter alone: native, our own title bar, title ' Farvelo V 1.0.0 di Zembrano', app id farvelo, fixed at $least"

# Our title bar, used as a user uses it: where the output changed is the
# window; the bar runs along its top inside a 1 px border, 30 px high, the
# buttons 24 px wide at its right end 6 px in, 4 px apart.
window_box() { changed_area mutter-alone-empty "$1"; }
read -r width height left top < <(window_box mutter-alone-window)
echo "mutter alone: the window (title bar included) is ${width}x$height at $left,$top"
bar_y=$((top + 16))
close_x=$((left + width - 1 - 6 - 12))
minimise_x=$((close_x - 24 - 4))

# A double click on the bar grows nothing; a drag moves the window, as the
# compositor's own title bars do. The move, asked after the double click,
# shows that the double click has been handled.
xdotool mousemove --sync $((left + 60)) $bar_y click --repeat 2 --delay 80 1
xdotool mousedown 1
wait_until 10 grep -aq "$toplevel\.move(" "$E2E_TMP/app.log" || fail "a press on the bar did not move the window"
for step in 1 2 3 4 5 6 7 8; do xdotool mousemove --sync $((left + 60 + 5 * step)) $((bar_y + 4 * step)); done
xdotool mouseup 1
xdotool mousemove --sync 0 0
window_moved() {
    photograph_output mutter-alone-now
    convert "$E2E_TMP/mutter-alone-now.ppm" "$ARTIFACTS/mutter-alone-now.png"
    local now
    now=$(window_box mutter-alone-now)
    [ "${now#* * }" != "$left $top" ]
}
wait_until 10 window_moved ||
    fail "the window did not move"
settled_as mutter-alone-moved mutter-alone-empty
read -r moved_width moved_height moved_left moved_top < <(window_box mutter-alone-moved)
[ "${moved_width}x$moved_height" = "${width}x$height" ] ||
    fail "the window is ${moved_width}x$moved_height after a double click and a drag, ${width}x$height before"
grep -aq "$toplevel\.set_maximized" "$E2E_TMP/app.log" && fail "the window asked to be maximised"
echo "mutter alone: a double click grew nothing; the drag moved the window to $moved_left,$moved_top"

# Its close ends the program as the compositor's close does.
xdotool mousemove --sync $((close_x + moved_left - left)) $((bar_y + moved_top - top)) click 1
wait_exit 10
[ "$APP_STATUS" = 0 ] || fail "the bar's close ended the program with status $APP_STATUS"
echo "mutter alone: the bar's close ended the program"

# Started again: the compositor's close (Alt+F4) ends it as the bar's does.
DISPLAY= XDG_SESSION_TYPE=wayland start_app
settled_as mutter-alone-again mutter-alone-empty
xdotool key alt+F4
wait_exit 10
[ "$APP_STATUS" = 0 ] || fail "mutter's close ended the program with status $APP_STATUS"
echo "mutter alone: mutter's close ended the program"

# And once more: its minimise asks the compositor to minimise it.
DISPLAY= XDG_SESSION_TYPE=wayland WAYLAND_DEBUG=1 start_app
settled_as mutter-alone-again mutter-alone-empty
toplevel=$(grep -ao 'xdg_toplevel@[0-9]*\.set_title(' "$E2E_TMP/app.log" | head -n1 | cut -d. -f1)
xdotool mousemove --sync $minimise_x $bar_y click 1
wait_until 10 grep -aq "$toplevel\.set_minimized" "$E2E_TMP/app.log" || fail "the bar's minimise asked nothing"
echo "mutter alone: the bar's minimise asked the compositor to minimise the window"
kill "$APP_PID"
wait_exit 10
echo "mutter alone: ok"
