# Helpers for the tests on the Wayland desktops' own compositors: GNOME's
# mutter and KDE's kwin_wayland, each run headless on a 1280 x 1024 virtual
# output with its XWayland, in a private runtime folder and a private D-Bus
# session, with the real farvelo binary as their client. Sourced by one
# script per compositor; builds on the X11 helpers (tests/e2e/lib.sh), which
# drive and inspect the program's windows on the compositor's XWayland.
#
# A compositor that is not installed or does not start here skips the test
# (status 77) with a message naming what is missing.

skip() {
    echo "SKIP: $*"
    exit 77
}

# Every compositor gets a D-Bus session of its own: the script runs itself
# again inside one.
if [ -z "${FARVELO_PRIVATE_BUS:-}" ]; then
    command -v dbus-run-session >/dev/null || skip "dbus-run-session is not installed (dbus-daemon, tools/install-deps.sh test)"
    FARVELO_PRIVATE_BUS=1 exec dbus-run-session -- bash "$0" "$@"
fi

source "$(dirname "${BASH_SOURCE[0]}")/../e2e/lib.sh"
WAYLAND_HELPERS=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
SHOT_PYTHON=/usr/bin/python3
COMPOSITOR=
SOCKET=farvelo-wayland
OUTPUT_WIDTH=1280
OUTPUT_HEIGHT=1024
# The output's scale (kwin: any, 1.5 included).
OUTPUT_SCALE=${OUTPUT_SCALE:-1}

# Starts compositor $1 (mutter or kwin) and exports WAYLAND_DISPLAY, DISPLAY
# (its XWayland) and XAUTHORITY; the compositor is the X display's window
# manager, so lib.sh's helpers activate windows through it.
start_compositor() {
    COMPOSITOR=$1
    command -v Xwayland >/dev/null || skip "Xwayland is not installed (xwayland)"
    [ -e /usr/lib/x86_64-linux-gnu/qt6/plugins/platforms/libqwayland-generic.so ] ||
        ls /usr/lib/*/qt6/plugins/platforms/libqwayland-generic.so >/dev/null 2>&1 ||
        skip "Qt's Wayland platform is not installed (qt6-wayland)"
    export XDG_RUNTIME_DIR="$E2E_TMP/runtime"
    mkdir -p -m 700 "$XDG_RUNTIME_DIR"
    export XDG_CONFIG_HOME="$E2E_TMP/config"
    mkdir -p "$XDG_CONFIG_HOME"
    unset DISPLAY WAYLAND_DISPLAY XAUTHORITY QT_QPA_PLATFORM XDG_SESSION_TYPE XDG_CURRENT_DESKTOP
    install_desktop_entry
    local log="$E2E_TMP/compositor.log"
    case $COMPOSITOR in
    mutter)
        command -v mutter >/dev/null || skip "GNOME's compositor is not installed (mutter)"
        mutter --headless --wayland --virtual-monitor "${OUTPUT_WIDTH}x$OUTPUT_HEIGHT" \
            --wayland-display "$SOCKET" >"$log" 2>&1 &
        WM_PID=$!
        for _ in $(seq 200); do
            grep -q 'Using public X11 display' "$log" && break
            kill -0 "$WM_PID" 2>/dev/null || skip "mutter does not start here: $(tail -n 5 "$log")"
            sleep 0.05
        done
        DISPLAY=$(sed -n 's/.*Using public X11 display \(:[0-9]*\).*/\1/p' "$log")
        XAUTHORITY=$(ls "$XDG_RUNTIME_DIR"/.mutter-Xwaylandauth.* 2>/dev/null | head -n1)
        export XAUTHORITY
        ;;
    kwin)
        command -v kwin_wayland >/dev/null || skip "KDE's compositor is not installed (kwin-wayland)"
        # Debian gives kwin_wayland a file capability, which a container may
        # refuse to execute; a copy runs without it. kwin loads its own Qt
        # platform only under its own name.
        mkdir -p "$E2E_TMP/kwin"
        rm -f "$E2E_TMP/kwin/display"
        cp "$(command -v kwin_wayland)" "$E2E_TMP/kwin/kwin_wayland"
        # Its screenshot interface serves only known programs unless told.
        KWIN_SCREENSHOT_NO_PERMISSION_CHECKS=1 "$E2E_TMP/kwin/kwin_wayland" --virtual --xwayland \
            --socket "$SOCKET" --width "$OUTPUT_WIDTH" --height "$OUTPUT_HEIGHT" --scale "$OUTPUT_SCALE" --no-lockscreen \
            --no-global-shortcuts "sh -c 'echo \"\$DISPLAY \$XAUTHORITY\" >$E2E_TMP/kwin/display; exec sleep 100000'" \
            >"$log" 2>&1 &
        WM_PID=$!
        for _ in $(seq 400); do
            [ -s "$E2E_TMP/kwin/display" ] && break
            kill -0 "$WM_PID" 2>/dev/null || skip "kwin_wayland does not start here: $(tail -n 5 "$log")"
            sleep 0.05
        done
        read -r DISPLAY XAUTHORITY <"$E2E_TMP/kwin/display" || true
        [ -n "$XAUTHORITY" ] && export XAUTHORITY || unset XAUTHORITY
        ;;
    *) fail "no compositor named $COMPOSITOR" ;;
    esac
    [ -n "$DISPLAY" ] || skip "$COMPOSITOR started no XWayland: $(tail -n 5 "$log")"
    export DISPLAY
    export WAYLAND_DISPLAY=$SOCKET
    for _ in $(seq 200); do
        [ -S "$XDG_RUNTIME_DIR/$SOCKET" ] && xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id' &&
            return 0
        sleep 0.05
    done
    skip "$COMPOSITOR did not come up with its XWayland: $(tail -n 5 "$log")"
}

