#!/usr/bin/env bash
# The program on GNOME's compositor with its XWayland on an output scaled by
# 1, 2 and 1.5 (mutter nested in a private X server, which shows the output:
# photographed as mutter-nested-*). As a user starts it at 1 and 2, it goes
# to the XWayland, told the scale as GNOME tells it: framed by mutter with
# its whole title, centred, its icon, no maximise; at scale 2 as sharp as the
# output (the caption's and the title's edges against the scale-1
# photograph scaled up). At 1.5, where mutter would scale the X window up,
# it starts natively (asked for, the XWayland way is photographed too). The
# same program asked to start natively is photographed beside it, with what
# it drew at which buffer scale: our own title bar, as mutter draws none.
#
# In mutter's logical layout (1.5) the nested output shows its logical
# pixels, not its device ones: there the photographs show place and size,
# not sharpness, and what each way draws at is read from the protocol.
source "$(dirname "$0")/compositor.sh"

# The frame rectangle x,y,w,h ($1, X pixels) in the output's logical pixels.
in_logical() {
    local per=1
    [ "$MUTTER_LAYOUT" != 2 ] || per=$OUTPUT_SCALE
    awk -v p="$per" -v r="$1" 'BEGIN { split(r, v, ","); printf "%d,%d,%d,%d", v[1]/p + 0.5, v[2]/p + 0.5, v[3]/p + 0.5, v[4]/p + 0.5 }'
}

# The rectangles measured for sharpness, in the frame's logical pixels: the
# title (its middle, between the frame's corners) and the bar's caption.
title_rect() { echo "$(($1 / 2 - 90)),6,180,18"; }
caption_rect() { echo "$(($1 + 10)),$(($2 + 144)),170,16"; }

# $1 scaled by the output pixels per logical pixel (the layout's).
in_pixels() {
    local per=1
    [ "$MUTTER_LAYOUT" != 2 ] || per=$OUTPUT_SCALE
    awk -v p="$per" -v r="$1" -v fx="$2" -v fy="$3" 'BEGIN { split(r, v, ","); printf "%d,%d,%d,%d", fx + v[1]*p, fy + v[2]*p, v[3]*p, v[4]*p }'
}

