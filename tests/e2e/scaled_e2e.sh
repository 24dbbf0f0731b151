#!/usr/bin/env bash
# The window under openbox on a screen scaled as X desktops scale it (the
# resource Xft.dpi at 96, 144 and 192: 1, 1.5 and 2 device pixels to the
# logical one): drawn at the device's pixels (its client area 313 x 257
# logical pixels at each scale), framed by openbox with its whole title,
# centred; at 1.5 and 2 sharper than the scale-1 window enlarged (the
# caption's steep edges). Photographed as openbox-window-dpi<dpi>.
source "$(dirname "$0")/lib.sh"
start_xvfb 2560x2048
start_wm

# The caption "Percentuale Copia Completato:" in photograph $1 (its client
# area's corner at $2,$3, scale $4), enlarged by $5 first when given: its
# share of steep edges (steep_edges).
caption_sharpness() {
    steep_edges "$1" "$(awk -v x="$2" -v y="$3" -v s="$4" 'BEGIN { printf "%d,%d,%d,%d", x + 10 * s, y + 144 * s, 170 * s, 16 * s }')" "${5:-}"
}

for dpi in 96 144 192; do
    scale=$(awk -v d=$dpi 'BEGIN { print d / 96 }')
    echo "Xft.dpi: $dpi" | xrdb -override
    start_app
    id=$(wait_window "$MAIN_TITLE")
    wait_framed "$id"
    wait_settled "$id"
    title=$(xprop -id "$id" _NET_WM_NAME | sed -n 's/.* = "\(.*\)"$/\1/p')
    [ "$title" = " Farvelo V 1.0.0 di Zembrano" ] || fail "at Xft.dpi $dpi the window's title is '$title'"
    want=$(awk -v s="$scale" 'BEGIN { printf "%dx%d", 313 * s + 0.5, 257 * s + 0.5 }')
    geometry=$(xdotool getwindowgeometry "$id")
    grep -q "Geometry: $want\$" <<<"$geometry" || fail "at Xft.dpi $dpi the client area is not $want: $geometry"
    check_frame_centred "$id"
    import -window root "$E2E_TMP/root.png"
    convert "$E2E_TMP/root.png" -crop "${FRAME_WIDTH}x$FRAME_HEIGHT+$FRAME_LEFT+$FRAME_TOP" +repage \
        "$ARTIFACTS/openbox-window-dpi$dpi.png"
    info=$(xwininfo -id "$id")
    client_x=$(( $(sed -n 's/.*Absolute upper-left X: *//p' <<<"$info") - FRAME_LEFT ))
    client_y=$(( $(sed -n 's/.*Absolute upper-left Y: *//p' <<<"$info") - FRAME_TOP ))
    if [ $dpi = 96 ]; then
        at1="$client_x $client_y"
    else
        sharp=$(caption_sharpness "openbox-window-dpi$dpi" $client_x $client_y "$scale")
        # shellcheck disable=SC2086
        enlarged=$(caption_sharpness openbox-window-dpi96 $at1 1 "$scale")
        echo "Xft.dpi $dpi: the caption's steep edges $sharp per thousand, the scale-1 window enlarged $enlarged"
        awk -v a="$sharp" -v b="$enlarged" 'BEGIN { exit !(a > 1.25 * b) }' ||
            fail "at Xft.dpi $dpi the caption is no sharper than at 96 enlarged ($sharp against $enlarged)"
    fi
    echo "Xft.dpi $dpi: client area $want, title whole, centred; photograph openbox-window-dpi$dpi"
    quit_with_alt_a "$id"
done
echo "scaled: ok"