# Starts GNOME's compositor with no XWayland at all, as a window of a
# private X server (which only shows it: its DISPLAY is the photographer's,
# never the program's); exports WAYLAND_DISPLAY. The program then starts
# natively, as on such a desktop, and draws its own title bar.
start_mutter_alone() {
    COMPOSITOR=mutter-alone
    command -v mutter >/dev/null || skip "GNOME's compositor is not installed (mutter)"
    [ -e /usr/lib/x86_64-linux-gnu/qt6/plugins/platforms/libqwayland-generic.so ] ||
        ls /usr/lib/*/qt6/plugins/platforms/libqwayland-generic.so >/dev/null 2>&1 ||
        skip "Qt's Wayland platform is not installed (qt6-wayland)"
    start_xvfb
    export XDG_RUNTIME_DIR="$E2E_TMP/runtime"
    mkdir -p -m 700 "$XDG_RUNTIME_DIR"
    export XDG_CONFIG_HOME="$E2E_TMP/config"
    mkdir -p "$XDG_CONFIG_HOME"
    unset WAYLAND_DISPLAY XAUTHORITY QT_QPA_PLATFORM XDG_CURRENT_DESKTOP
    local log="$E2E_TMP/compositor.log"
    mutter --nested --wayland --no-x11 --wayland-display "$SOCKET" >"$log" 2>&1 &
    WM_PID=$!
    # Its output is the one window on the root.
    MUTTER_WINDOW=
    for _ in $(seq 200); do
        MUTTER_WINDOW=$(xwininfo -root -children 2>/dev/null | sed -n 's/^ *\(0x[0-9a-f]*\) "mutter".*/\1/p' | head -n1)
        [ -S "$XDG_RUNTIME_DIR/$SOCKET" ] && [ -n "$MUTTER_WINDOW" ] && break
        kill -0 "$WM_PID" 2>/dev/null || skip "mutter does not start nested here: $(tail -n 5 "$log")"
        sleep 0.05
    done
    [ -S "$XDG_RUNTIME_DIR/$SOCKET" ] && [ -n "$MUTTER_WINDOW" ] || skip "mutter did not come up nested: $(tail -n 5 "$log")"
    export WAYLAND_DISPLAY=$SOCKET
}