# The program on the XWayland: as a user starts it at 1 and 2, asked for it
# at 1.5 (photographed then as mutter-nested-xwayland-window-1.5x).
SHARP_AT_1=
check_chosen() {
    local suffix photo=${1:-mutter-nested-window} how=${2:-as started by a user}
    suffix=$(at_scale)
    XDG_SESSION_TYPE=wayland on_xwayland start_app
    local id
    id=$(on_xwayland wait_window "$MAIN_TITLE")
    on_xwayland wait_framed "$id"
    on_xwayland wait_settled "$id"
    local title actions
    title=$(on_xwayland xprop -id "$id" _NET_WM_NAME | sed -n 's/.* = "\(.*\)"$/\1/p')
    [ "$title" = " Farvelo V 1.0.0 di Zembrano" ] || fail "the window's title is '$title'"
    [ "$(on_xwayland xprop -len 4000000 -id "$id" _NET_WM_ICON | grep -c 'Icon (32 x 32)')" = 1 ] || fail "the window carries no 32 px icon"
    actions=$(on_xwayland xprop -id "$id" _NET_WM_ALLOWED_ACTIONS)
    grep -q '_NET_WM_ACTION_MAXIMIZE' <<<"$actions" && fail "mutter offers to maximise: $actions"
    on_xwayland frame_geometry "$id"
    local outer="$FRAME_LEFT,$FRAME_TOP,$FRAME_WIDTH,$FRAME_HEIGHT" logical
    logical=$(in_logical "$outer")
    # At scale 2 mutter answers the question for the frame to come with a
    # title bar of 41 logical pixels, then draws one of 37: the window is
    # placed again for the frame drawn.
    centred "$logical" || fail "not centred on the ${OUTPUT_WIDTH}x$OUTPUT_HEIGHT output at scale $OUTPUT_SCALE: outer $logical (logical)"
    IFS=, read -r _ _ fw fh <<<"$logical"
    [ $((fh - 257)) -ge 20 ] || fail "mutter drew no title bar: outer $logical (logical)"
    settled_as "mutter-nested-output$suffix" "mutter-nested-empty$suffix"
    convert "$ARTIFACTS/mutter-nested-output$suffix.png" -crop "${FRAME_WIDTH}x$FRAME_HEIGHT+$FRAME_LEFT+$FRAME_TOP" +repage \
        "$ARTIFACTS/$photo$suffix.png"
    echo "mutter at scale $OUTPUT_SCALE, $how: XWayland, title '$title', outer $logical logical ($outer X pixels, centred), icon, no maximise; photograph $photo$suffix"
    # The caption relative to the frame: the client's place in it.
    local info cx cy
    info=$(on_xwayland xwininfo -id "$id")
    cx=$(( ($(sed -n 's/.*Absolute upper-left X: *//p' <<<"$info") - FRAME_LEFT) ))
    cy=$(( ($(sed -n 's/.*Absolute upper-left Y: *//p' <<<"$info") - FRAME_TOP) ))
    local per=1
    [ "$MUTTER_LAYOUT" != 2 ] || per=$OUTPUT_SCALE
    local caption title_box
    caption=$(in_pixels "$(caption_rect $((cx / per)) $((cy / per)))" 0 0)
    title_box=$(in_pixels "$(title_rect $((FRAME_WIDTH / per)))" 0 0)
    case $OUTPUT_SCALE in
    1) SHARP_AT_1="$(steep_edges "mutter-nested-window" "$caption") $(steep_edges "mutter-nested-window" "$title_box")"
       CAPTION_AT_1=$caption TITLE_AT_1=$title_box ;;
    2) local what native upscaled at1 i=0
       for what in caption title_box; do
           native=$(steep_edges "mutter-nested-window$suffix" "${!what}")
           if [ "$what" = caption ]; then at1=$CAPTION_AT_1; else at1=$TITLE_AT_1; fi
           upscaled=$(steep_edges "mutter-nested-window" "$at1" 2)
           echo "mutter at scale 2, XWayland: the ${what%_box}'s steep edges $native per thousand, at scale 1 scaled up $upscaled"
           awk -v a="$native" -v b="$upscaled" 'BEGIN { exit !(a > 1.25 * b) }' ||
               fail "the ${what%_box} at scale 2 is no sharper than at scale 1 scaled up ($native against $upscaled)"
       done ;;
    esac
    quit_with_alt_a_on_xwayland "$id"
}

# The native window the program has just started, once it has settled:
# the output photographed as $1<scale>, the window cut from it as
# $2<scale>; sets NATIVE_WIDTH, NATIVE_HEIGHT, NATIVE_LEFT and NATIVE_TOP
# (the photograph's pixels) and BUFFER_SCALE (what it drew at, from the
# protocol).
photograph_native() {
    local suffix
    suffix=$(at_scale)
    settled_as "$1$suffix" "mutter-nested-empty$suffix"
    read -r NATIVE_WIDTH NATIVE_HEIGHT NATIVE_LEFT NATIVE_TOP < <(changed_area "mutter-nested-empty$suffix" "$1$suffix")
    convert "$ARTIFACTS/$1$suffix.png" -crop "${NATIVE_WIDTH}x$NATIVE_HEIGHT+$NATIVE_LEFT+$NATIVE_TOP" +repage \
        "$ARTIFACTS/$2$suffix.png"
    BUFFER_SCALE=$(grep -ao 'wl_surface@[0-9]*\.set_buffer_scale([0-9]*)' "$E2E_TMP/app.log" | tail -n1 | sed 's/.*(\(.*\))/\1/')
    BUFFER_SCALE=${BUFFER_SCALE:-1}
}

