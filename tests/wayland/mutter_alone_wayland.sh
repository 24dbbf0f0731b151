#!/usr/bin/env bash
# The program on GNOME's compositor without XWayland (mutter nested in a
# private X server, which only shows it): it starts natively and draws its
# own title bar (Qt's, photographed as mutter-alone-window), where the
# maximise button is there (Qt 6.4 draws it for every window) but a click on
# it is put back at once: the window keeps its size and place; the
# compositor's close (Alt+F4) ends it.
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
echo "mutter alone: native, Qt's own title bar, title ' Farvelo V 1.0.0 di Zembrano', app id farvelo, fixed at $least"

# The maximise button of Qt's title bar, clicked as a user clicks it: the
# window is where the output changed; Qt draws its buttons 18 px wide at the
# title bar's right end, close outermost 8 px in, then maximise 5 px apart.
read -r width height left top < <(convert "$ARTIFACTS/mutter-alone-empty.png" "$ARTIFACTS/mutter-alone-window.png" \
    -compose difference -composite -threshold 10% -trim -format '%w %h %X %Y\n' info: | tr -d '+')
echo "mutter alone: the window (title bar included) is ${width}x$height at $left,$top"
xdotool mousemove --sync $((left + width - 8 - 18 - 5 - 9)) $((top + 15)) click 1
maximised() { grep -aq "$toplevel\.configure([0-9]*, [0-9]*, array\[[1-9]" "$E2E_TMP/app.log" && grep -aq "$toplevel\.unset_maximized" "$E2E_TMP/app.log"; }
wait_until 10 maximised || fail "the maximise was not put back: $(grep -a "$toplevel\.\(configure\|set_maximized\|unset_maximized\)" "$E2E_TMP/app.log" | tail -n 4)"
# The pointer away from the buttons, so that none shows hovered.
xdotool mousemove --sync 0 0
cp "$ARTIFACTS/mutter-alone-window.png" "$E2E_TMP/shown.png"
settled_as mutter-alone-after-maximise mutter-alone-empty
[ "$(compare -metric AE "$E2E_TMP/shown.png" "$ARTIFACTS/mutter-alone-after-maximise.png" null: 2>&1 | cut -d' ' -f1)" -lt 200 ] ||
    fail "after the maximise the window is not as before (photographs mutter-alone-window, mutter-alone-after-maximise)"
echo "mutter alone: the compositor's maximise was put back; the window kept its size and place"

xdotool key alt+F4
wait_exit 10
[ "$APP_STATUS" = 0 ] || fail "mutter's close ended the program with status $APP_STATUS"
echo "mutter alone: ok"