# Starts GNOME's compositor with its XWayland as a window of a private X
# server (which only shows it: its DISPLAY stays the photographer's), on one
# output of 1280 x 1024 logical pixels at scale $1: integer scales in
# mutter's physical layout, fractional ones in its logical layout (the
# experimental scale-monitor-framebuffer, as a GNOME user turns it on).
# Tells the XWayland's clients (mutter's own title bars among them) the
# scale as GNOME's settings daemon does: Xft.dpi in the X resources and the
# XSETTINGS Gdk/WindowScalingFactor and Xft/DPI, from mutter's legacy UI
# scale. Exports
# WAYLAND_DISPLAY; sets XWAYLAND_DISPLAY, XWAYLAND_AUTHORITY, MUTTER_WINDOW
# (the output on the private server) and OUTPUT_SCALE.
start_mutter_nested() {
    COMPOSITOR=mutter-nested
    OUTPUT_SCALE=$1
    command -v mutter >/dev/null || skip "GNOME's compositor is not installed (mutter)"
    command -v Xwayland >/dev/null || skip "Xwayland is not installed (xwayland)"
    command -v xrdb >/dev/null || skip "xrdb is not installed (x11-xserver-utils)"
    command -v xsettingsd >/dev/null || skip "xsettingsd is not installed (tools/install-deps.sh test)"
    local width height
    width=$(scaled "$OUTPUT_WIDTH")
    height=$(scaled "$OUTPUT_HEIGHT")
    start_xvfb "${width}x$height"
    export XDG_RUNTIME_DIR="$E2E_TMP/runtime-$1"
    mkdir -p -m 700 "$XDG_RUNTIME_DIR"
    export XDG_CONFIG_HOME="$E2E_TMP/config-$1"
    mkdir -p "$XDG_CONFIG_HOME/glib-2.0/settings"
    unset WAYLAND_DISPLAY XAUTHORITY QT_QPA_PLATFORM XDG_CURRENT_DESKTOP
    install_desktop_entry
    # mutter's settings from a file of our own, not the machine's dconf.
    local features="[]"
    [ "${1%.*}" = "$1" ] || features="['scale-monitor-framebuffer']"
    printf '[org/gnome/mutter]\nexperimental-features=%s\n' "$features" >"$XDG_CONFIG_HOME/glib-2.0/settings/keyfile"
    local log="$E2E_TMP/compositor-$1.log"
    GSETTINGS_BACKEND=keyfile MUTTER_DEBUG_DUMMY_MODE_SPECS="${width}x$height" MUTTER_DEBUG_DUMMY_MONITOR_SCALES="$1" \
        mutter --nested --wayland --wayland-display "$SOCKET-$1" >"$log" 2>&1 &
    WM_PID=$!
    MUTTER_WINDOW=
    XWAYLAND_DISPLAY=
    for _ in $(seq 400); do
        MUTTER_WINDOW=$(xwininfo -root -children 2>/dev/null | sed -n 's/^ *\(0x[0-9a-f]*\) "mutter".*/\1/p' | head -n1)
        XWAYLAND_DISPLAY=$(sed -n 's/.*Using public X11 display \(:[0-9]*\).*/\1/p' "$log")
        [ -S "$XDG_RUNTIME_DIR/$SOCKET-$1" ] && [ -n "$MUTTER_WINDOW" ] && [ -n "$XWAYLAND_DISPLAY" ] && break
        kill -0 "$WM_PID" 2>/dev/null || skip "mutter does not start nested here: $(tail -n 5 "$log")"
        sleep 0.05
    done
    [ -n "$MUTTER_WINDOW" ] && [ -n "$XWAYLAND_DISPLAY" ] || skip "mutter did not come up nested with its XWayland: $(tail -n 5 "$log")"
    XWAYLAND_AUTHORITY=$(ls "$XDG_RUNTIME_DIR"/.mutter-Xwaylandauth.* 2>/dev/null | head -n1)
    export WAYLAND_DISPLAY=$SOCKET-$1
    on_xwayland() { DISPLAY=$XWAYLAND_DISPLAY XAUTHORITY=$XWAYLAND_AUTHORITY "$@"; }
    local state ui_scale
    for _ in $(seq 200); do
        state=$(gdbus call --session -d org.gnome.Mutter.DisplayConfig -o /org/gnome/Mutter/DisplayConfig \
            -m org.gnome.Mutter.DisplayConfig.GetCurrentState 2>/dev/null) && break
        sleep 0.05
    done
    ui_scale=$(sed -n "s/.*'legacy-ui-scaling-factor': <\([0-9]*\)>.*/\1/p" <<<"$state")
    [ -n "$ui_scale" ] || fail "mutter tells no UI scale: $state"
    MUTTER_LAYOUT=$(sed -n "s/.*'layout-mode': <uint32 \([0-9]*\)>.*/\1/p" <<<"$state")
    echo "Xft.dpi: $((96 * ui_scale))" | on_xwayland xrdb -merge
    printf 'Gdk/WindowScalingFactor %d\nXft/DPI %d\n' "$ui_scale" $((96 * ui_scale * 1024)) >"$E2E_TMP/xsettings-$1"
    on_xwayland xsettingsd -c "$E2E_TMP/xsettings-$1" >"$E2E_TMP/xsettingsd.log" 2>&1 &
    settings_taken() { grep -q 'Took ownership of selection' "$E2E_TMP/xsettingsd.log"; }
    wait_until 10 settings_taken || fail "xsettingsd did not start on mutter's XWayland: $(cat "$E2E_TMP/xsettingsd.log")"
    echo "mutter nested at scale $1: layout mode $MUTTER_LAYOUT (1 logical, 2 physical), UI scale $ui_scale, Xft.dpi $((96 * ui_scale))"
}

# Where photograph $2 differs from the empty output $1 (both in $ARTIFACTS):
# "width height left top" of what was shown there.
changed_area() {
    convert "$ARTIFACTS/$1.png" "$ARTIFACTS/$2.png" -compose difference -composite -threshold 10% -trim \
        -format '%w %h %X %Y\n' info: | tr -d '+'
}

