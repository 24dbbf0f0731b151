# Helpers for end-to-end tests: the real farvelo binary in a real X server
# (Xvfb), driven with xdotool the way a person drives it with the keyboard.
# Each script sources this file; FARVELO_BIN and ARTIFACTS come from ctest.
set -euo pipefail
# A command that fails where nothing checks it ends the script: say which.
set -E
trap 'echo "FAIL: $(basename "$0"):$LINENO: \"$BASH_COMMAND\" failed" >&2' ERR
source "$(dirname "${BASH_SOURCE[0]}")/../support/xvfb.sh"

: "${FARVELO_BIN:?FARVELO_BIN must name the farvelo executable}"
: "${ARTIFACTS:?ARTIFACTS must name a folder for screenshots}"
mkdir -p "$ARTIFACTS"
E2E_TMP=$(mktemp -d /tmp/farvelo-e2e.XXXXXX)
APP_PID=
WM_PID=

e2e_cleanup() {
    [ -n "$APP_PID" ] && kill "$APP_PID" 2>/dev/null || true
    [ -n "$WM_PID" ] && kill "$WM_PID" 2>/dev/null || true
    [ -n "$XVFB_PID" ] && kill "$XVFB_PID" 2>/dev/null || true
    rm -rf "$E2E_TMP"
}
trap e2e_cleanup EXIT

fail() {
    echo "FAIL: $*" >&2
    if [ -n "${DISPLAY:-}" ] && command -v import >/dev/null; then
        import -window root "$ARTIFACTS/failed-$(basename "$0" .sh).png" 2>/dev/null || true
    fi
    exit 1
}

# Starts a private X server on a free display (screen $1, 1280x1024 unless
# given) and exports DISPLAY.
start_xvfb() {
    xvfb_start "$E2E_TMP" "${1:-}" || fail "no private X server"
    unset QT_QPA_PLATFORM
}

# Starts the accessibility bus through the session bus, as a desktop does,
# before the program looks for it; false when it cannot start. Its socket
# goes into a runtime folder of the test's own (exported as
# XDG_RUNTIME_DIR): in the shared default (~/.cache/at-spi) the buses of
# tests run side by side replace one another.
start_accessibility_bus() {
    export XDG_RUNTIME_DIR="$E2E_TMP/runtime"
    mkdir -p -m 700 "$XDG_RUNTIME_DIR"
    dbus-update-activation-environment XDG_RUNTIME_DIR="$XDG_RUNTIME_DIR" >/dev/null 2>&1 &&
        dbus-send --session --dest=org.a11y.Bus --print-reply /org/a11y/bus org.a11y.Bus.GetAddress >/dev/null 2>&1
}

# Starts openbox, the window manager a desktop would have, on the private
# server: it frames windows, and its close counts as user input to Qt.
# Waits until it has taken the screen (_NET_SUPPORTING_WM_CHECK is set).
start_wm() {
    command -v openbox >/dev/null || fail "openbox is not installed (tools/install-deps.sh)"
    # Its own settings (Debian's, Alt+F4 among the keys), not the user's.
    mkdir -p "$E2E_TMP/wm-config"
    XDG_CONFIG_HOME="$E2E_TMP/wm-config" openbox --sm-disable >"$E2E_TMP/wm.log" 2>&1 &
    WM_PID=$!
    for _ in $(seq 200); do
        xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id' && return 0
        sleep 0.05
    done
    fail "openbox did not start: $(cat "$E2E_TMP/wm.log")"
}

# Copies the program into folder $1 (made if missing) as $1/farvelo, with
# the window's library that it opens from its own folder, but nothing else
# of what lies beside it (the clip).
copy_program() {
    mkdir -p "$1"
    cp "$FARVELO_BIN" "$1/farvelo"
    mkdir -p "$1/window"
    cp "$(dirname "$FARVELO_BIN")/window/libfarvelo-window.so" "$1/window/"
}

# Starts the program $1 (default FARVELO_BIN) with the arguments that follow.
start_app() {
    local bin=${1:-$FARVELO_BIN}
    shift || true
    "$bin" "$@" >"$E2E_TMP/app.log" 2>&1 &
    APP_PID=$!
}

# Prints the id of the first visible window whose title matches $1 (a regex),
# waiting up to 10 s.
wait_window() {
    local id
    for _ in $(seq 200); do
        id=$(xdotool search --onlyvisible --name "$1" 2>/dev/null | head -n1 || true)
        if [ -n "$id" ]; then
            echo "$id"
            return 0
        fi
        sleep 0.05
    done
    fail "no window titled '$1' appeared; program output: $(cat "$E2E_TMP/app.log" 2>/dev/null)"
}

