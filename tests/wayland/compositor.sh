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
    mkdir -m 700 "$XDG_RUNTIME_DIR"
    export XDG_CONFIG_HOME="$E2E_TMP/config"
    mkdir -p "$XDG_CONFIG_HOME"
    unset DISPLAY WAYLAND_DISPLAY XAUTHORITY QT_QPA_PLATFORM XDG_SESSION_TYPE XDG_CURRENT_DESKTOP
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
        cp "$(command -v kwin_wayland)" "$E2E_TMP/kwin/kwin_wayland"
        # Its screenshot interface serves only known programs unless told.
        KWIN_SCREENSHOT_NO_PERMISSION_CHECKS=1 "$E2E_TMP/kwin/kwin_wayland" --virtual --xwayland \
            --socket "$SOCKET" --width "$OUTPUT_WIDTH" --height "$OUTPUT_HEIGHT" --no-lockscreen \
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

# Ends the compositor, and with it its XWayland.
stop_compositor() {
    kill "$WM_PID" 2>/dev/null || true
    wait "$WM_PID" 2>/dev/null || true
    WM_PID=
}

# Runs a script of kwin's (JavaScript, $1) and prints what it prints.
kwin_script() {
    local file="$E2E_TMP/kwin/script-$RANDOM.js" name="farvelo$RANDOM" log="$E2E_TMP/compositor.log"
    local mark
    mark="farvelo-mark-$RANDOM"
    printf 'print("%s-begin");\n%s\nprint("%s-end");\n' "$mark" "$1" "$mark" >"$file"
    gdbus call --session -d org.kde.KWin -o /Scripting -m org.kde.kwin.Scripting.loadScript "$file" "$name" >/dev/null
    gdbus call --session -d org.kde.KWin -o /Scripting -m org.kde.kwin.Scripting.start >/dev/null
    for _ in $(seq 100); do
        grep -q "$mark-end" "$log" && break
        sleep 0.05
    done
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

# Whether the compositor offers Wayland clients server-side title bars
# (zxdg_decoration_manager_v1), as Qt's own start sees it.
offers_decorations() {
    WAYLAND_DEBUG=1 QT_QPA_PLATFORM=wayland timeout 10 "$FARVELO_BIN" --version >/dev/null 2>"$E2E_TMP/registry.log" || true
    grep -q 'zxdg_decoration_manager_v1' "$E2E_TMP/registry.log"
}

# The cases every compositor runs, each a row of a table below; the
# compositor's figures are printed as they are measured.

# The program started as a user starts it (both displays set, no platform
# asked for) comes up on the XWayland: framed by the compositor, its whole
# title in the window's title, centred within a pixel, no maximise, its icon
# and its desktop entry's name; photographed as <compositor>-window.
check_started_as_a_user_starts_it() {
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
    if [ "$COMPOSITOR" = kwin ]; then
        kwin_window
        [ "$K_FRAME" = "$outer" ] || fail "kwin's frame $K_FRAME is not the X frame $outer"
        # kwin shows the title with its leading blank trimmed.
        [ "$K_CAPTION" = "Farvelo V 1.0.0 di Zembrano" ] || fail "kwin's caption is '$K_CAPTION'"
    fi
    photograph "$COMPOSITOR-window" "$outer" "$(frame_window "$id")"
    echo "$COMPOSITOR, as started by a user: XWayland, title '$title', outer $outer (centred), class farvelo, icon, no maximise"
    quit_with_alt_a "$id"
}

# The native way (QT_QPA_PLATFORM=wayland), measured and not required: what
# the compositor offers and, on kwin, what it makes of the window.
measure_native() {
    local decorations=no
    QT_QPA_PLATFORM=wayland WAYLAND_DEBUG=1 start_app
    for _ in $(seq 200); do
        grep -q 'xdg_toplevel@[0-9]*\.set_title' "$E2E_TMP/app.log" && break
        sleep 0.05
    done
    grep -q 'global.*zxdg_decoration_manager_v1' "$E2E_TMP/app.log" && decorations=yes
    local title app
    title=$(grep -o 'xdg_toplevel@[0-9]*\.set_title("[^"]*")' "$E2E_TMP/app.log" | tail -n1 | sed 's/.*(\(.*\))/\1/')
    app=$(grep -o 'xdg_toplevel@[0-9]*\.set_app_id("[^"]*")' "$E2E_TMP/app.log" | tail -n1 | sed 's/.*(\(.*\))/\1/')
    echo "$COMPOSITOR, native: server-side title bars offered: $decorations; title $title, app id $app"
    if [ "$COMPOSITOR" = kwin ]; then
        kwin_window
        local placed=no
        centred "$K_FRAME" && placed=yes
        photograph "$COMPOSITOR-native-window" "$K_FRAME"
        echo "kwin, native: caption '$K_CAPTION', frame $K_FRAME (centred: $placed) around the client's $K_BUFFER, app id '$K_APP', maximisable $K_MAXIMIZABLE"
        kwin_close
    else
        kill -TERM "$APP_PID"
    fi
    wait_exit 10
}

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
    start_app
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
    start_app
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
    start_app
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
    measure_native
    check_closes
    check_drop
    check_display_lost
    echo "$COMPOSITOR: ok"
}