# Photographs of a nested mutter's whole output (MUTTER_WINDOW) as
# $ARTIFACTS/$1.png: as it is, empty and still ($1), and once it shows a
# new window drawn and still, alike but for the blinking text cursor (200
# pixels at scale 1) ($1, against the empty photograph $2). Looked at as PPM files (quick to write
# and read at 2560 x 2048), kept as PNG.
photograph_output() { import -window "$MUTTER_WINDOW" "$E2E_TMP/$1.ppm"; }
# How many pixels of two photographs differ, as a whole number (compare
# writes large counts as 1.05e+06).
pixels_differing() { { compare -metric AE "$1" "$2" null: 2>&1 || true; } | awk '$1 + 0 == $1 { printf "%d", $1; ok = 1 } END { if (!ok) print 999999999 }'; }
differing() { pixels_differing "$E2E_TMP/$1.ppm" "$E2E_TMP/$2.ppm"; }
empty_output() {
    rm -f "$E2E_TMP/$1.ppm"
    for _ in $(seq 100); do
        cp "$E2E_TMP/$1.ppm" "$E2E_TMP/before.ppm" 2>/dev/null || true
        photograph_output "$1"
        if [ "$(convert "$E2E_TMP/$1.ppm" -format '%k' info:)" -gt 16 ] &&
            [ "$(pixels_differing "$E2E_TMP/before.ppm" "$E2E_TMP/$1.ppm")" = 0 ]; then
            convert "$E2E_TMP/$1.ppm" "$ARTIFACTS/$1.png"
            return 0
        fi
        sleep 0.1
    done
    fail "mutter's output did not settle (photograph $1)"
}
settled_as() {
    rm -f "$E2E_TMP/before.ppm" "$E2E_TMP/$1.ppm"
    for _ in $(seq 100); do
        cp "$E2E_TMP/$1.ppm" "$E2E_TMP/before.ppm" 2>/dev/null || true
        photograph_output "$1"
        local moved still
        moved=$(differing "$2" "$1")
        still=$(pixels_differing "$E2E_TMP/before.ppm" "$E2E_TMP/$1.ppm")
        if [ "$moved" -gt 10000 ] && [ "$still" -lt "$(scaled "$(scaled 200)")" ]; then
            convert "$E2E_TMP/$1.ppm" "$ARTIFACTS/$1.png"
            return 0
        fi
        sleep 0.1
    done
    fail "the window did not settle on mutter (photograph $1)"
}

# The desktop entry and the icon where the compositor looks them up by the
# program's application id, as an installed program has them.
install_desktop_entry() {
    local share="$E2E_TMP/share" size
    mkdir -p "$share/applications"
    cp "$FARVELO_SOURCE_DIR/app/farvelo.desktop" "$share/applications/"
    for size in "$FARVELO_BUILD_DIR"/app/icons/*x*; do
        mkdir -p "$share/icons/hicolor/${size##*/}/apps"
        cp "$size/farvelo.png" "$share/icons/hicolor/${size##*/}/apps/"
    done
    export XDG_DATA_DIRS="$share:${XDG_DATA_DIRS:-/usr/local/share:/usr/share}"
}

# Ends the compositor, and with it its XWayland.
stop_compositor() {
    kill "$WM_PID" 2>/dev/null || true
    wait "$WM_PID" 2>/dev/null || true
    WM_PID=
}

# Runs a script of kwin's (JavaScript, $1) and prints what it prints. A
# script that has not run to its end within 30 s fails the test: unloaded
# before it ran, it would have done nothing, silently.
kwin_script() {
    local file="$E2E_TMP/kwin/script-$RANDOM.js" name="farvelo$RANDOM" log="$E2E_TMP/compositor.log"
    local mark
    mark="farvelo-mark-$RANDOM"
    printf 'print("%s-begin");\n%s\nprint("%s-end");\n' "$mark" "$1" "$mark" >"$file"
    gdbus call --session -d org.kde.KWin -o /Scripting -m org.kde.kwin.Scripting.loadScript "$file" "$name" >/dev/null
    gdbus call --session -d org.kde.KWin -o /Scripting -m org.kde.kwin.Scripting.start >/dev/null
    script_ran() { grep -q "$mark-end" "$log"; }
    wait_until 30 script_ran || fail "kwin did not run its script within 30 s: $1"
    gdbus call --session -d org.kde.KWin -o /Scripting -m org.kde.kwin.Scripting.unloadScript "$name" >/dev/null
    sed -n "/$mark-begin/,/$mark-end/p" "$log" | sed -n 's/^js: //p' | grep -v "$mark" || true
}