# Asks for window $1 to have the keyboard focus: through the window manager
# when one runs (it would otherwise hand the focus on as it sees fit), else
# directly.
ask_focus() {
    if [ -n "$WM_PID" ]; then
        xdotool windowactivate "$1" 2>/dev/null
    else
        xdotool windowfocus "$1" 2>/dev/null
    fi
}

# Gives window $1 the keyboard focus and returns once the X server's input
# focus is on it: keys go where that is, which can still be nothing just
# after a dialog over the window has gone, even though the window manager
# already counts the window as active. The request is made again every
# second while the focus is elsewhere; a focus that has not come within
# FOCUS_LIMIT seconds (30) fails the test, with a screenshot.
FOCUS_LIMIT=${FOCUS_LIMIT:-30}
focus_window() {
    local focus= start=$SECONDS
    while [ $((SECONDS - start)) -lt "$FOCUS_LIMIT" ]; do
        ask_focus "$1" || xwininfo -id "$1" >/dev/null 2>&1 || fail "window $1, to take keys, is gone"
        for _ in $(seq 50); do
            focus=$(xdotool getwindowfocus 2>/dev/null || true)
            [ "$focus" = "$1" ] && return 0
            sleep 0.02
        done
    done
    screenshot "unfocused-$1"
    fail "window $1 did not get the input focus within $FOCUS_LIMIT s (it is on ${focus:-nothing}; screenshot unfocused-$1)"
}

# Gives window $1 the keyboard focus and types the keys that follow.
keys_to() {
    local id=$1
    shift
    focus_window "$id"
    xdotool key --delay 40 "$@"
}

type_to() {
    focus_window "$1"
    xdotool type --delay 10 "$2"
}

# A picture of the whole screen in the artifacts as $1.png; one that cannot
# be taken is said, and fails nothing.
screenshot() {
    import -window root "$ARTIFACTS/$1.png" || echo "no screenshot $1 could be taken" >&2
}

# Waits up to $1 seconds (default 10) for the program to end and sets
# APP_STATUS to its exit status.
APP_STATUS=
wait_exit() {
    local limit=${1:-10}
    for _ in $(seq $((limit * 20))); do
        if ! kill -0 "$APP_PID" 2>/dev/null; then
            APP_STATUS=0
            wait "$APP_PID" || APP_STATUS=$?
            APP_PID=
            return 0
        fi
        sleep 0.05
    done
    fail "the program did not end within ${limit} s"
}

MAIN_TITLE='^ Farvelo V 1\.0\.0 di Zembrano$'

# Waits up to 10 s for window $1 to be destroyed. A box or dialog is hidden
# first and destroyed once the program has done with it; keys sent before
# then may reach the window below while Qt still counts it as blocked, and
# are dropped.
wait_gone() {
    for _ in $(seq 200); do
        xwininfo -id "$1" >/dev/null 2>&1 || return 0
        sleep 0.05
    done
    screenshot "still-there-$1"
    fail "window $1 is still there (screenshot still-there-$1)"
}

# In window $1, opens the dialog with access key $2, waits for the dialog
# titled $3, types the path $4 into it and confirms with Enter. Returns once
# the dialog is gone: until then the window, under its modal dialog, would
# drop the keys that follow.
answer_dialog() {
    keys_to "$1" "$2"
    local dialog
    dialog=$(wait_window "$3")
    type_to "$dialog" "$4"
    keys_to "$dialog" Return
    wait_gone "$dialog"
}

# Waits for the box titled $1, screenshots it as $2 when given, answers it
# with Enter and waits until it has gone.
answer_box() {
    local box
    box=$(wait_window "$1")
    [ -z "${2:-}" ] || screenshot "$2"
    keys_to "$box" Return
    wait_gone "$box"
}

# Waits up to 10 s for files $1 and $2 to be equal.
wait_same() {
    for _ in $(seq 100); do
        cmp -s "$1" "$2" && return 0
        sleep 0.1
    done
    return 1
}

# Ends the program in window $1 with Alt+A and checks it ended well.
quit_with_alt_a() {
    keys_to "$1" alt+a
    wait_exit 10
    [ "$APP_STATUS" = 0 ] || fail "Alt+A ended the program with status $APP_STATUS"
}

