#!/usr/bin/env bash
# What the compositors answer to the question the program asks before its
# toolkit starts: GNOME's mutter (nested, with its XWayland) draws no title
# bars, and scales X clients up only in its logical layout (1.5, with
# scale-monitor-framebuffer), not at 1 nor at 2 (physical layout); KDE's
# kwin draws title bars, and lays its outputs out in logical pixels at any
# scale. Each answer is printed with the outputs' current modes and logical
# sizes as the compositor announced them (the protocol's log, kept as
# compositor-answer-<compositor>[-<scale>x].log).
source "$(dirname "$0")/compositor.sh"
ASK="$FARVELO_BUILD_DIR/tests/compositor_answer"
[ -x "$ASK" ] || fail "$ASK is not built"

# Asks the compositor of WAYLAND_DISPLAY and checks the answer against
# $1 (title bars) and $2 (X clients scaled up).
check_answer() {
    local log="$ARTIFACTS/compositor-answer-$COMPOSITOR$(at_scale).log" answer
    answer=$(WAYLAND_DEBUG=1 "$ASK" 2>"$log")
    local announced
    announced=$(grep -o 'wl_output@[0-9]*\.\(mode\|geometry\)(.*)\|zxdg_output_v1@[0-9]*\.logical_size(.*)' "$log" |
        sed 's/@[0-9]*//' | tr '\n' ' ')
    echo "$COMPOSITOR at scale $OUTPUT_SCALE: $(paste -sd, <<<"$answer" | sed 's/,/, /'); announced: $announced"
    [ "$answer" = "decorations: $1
scales X clients: $2" ] || fail "$COMPOSITOR at scale $OUTPUT_SCALE answers '$answer', not title bars $1, X clients scaled up $2"
}

for row in "1 no" "2 no" "1.5 yes"; do
    read -r scale scales <<<"$row"
    start_mutter_nested "$scale"
    check_answer no "$scales"
    stop_compositor
    kill "$XVFB_PID" 2>/dev/null || true
    wait "$XVFB_PID" 2>/dev/null || true
    XVFB_PID=
done
for row in "1 no" "1.5 yes"; do
    read -r OUTPUT_SCALE scales <<<"$row"
    start_compositor kwin
    check_answer yes "$scales"
    stop_compositor
done
echo "compositors' answers: ok"