# kwin's view of the program's window: sets K_CAPTION, K_FRAME (x,y,w,h),
# K_BUFFER (the client's surface), K_APP (desktop file name) and
# K_MAXIMIZABLE; waits up to 10 s for it.
kwin_window() {
    local line
    for _ in $(seq 50); do
        line=$(kwin_script '
function r(g) { return g.x + "," + g.y + "," + g.width + "," + g.height; }
var cs = workspace.clientList();
for (var i = 0; i < cs.length; i++) { var c = cs[i];
  if (c.resourceClass == "farvelo" && c.normalWindow)
    print("caption=" + c.caption + "|frame=" + r(c.frameGeometry) + "|buffer=" + r(c.bufferGeometry) +
          "|app=" + c.desktopFileName + "|maximizable=" + c.maximizable);
}' | head -n1)
        [ -n "$line" ] && break
        sleep 0.2
    done
    [ -n "$line" ] || fail "kwin shows no window of the program; program output: $(cat "$E2E_TMP/app.log")"
    K_CAPTION=$(sed 's/^caption=\(.*\)|frame=.*/\1/' <<<"$line")
    K_FRAME=$(sed 's/.*|frame=\([^|]*\).*/\1/' <<<"$line")
    K_BUFFER=$(sed 's/.*|buffer=\([^|]*\).*/\1/' <<<"$line")
    K_APP=$(sed 's/.*|app=\([^|]*\).*/\1/' <<<"$line")
    K_MAXIMIZABLE=$(sed 's/.*|maximizable=\([^|]*\).*/\1/' <<<"$line")
}

# Every window of the program as kwin sees it, one line each:
# caption|maximizable|frame.
kwin_windows() {
    kwin_script '
function r(g) { return g.x + "," + g.y + "," + g.width + "," + g.height; }
var cs = workspace.clientList();
for (var i = 0; i < cs.length; i++) { var c = cs[i];
  if (c.resourceClass == "farvelo") print(c.caption + "|" + c.maximizable + "|" + r(c.frameGeometry));
}'
}

# Fails when kwin offers to maximise any window of the program.
no_maximise_anywhere() {
    local windows
    windows=$(kwin_windows)
    [ -n "$windows" ] || fail "kwin shows no window of the program"
    ! grep -q '|true|' <<<"$windows" || fail "kwin offers to maximise: $windows"
}

# Closes the program's window as the title bar's close button does, through
# kwin (for a native window, which no X tool reaches).
kwin_close() {
    kwin_script '
var cs = workspace.clientList();
for (var i = 0; i < cs.length; i++)
  if (cs[i].resourceClass == "farvelo" && cs[i].normalWindow) cs[i].closeWindow();' >/dev/null
}

# Photographs the rectangle x,y,w,h ($2) of the output as $ARTIFACTS/$1.png:
# through kwin's screenshot interface, or on mutter (which offers its clients
# none) the X window $3 with the frame mutter draws into it.
photograph() {
    local name=$1 rect=$2 window=${3:-}
    local x y w h
    IFS=, read -r x y w h <<<"$rect"
    case $COMPOSITOR in
    kwin)
        "$SHOT_PYTHON" "$WAYLAND_HELPERS/kwin_shot.py" "$E2E_TMP/shot.ppm" ||
            fail "kwin gave no screenshot"
        # The screenshot is in the output's device pixels, the rectangle in
        # its logical ones.
        read -r x y w h < <(awk -v s="$OUTPUT_SCALE" -v r="$x $y $w $h" \
            'BEGIN { split(r, v, " "); for (i = 1; i <= 4; i++) printf "%d ", v[i] * s + 0.5; print "" }')
        convert "$E2E_TMP/shot.ppm" -crop "${w}x$h+$x+$y" +repage "$ARTIFACTS/$name.png"
        ;;
    mutter)
        [ -n "$window" ] || fail "mutter photographs X windows only"
        import -window "$window" "$ARTIFACTS/$name.png"
        ;;
    esac
}

# The X window that frames client window $1 (the window manager's parent).
frame_window() {
    xwininfo -tree -id "$1" | sed -n 's/.*Parent window id: \(0x[0-9a-f]*\).*/\1/p'
}

# Whether x,y,w,h ($1) is centred on the output by the window's rule (the
# difference in twips, halved with the quotient truncated), within a pixel.
centred() {
    local x y w h want_x want_y
    IFS=, read -r x y w h <<<"$1"
    want_x=$((((OUTPUT_WIDTH - w) * 15 / 2 + 7) / 15))
    want_y=$((((OUTPUT_HEIGHT - h) * 15 / 2 + 7) / 15))
    [ $((x - want_x)) -le 1 ] && [ $((want_x - x)) -le 1 ] && [ $((y - want_y)) -le 1 ] && [ $((want_y - y)) -le 1 ]
}

# The cases every compositor runs, each a row of a table below; the
# compositor's figures are printed as they are measured.

# The program started as a user starts it (both displays set, no platform
# asked for): where the compositor draws title bars (kwin) natively, else
# (mutter) on the XWayland. Either way framed by the compositor, its whole
# title, centred within a pixel, no maximise, its icon and its desktop
# entry's name; photographed as <compositor>-window.
check_started_as_a_user_starts_it() {
    case $COMPOSITOR in
    kwin) check_native_start ;;
    *) check_xwayland_start ;;
    esac
}