# Drags files from a window of our own (the way a file manager drags them)
# to the centre of window $1, with real pointer events, and sets DRAG_RESULT
# to what the target did: copy, move, link or ignore. Each step waits for
# the source to say it has happened (tests/support/drag_source.cpp): the
# press has started the drag, the target has answered the pointer over it
# (a button released before then drops on nothing), and the target has
# handled the drop.
DRAG_RESULT=
drag_said() { grep -q "^$1" "$E2E_TMP/drag.log"; }
drag_files_to() {
    : "${FARVELO_BUILD_DIR:?FARVELO_BUILD_DIR must name the build folder}"
    local target=$1
    shift
    "$FARVELO_BUILD_DIR/tests/drag_source" "$@" >"$E2E_TMP/drag.log" 2>"$E2E_TMP/drag.err" &
    local source_pid=$!
    local source
    source=$(wait_window '^drag source$')
    local X Y WIDTH HEIGHT SCREEN
    eval "$(xdotool getwindowgeometry --shell "$source")"
    local from_x=$((X + WIDTH / 2)) from_y=$((Y + HEIGHT / 2))
    eval "$(xdotool getwindowgeometry --shell "$target")"
    local to_x=$((X + WIDTH / 2)) to_y=$((Y + HEIGHT / 2))
    xdotool mousemove --sync "$from_x" "$from_y"
    xdotool mousedown 1
    wait_until 30 drag_said dragging || fail "the press started no drag: $(cat "$E2E_TMP/drag.err")"
    for step in $(seq 10); do
        xdotool mousemove --sync $((from_x + (to_x - from_x) * step / 10)) $((from_y + (to_y - from_y) * step / 10))
    done
    wait_until 30 drag_said answered || fail "window $target never answered the drag over it"
    xdotool mouseup 1
    wait_until 30 drag_said result || fail "the drag did not end: $(cat "$E2E_TMP/drag.err")"
    DRAG_RESULT=$(sed -n 's/^result //p' "$E2E_TMP/drag.log" | head -n1)
    kill "$source_pid" 2>/dev/null || true
    wait "$source_pid" 2>/dev/null || true
    wait_gone "$source"
}

# Shows that the source box of window $1 holds the compressed file whose
# expansion is $2: types the destination $3 into the destination box, which
# has the focus once a source is set, expands with Alt+D and compares.
expand_shown_source() {
    type_to "$1" "$3"
    keys_to "$1" alt+d
    wait_same "$2" "$3" || {
        screenshot "not-expanded"
        fail "the source box did not hold the file: nothing like $2 was expanded to $3 (screenshot not-expanded)"
    }
}

# Whether window $1's outer rectangle (frame_geometry) is centred on the
# screen's work area (the whole screen when no window manager announces
# one) by the window's rule: the difference in twips (15 to a
# pixel), halved with the quotient truncated, within one pixel. Sets WANT_X
# and WANT_Y.
frame_centred() {
    local area ax=0 ay=0 aw ah
    local root
    root=$(xwininfo -root)
    aw=$(sed -n 's/.*Width: *//p' <<<"$root")
    ah=$(sed -n 's/.*Height: *//p' <<<"$root")
    frame_geometry "$1"
    area=$(xprop -root _NET_WORKAREA 2>/dev/null | sed -n 's/.*= *//p' | cut -d, -f1-4 | tr -d ' ')
    if [ -n "$area" ]; then
        IFS=, read -r ax ay aw ah <<<"$area"
    fi
    WANT_X=$((ax + ((aw - FRAME_WIDTH) * 15 / 2 + 7) / 15))
    WANT_Y=$((ay + ((ah - FRAME_HEIGHT) * 15 / 2 + 7) / 15))
    [ $((FRAME_LEFT - WANT_X)) -le 1 ] && [ $((WANT_X - FRAME_LEFT)) -le 1 ] &&
        [ $((FRAME_TOP - WANT_Y)) -le 1 ] && [ $((WANT_Y - FRAME_TOP)) -le 1 ]
}

# Checks that window $1 is centred, once it has been placed (within 5 s).
check_frame_centred() {
    wait_until 5 frame_centred "$1" ||
        fail "window not centred: $FRAME_WIDTH x $FRAME_HEIGHT at $FRAME_LEFT,$FRAME_TOP instead of $WANT_X,$WANT_Y"
    echo "outer rectangle $FRAME_WIDTH x $FRAME_HEIGHT at $FRAME_LEFT,$FRAME_TOP; centred at $WANT_X,$WANT_Y"
}

# How sharp the rectangle x,y,w,h ($2, in the photograph's pixels) of
# photograph $ARTIFACTS/$1.png is: the share (per thousand) of neighbouring
# pixels that differ by more than a third of the range
# (tests/wayland/sharpness.py). Text drawn at the screen's density has steep
# edges; text drawn smaller and enlarged has soft ones. With $3, the
# rectangle is enlarged (or shrunk) by that factor first, as a compositor
# scales a window.
steep_edges() {
    local x y w h
    IFS=, read -r x y w h <<<"$2"
    convert "$ARTIFACTS/$1.png" -crop "${w}x$h+$x+$y" +repage ${3:+-resize $(awk -v f="$3" 'BEGIN { print f * 100 }')%} \
        -colorspace Gray -depth 8 "$E2E_TMP/sharp.pgm"
    /usr/bin/python3 "$FARVELO_SOURCE_DIR/tests/wayland/sharpness.py" "$E2E_TMP/sharp.pgm"
}