# Where mutter would scale the X window up (its logical layout), the
# program as a user starts it goes native: our own title bar with the whole
# title, drawn at a buffer scale of 2 (mutter shrinks it to 1.5 instead of
# blowing up a 1x one), no maximise. Photographed as mutter-nested-window<scale>.
check_chosen_native() {
    local suffix
    suffix=$(at_scale)
    WAYLAND_DEBUG=1 XDG_SESSION_TYPE=wayland on_xwayland start_app
    native_titled() { grep -aq 'xdg_toplevel@[0-9]*\.set_title(" Farvelo V 1\.0\.0 di Zembrano")' "$E2E_TMP/app.log"; }
    wait_until 10 native_titled || fail "the program did not start natively at scale $OUTPUT_SCALE: $(tail -n 5 "$E2E_TMP/app.log")"
    photograph_native mutter-nested-output mutter-nested-window
    [ "$BUFFER_SCALE" -ge 2 ] || fail "at scale $OUTPUT_SCALE the native window draws at buffer scale $BUFFER_SCALE"
    # Our bar and border around the 313x257 window: 2 px wider, 32 higher
    # (give or take the pixel that the shrinking to 1.5 rounds).
    awk -v w="$NATIVE_WIDTH" -v h="$NATIVE_HEIGHT" 'BEGIN { exit !(w >= 314 && w <= 316 && h >= 288 && h <= 290) }' ||
        fail "the native window is ${NATIVE_WIDTH}x$NATIVE_HEIGHT logical, not framed by our bar"
    grep -aq 'xdg_toplevel@[0-9]*\.set_maximized' "$E2E_TMP/app.log" && fail "the native window asked to be maximised"
    echo "mutter at scale $OUTPUT_SCALE, as started by a user: natively, our own title bar, buffer scale $BUFFER_SCALE, ${NATIVE_WIDTH}x$NATIVE_HEIGHT at $NATIVE_LEFT,$NATIVE_TOP (logical, mutter's placement); photograph mutter-nested-window$suffix"
    kill "$APP_PID"
    wait_exit 10
}

quit_with_alt_a_on_xwayland() {
    on_xwayland keys_to "$1" alt+a
    wait_exit 10
}

# The program asked to start natively: photographed as
# mutter-nested-native-window<scale>; its title as it set it, the buffer
# scale it drew at, its place (logical).
measure_native() {
    local suffix
    suffix=$(at_scale)
    QT_QPA_PLATFORM=wayland XDG_SESSION_TYPE=wayland WAYLAND_DEBUG=1 on_xwayland start_app
    photograph_native mutter-nested-native-output mutter-nested-native-window
    echo "mutter at scale $OUTPUT_SCALE, natively: our own title bar, buffer scale $BUFFER_SCALE, drawn ${NATIVE_WIDTH}x$NATIVE_HEIGHT at $NATIVE_LEFT,$NATIVE_TOP in the photograph; photograph mutter-nested-native-window$suffix"
    kill "$APP_PID"
    wait_exit 10
}

# What mutter shows at 1.5 cannot be photographed here (the nested output
# shows logical pixels), so it is worked out from the buffers each way hands
# mutter, as photographed at the integer scales: the native window's, drawn
# at buffer scale 2, shrunk by 3/4; the X window's, drawn at 1x, enlarged by
# 3/2. The caption's edges of the one against the other's.
compare_at_fraction() {
    local w h cx cy caption native xwayland
    read -r w h < <(identify -format '%w %h\n' "$ARTIFACTS/mutter-nested-native-window-2x.png")
    # Our frame around the 313x257 window: the client's corner in it.
    cx=$(((w / 2 - 313) / 2))
    cy=$((h / 2 - 257 - cx))
    caption=$(awk -v r="$(caption_rect $cx $cy)" 'BEGIN { split(r, v, ","); printf "%d,%d,%d,%d", 2 * v[1], 2 * v[2], 2 * v[3], 2 * v[4] }')
    native=$(steep_edges mutter-nested-native-window-2x "$caption" 0.75)
    xwayland=$(steep_edges mutter-nested-window "$CAPTION_AT_1" 1.5)
    echo "mutter at scale 1.5: the caption's steep edges natively (scale-2 buffer shrunk) $native per thousand, on the XWayland (1x enlarged) $xwayland"
    awk -v a="$native" -v b="$xwayland" 'BEGIN { exit !(a > 1.25 * b) }' ||
        fail "at 1.5 the native window is no sharper than the X one ($native against $xwayland)"
}

for scale in 1 2 1.5; do
    start_mutter_nested "$scale"
    xdotool mousemove --sync 0 0
    empty_output "mutter-nested-empty$(at_scale)"
    if [ "$MUTTER_LAYOUT" = 1 ]; then
        check_chosen_native
        QT_QPA_PLATFORM=xcb check_chosen mutter-nested-xwayland-window "asked for the XWayland"
        compare_at_fraction
    else
        check_chosen
    fi
    measure_native
    stop_compositor
    kill "$XVFB_PID" 2>/dev/null || true
    wait "$XVFB_PID" 2>/dev/null || true
    XVFB_PID=
done
echo "mutter, scaled: ok"