check_xwayland_start() {
    start_app
    local id
    id=$(wait_window "$MAIN_TITLE")
    wait_framed "$id"
    wait_settled "$id"
    local title class actions
    title=$(xprop -id "$id" _NET_WM_NAME | sed -n 's/.* = "\(.*\)"$/\1/p')
    [ "$title" = " Farvelo V 1.0.0 di Zembrano" ] || fail "the window's title is '$title'"
    class=$(xprop -id "$id" WM_CLASS)
    grep -q '"farvelo"' <<<"$class" || fail "the window's class is not the desktop entry's name: $class"
    # (xprop draws every size: its whole length is read, and grep reads to the end.)
    [ "$(xprop -len 4000000 -id "$id" _NET_WM_ICON | grep -c 'Icon (32 x 32)')" = 1 ] || fail "the window carries no 32 px icon"
    actions=$(xprop -id "$id" _NET_WM_ALLOWED_ACTIONS)
    grep -q '_NET_WM_ACTION_CLOSE' <<<"$actions" || fail "$COMPOSITOR offers no close: $actions"
    grep -q '_NET_WM_ACTION_MAXIMIZE' <<<"$actions" && fail "$COMPOSITOR offers to maximise: $actions"
    frame_geometry "$id"
    local outer="$FRAME_LEFT,$FRAME_TOP,$FRAME_WIDTH,$FRAME_HEIGHT"
    [ $((FRAME_HEIGHT - 257)) -ge 20 ] || fail "$COMPOSITOR drew no title bar: outer $outer"
    centred "$outer" || fail "not centred on the ${OUTPUT_WIDTH}x$OUTPUT_HEIGHT output: outer $outer"
    photograph "$COMPOSITOR-window" "$outer" "$(frame_window "$id")"
    echo "$COMPOSITOR, as started by a user: XWayland, title '$title', outer $outer (centred), class farvelo, icon, no maximise"
    quit_with_alt_a "$id"
}

# Photographs the program's window on kwin as $1 once it is drawn and still:
# two photographs alike but for the blinking text cursor (a few hundred
# device pixels at most), more than a few colours; sets K_* (kwin_window).
photograph_settled() {
    local differ
    rm -f "$E2E_TMP/before.png"
    for _ in $(seq 50); do
        kwin_window
        photograph "$1" "$K_FRAME"
        if [ -e "$E2E_TMP/before.png" ] && [ "$(convert "$ARTIFACTS/$1.png" -format '%k' info:)" -gt 16 ]; then
            differ=$(compare -metric AE "$E2E_TMP/before.png" "$ARTIFACTS/$1.png" null: 2>&1 || true)
            [ "${differ%% *}" -lt 400 ] 2>/dev/null && return 0
        fi
        cp "$ARTIFACTS/$1.png" "$E2E_TMP/before.png"
        sleep 0.1
    done
    fail "the window on $COMPOSITOR did not settle (photograph $1)"
}

# Whether photograph $1 shows an icon in the title bar's left corner: the
# title bar alone is a few greys.
has_title_icon() {
    local colours
    colours=$(convert "$ARTIFACTS/$1.png" -crop "$(scaled 40)x$(scaled 30)+0+0" +repage -format '%k' info:)
    [ "$colours" -gt 16 ]
}

# The photographs' suffix for the output's scale: none at 1, "-2x" at 2.
at_scale() { [ "$OUTPUT_SCALE" = 1 ] || echo "-${OUTPUT_SCALE}x"; }

# $1 logical pixels in the output's device pixels.
scaled() { awk -v s="$OUTPUT_SCALE" -v n="$1" 'BEGIN { printf "%d", n * s + 0.5 }'; }

# On kwin the program starts natively: no window of it on the X display,
# kwin frames it with the whole title (its leading blank trimmed), centred,
# not maximisable, under its desktop entry's name, with its icon.
check_native_start() {
    start_app
    photograph_settled "$COMPOSITOR-window$(at_scale)"
    [ -z "$(xdotool search --name "$MAIN_TITLE" 2>/dev/null)" ] || fail "the program started on the XWayland"
    [ "$K_CAPTION" = "Farvelo V 1.0.0 di Zembrano" ] || fail "kwin's caption is '$K_CAPTION'"
    [ "$K_APP" = farvelo ] || fail "kwin names the window's application '$K_APP'"
    [ "$K_MAXIMIZABLE" = false ] || fail "kwin offers to maximise the native window"
    centred "$K_FRAME" || fail "not centred on the ${OUTPUT_WIDTH}x$OUTPUT_HEIGHT output: frame $K_FRAME"
    has_title_icon "$COMPOSITOR-window$(at_scale)" || fail "no icon in kwin's title bar (photograph $COMPOSITOR-window$(at_scale))"
    echo "$COMPOSITOR at scale $OUTPUT_SCALE, as started by a user: native, caption '$K_CAPTION', frame $K_FRAME (centred) around $K_BUFFER, app id $K_APP, icon, no maximise"
    kwin_close
    wait_exit 10
    [ "$APP_STATUS" = 0 ] || fail "kwin's close ended the program with status $APP_STATUS"
}