# Window $1's frame as the window manager drew it: sets FRAME_LEFT, FRAME_TOP,
# FRAME_WIDTH and FRAME_HEIGHT from the client's place (xwininfo) and the
# frame extents (_NET_FRAME_EXTENTS).
frame_geometry() {
    local info extents left right top bottom
    info=$(xwininfo -id "$1")
    extents=$(xprop -id "$1" _NET_FRAME_EXTENTS | sed -n 's/.* = //p' | tr -d ' ')
    IFS=, read -r left right top bottom <<<"${extents:-0,0,0,0}"
    FRAME_LEFT=$(( $(sed -n 's/.*Absolute upper-left X: *//p' <<<"$info") - left ))
    FRAME_TOP=$(( $(sed -n 's/.*Absolute upper-left Y: *//p' <<<"$info") - top ))
    FRAME_WIDTH=$(( $(sed -n 's/.*Width: *//p' <<<"$info") + left + right ))
    FRAME_HEIGHT=$(( $(sed -n 's/.*Height: *//p' <<<"$info") + top + bottom ))
}

# Waits up to 10 s for the program (or a process it runs under, such as
# strace) to have written at least $2 bytes into a file on its way to a
# name in folder $1: a job's destination lands only once it is complete,
# and until then it is a file without a name (or with a hidden one, where
# the file system has no unnamed files) that the program holds open.
landing_bytes() {
    local folder pid fd target size most=0
    folder=$(readlink -f "$1")
    for pid in "$APP_PID" $(pgrep -P "$APP_PID" 2>/dev/null || true); do
        for fd in /proc/"$pid"/fd/*; do
            target=$(readlink "$fd" 2>/dev/null) || continue
            case $target in
            "$folder"/'#'*' (deleted)' | "$folder"/.*~) ;;
            *) continue ;;
            esac
            size=$(stat -L -c %s "$fd" 2>/dev/null || echo 0)
            [ "$size" -gt "$most" ] && most=$size
        done
    done
    echo "$most"
}
wait_landing() {
    for _ in $(seq 1000); do
        [ "$(landing_bytes "$1")" -ge "$2" ] && return 0
        sleep 0.01
    done
    fail "no file on its way to a name in $1 reached $2 bytes"
}

# Waits up to $1 seconds for the command that follows to succeed; false when
# it never did.
wait_until() {
    local limit=$1
    shift
    for _ in $(seq $((limit * 20))); do
        "$@" && return 0
        sleep 0.05
    done
    return 1
}

# Whether the program holds file $1 open.
holds_open() {
    local file fd
    file=$(readlink -f "$1")
    for fd in /proc/"$APP_PID"/fd/*; do
        [ "$(readlink "$fd" 2>/dev/null)" = "$file" ] && return 0
    done
    return 1
}
lets_go_of() { ! holds_open "$1"; }

# Waits up to 10 s for the program to close file $1: a job closes what it
# wrote as its last step on the file, and the window is its own again only
# once the job has ended.
wait_closed() {
    wait_until 10 lets_go_of "$1" || fail "the program still holds $1 open"
}

# Waits up to 10 s for window $1 to be drawn and still: two pictures of it
# taken one after the other are the same, and hold more than one colour (a
# window not drawn yet is its background only).
picture_of() {
    import -window "$1" -format '%k %#' info:- 2>/dev/null
}
wait_settled() {
    local before= now
    for _ in $(seq 100); do
        now=$(picture_of "$1" || true)
        if [ -n "$now" ] && [ "$now" = "$before" ] && [ "${now%% *}" -gt 1 ]; then
            return 0
        fi
        before=$now
        sleep 0.05
    done
    screenshot "unsettled-$1"
    fail "window $1 did not settle (screenshot unsettled-$1)"
}

# Waits up to 10 s for the window manager to have framed window $1.
framed() { xprop -id "$1" _NET_FRAME_EXTENTS 2>/dev/null | grep -q '='; }
wait_framed() {
    wait_until 10 framed "$1" || fail "openbox did not frame window $1"
}

# Returns once the window manager has handled all that reached it before
# (clicks on a frame, say): it is asked to keep window $1 above others and
# then no longer, and each answer is waited for.
wm_state_has() { xprop -id "$1" _NET_WM_STATE | grep -q "$2"; }
wm_state_lacks() { ! wm_state_has "$@"; }
wm_round_trip() {
    wmctrl -i -r "$1" -b add,above
    wait_until 10 wm_state_has "$1" _NET_WM_STATE_ABOVE || fail "openbox did not answer for window $1"
    wmctrl -i -r "$1" -b remove,above
    wait_until 10 wm_state_lacks "$1" _NET_WM_STATE_ABOVE || fail "openbox did not answer for window $1"
}
