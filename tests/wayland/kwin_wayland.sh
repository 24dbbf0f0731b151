#!/usr/bin/env bash
# The program on KDE's compositor (kwin_wayland, virtual output) with its
# XWayland: started natively there, as kwin draws the title bars; then on
# outputs scaled by 2 and by 1.5, where the native window is sharp (the
# scale-2 photograph against the scale-1 one scaled up) and the XWayland one
# is photographed for comparison.
source "$(dirname "$0")/compositor.sh"
run_cases kwin
for OUTPUT_SCALE in 2 1.5; do
    start_compositor kwin
    check_native_start
    [ "$OUTPUT_SCALE" != 2 ] || check_sharp_when_scaled
    measure_xwayland
    stop_compositor
done
echo "kwin, scaled: ok"