# The same window forced onto the XWayland, for comparison: photographed as
# <compositor>-xwayland-window; what kwin makes of it is printed.
measure_xwayland() {
    QT_QPA_PLATFORM=xcb start_app
    local id
    id=$(wait_window "$MAIN_TITLE")
    wait_framed "$id"
    wait_settled "$id"
    photograph_settled "$COMPOSITOR-xwayland-window$(at_scale)"
    echo "$COMPOSITOR at scale $OUTPUT_SCALE, XWayland: caption '$K_CAPTION', frame $K_FRAME, maximisable $K_MAXIMIZABLE"
    quit_with_alt_a "$id"
}

# A box of the program's own under native kwin (the one that reports a
# missing clip, the program copied without it): not maximisable either;
# photographed as <compositor>-native-box.
check_native_box() {
    copy_program "$E2E_TMP/noclip"
    start_app "$E2E_TMP/noclip/farvelo"
    local windows=
    for _ in $(seq 100); do
        windows=$(kwin_windows)
        [ -n "$windows" ] && break
        sleep 0.1
    done
    grep -q '^Farvelo|' <<<"$windows" || fail "no box of the program on kwin: $windows"
    no_maximise_anywhere
    photograph "$COMPOSITOR-native-box" "$(grep '^Farvelo|' <<<"$windows" | head -n1 | cut -d'|' -f3)"
    echo "$COMPOSITOR: the box natively: $windows"
    kwin_script '
var cs = workspace.clientList();
for (var i = 0; i < cs.length; i++) if (cs[i].resourceClass == "farvelo") cs[i].closeWindow();' >/dev/null
    wait_exit 10
}

# How sharp photograph $1's rectangle x,y,w,h ($2, logical pixels) is, at
# the output's scale (steep_edges). With $3, the photograph is taken as
# drawn at scale 1 and scaled up by that factor first, as a compositor
# scales a window up.
sharpness() {
    local s=$OUTPUT_SCALE
    [ -z "${3:-}" ] || s=1
    steep_edges "$1" "$(awk -v s="$s" -v r="$2" 'BEGIN { split(r, v, ","); printf "%d,%d,%d,%d", v[1]*s, v[2]*s, v[3]*s, v[4]*s }')" "${3:-}"
}

# At scale 2 the window chosen (native) is as sharp as the output: its
# title and a caption have steeper edges than the same window photographed
# at scale 1 and scaled up (which is what the XWayland gives there). Run
# after check_native_start at scale 2, with the photographs of both scales.
check_sharp_when_scaled() {
    # The title bar, less its corners (buttons, icon), and the bar's caption
    # (Percentlabel, inside the client area).
    local title="60,4,180,26" caption bx by fx fy
    IFS=, read -r bx by _ _ <<<"$K_BUFFER"
    IFS=, read -r fx fy _ _ <<<"$K_FRAME"
    caption="$((bx - fx + 10)),$((by - fy + 144)),170,16"
    local what native upscaled
    for what in title caption; do
        native=$(sharpness "$COMPOSITOR-window-2x" "${!what}")
        upscaled=$(OUTPUT_SCALE=1 sharpness "$COMPOSITOR-window" "${!what}" 2)
        echo "$COMPOSITOR at scale 2, native: the $what's steep edges $native per thousand, at scale 1 scaled up $upscaled"
        awk -v a="$native" -v b="$upscaled" 'BEGIN { exit !(a > 1.25 * b) }' ||
            fail "the $what at scale 2 is no sharper than at scale 1 scaled up ($native against $upscaled)"
    done
}

# The program's windows that the tests drive with X tools (keys, the X
# close, drags) are on the XWayland, where those tools reach them.
start_on_x() { QT_QPA_PLATFORM=xcb start_app "$@"; }

# A source of 1 GiB whose copy is long enough to end in its middle: data
# all through (a MiB of random bytes over and over), since the copy skips a
# source's holes at once.
Size=$((1 << 30))
big_source() {
    [ -e "$E2E_TMP/source.bin" ] && return 0
    head -c 1048576 /dev/urandom >"$E2E_TMP/chunk"
    for _ in $(seq 1024); do cat "$E2E_TMP/chunk"; done >"$E2E_TMP/source.bin"
}

# Starts the copy of the big source to $1 in a new window, through the
# dialog's Italian title and the keyboard; sets COPY_WINDOW to the window's
# id once the copy has written 4 MiB.
COPY_WINDOW=
start_copy() {
    big_source
    start_on_x
    COPY_WINDOW=$(wait_window "$MAIN_TITLE")
    answer_dialog "$COPY_WINDOW" alt+p '^File Da Copiare$' "$E2E_TMP/source.bin"
    type_to "$COPY_WINDOW" "$1"
    keys_to "$COPY_WINDOW" alt+c
    wait_landing "$(dirname "$1")" 4194304
}

# What a close mid-copy left at $1: "nothing" (a copy lands whole or not at
# all: its unnamed file goes with the job, or with the process), or fails.
left_behind() {
    [ ! -e "$1" ] || fail "the copy left $(stat -c %s "$1") bytes at $1"
    echo nothing
}

# The compositor's close (what its title bar button and Alt+F4 send) in the
# middle of a copy ends the program within a second, status 0; during the
# overwrite question (photographed as <compositor>-question) it ends the job
# unasked and leaves the old file alone.
CLOSE_LEAVES=
check_closes() {
    local id started took
    start_copy "$E2E_TMP/copy.bin"
    started=$(date +%s%N)
    wmctrl -i -c "$COPY_WINDOW"
    wait_exit 5
    took=$(( ($(date +%s%N) - started) / 1000000 ))
    [ "$APP_STATUS" = 0 ] || fail "the close mid-copy ended the program with status $APP_STATUS"
    [ "$took" -le 1000 ] || fail "the close mid-copy took $took ms"
    CLOSE_LEAVES=$(left_behind "$E2E_TMP/copy.bin")
    echo "$COMPOSITOR: the close mid-copy ended the program in $took ms, status 0, destination $CLOSE_LEAVES"

    echo "old content" >"$E2E_TMP/old.bin"
    start_on_x
    id=$(wait_window "$MAIN_TITLE")
    answer_dialog "$id" alt+p '^File Da Copiare$' "$E2E_TMP/source.bin"
    type_to "$id" "$E2E_TMP/old.bin"
    keys_to "$id" alt+c
    local question
    question=$(wait_window '^Farvelo$')
    wait_framed "$question"
    wait_settled "$question"
    frame_geometry "$question"
    photograph "$COMPOSITOR-question" "$FRAME_LEFT,$FRAME_TOP,$FRAME_WIDTH,$FRAME_HEIGHT" "$(frame_window "$question")"
    [ "$COMPOSITOR" != kwin ] || no_maximise_anywhere
    wmctrl -i -c "$id"
    wait_exit 5
    [ "$APP_STATUS" = 0 ] || fail "the close during the question ended the program with status $APP_STATUS"
    [ "$(cat "$E2E_TMP/old.bin")" = "old content" ] || fail "the close during the question touched the old file"
    echo "$COMPOSITOR: the close during the overwrite question ended the program, status 0, the old file kept"
}

# A file dragged from another client (an X one: the pointer is driven on
# the X display) onto the window becomes its source.
check_drop() {
    printf 'Contenuto di prova\n' >"$E2E_TMP/original.txt"
    start_on_x
    local id
    id=$(wait_window "$MAIN_TITLE")
    QT_QPA_PLATFORM=xcb drag_files_to "$id" "$E2E_TMP/original.txt"
    [ "$DRAG_RESULT" = copy ] || fail "a file dropped on the window was not taken: $DRAG_RESULT"
    xdotool windowactivate --sync "$id"
    type_to "$id" "$E2E_TMP/dropped.txt"
    keys_to "$id" alt+c
    wait_same "$E2E_TMP/original.txt" "$E2E_TMP/dropped.txt" || fail "the dropped file was not the copy's source"
    echo "$COMPOSITOR: a file dragged from another client was taken and copied"
    quit_with_alt_a "$id"
}

# The compositor (and with it the X server) going away in the middle of a
# copy ends the job as a close does: the program is gone within a second and
# leaves the destination as the close above left it. Qt then ends the
# program with status 1 (the display is gone), which is reported, not
# required.
check_display_lost() {
    local started took
    rm -f "$E2E_TMP/copy.bin"
    start_copy "$E2E_TMP/copy.bin"
    started=$(date +%s%N)
    kill -TERM "$WM_PID"
    wait_exit 5
    took=$(( ($(date +%s%N) - started) / 1000000 ))
    wait "$WM_PID" 2>/dev/null || true
    WM_PID=
    [ "$took" -le 1000 ] || fail "the program took $took ms to end after the compositor"
    local left
    left=$(left_behind "$E2E_TMP/copy.bin")
    [ "$left" = "$CLOSE_LEAVES" ] || fail "the compositor's end left the destination $left, a close leaves it $CLOSE_LEAVES"
    echo "$COMPOSITOR: its end mid-copy ended the program in $took ms, status $APP_STATUS, destination $left; $(grep -m1 'connection' "$E2E_TMP/app.log")"
}

# Every case, in this order (the last one ends the compositor).
run_cases() {
    start_compositor "$1"
    check_started_as_a_user_starts_it
    if [ "$COMPOSITOR" = kwin ]; then
        measure_xwayland
        check_native_box
    fi
    check_closes
    check_drop
    check_display_lost
    echo "$COMPOSITOR: ok"
}
