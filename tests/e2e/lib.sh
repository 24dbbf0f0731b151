# Helpers for end-to-end tests: the real farvelo binary in a real X server
# (Xvfb), driven with xdotool the way a person drives it with the keyboard.
# Each script sources this file; FARVELO_BIN and ARTIFACTS come from ctest.
set -euo pipefail

: "${FARVELO_BIN:?FARVELO_BIN must name the farvelo executable}"
: "${ARTIFACTS:?ARTIFACTS must name a folder for screenshots}"
mkdir -p "$ARTIFACTS"
E2E_TMP=$(mktemp -d /tmp/farvelo-e2e.XXXXXX)
APP_PID=
XVFB_PID=
WM_PID=

e2e_cleanup() {
    [ -n "$APP_PID" ] && kill "$APP_PID" 2>/dev/null || true
    [ -n "$WM_PID" ] && kill "$WM_PID" 2>/dev/null || true
    [ -n "$XVFB_PID" ] && kill "$XVFB_PID" 2>/dev/null || true
    rm -rf "$E2E_TMP"
}
trap e2e_cleanup EXIT

# Fails the test, leaving a picture of the screen as it was then.
fail() {
    echo "FAIL: $*" >&2
    if [ -n "${DISPLAY:-}" ]; then
        import -window root "$ARTIFACTS/failed-$(basename "$0" .sh).png" 2>/dev/null || true
    fi
    exit 1
}

# Starts a private X server on a free display and exports DISPLAY.
start_xvfb() {
    command -v Xvfb >/dev/null || fail "Xvfb is not installed (tools/install-deps.sh)"
    local fifo="$E2E_TMP/display"
    Xvfb -displayfd 9 -screen 0 1280x1024x24 -nolisten tcp 9>"$fifo" 2>"$E2E_TMP/xvfb.log" &
    XVFB_PID=$!
    for _ in $(seq 100); do
        [ -s "$fifo" ] && break
        sleep 0.05
    done
    [ -s "$fifo" ] || fail "Xvfb did not start: $(cat "$E2E_TMP/xvfb.log")"
    export DISPLAY=":$(head -n1 "$fifo")"
    unset QT_QPA_PLATFORM
}

# Starts openbox, the window manager a desktop would have, on the private
# server: it frames windows, and its close counts as user input to Qt.
# Waits until it has taken the screen (_NET_SUPPORTING_WM_CHECK is set).
# Its configuration is an empty one of ours (openbox's defaults), never the
# user's; an unreadable file would put an error window on the screen.
start_wm() {
    command -v openbox >/dev/null || fail "openbox is not installed (tools/install-deps.sh)"
    cat >"$E2E_TMP/openbox-rc.xml" <<'XML'
<?xml version="1.0" encoding="UTF-8"?>
<openbox_config xmlns="http://openbox.org/3.4/rc"/>
XML
    openbox --sm-disable --config-file "$E2E_TMP/openbox-rc.xml" >"$E2E_TMP/wm.log" 2>&1 &
    WM_PID=$!
    for _ in $(seq 200); do
        xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id' && return 0
        sleep 0.05
    done
    fail "openbox did not start: $(cat "$E2E_TMP/wm.log")"
}

# Starts the program (extra arguments: the program to run, default FARVELO_BIN).
start_app() {
    local bin=${1:-$FARVELO_BIN}
    "$bin" >"$E2E_TMP/app.log" 2>&1 &
    APP_PID=$!
}

# Prints the id of the first visible window whose title matches $2 (a regex),
# waiting up to $1 seconds; returns 1 when none appears.
find_window() {
    local id
    for _ in $(seq $(($1 * 20))); do
        id=$(xdotool search --onlyvisible --name "$2" 2>/dev/null | head -n1 || true)
        if [ -n "$id" ]; then
            echo "$id"
            return 0
        fi
        sleep 0.05
    done
    return 1
}

# Prints the id of the first visible window whose title matches $1 (a regex),
# waiting up to 10 s.
wait_window() {
    find_window 10 "$1" ||
        fail "no window titled '$1' appeared; program output: $(cat "$E2E_TMP/app.log" 2>/dev/null)"
}

# True while window $1 is visible.
window_shown() {
    xwininfo -id "$1" 2>/dev/null | grep -q 'Map State: IsViewable'
}

# Gives window $1 the keyboard focus afresh. When a dialog has just closed,
# Qt may have settled on no active window while the server's focus is already
# on this one; a focus that arrives anew puts Qt right, where focusing the
# focused window again would change nothing and the keys would go nowhere.
focus_window() {
    if [ "$(xdotool getwindowfocus 2>/dev/null)" = "$1" ]; then
        xdotool windowfocus --sync "$(xwininfo -root | awk '/Window id:/ {print $4}')" 2>/dev/null || true
    fi
    xdotool windowfocus --sync "$1"
    sleep 0.05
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

screenshot() {
    import -window root "$ARTIFACTS/$1.png"
}

# Under heavy load a key press can get lost. These press keys until their
# effect shows, three times at most, and fail when it never does.

# Presses the keys $3... in window $1 until a window titled $2 shows; prints
# its id.
press_until_window() {
    local id=$1 title=$2 found
    shift 2
    for _ in 1 2 3; do
        keys_to "$id" "$@"
        if found=$(find_window 4 "$title"); then
            echo "$found"
            return 0
        fi
    done
    fail "no window titled '$title' appeared after pressing $* three times"
}

# Presses the keys $2... in window $1 until it has gone.
press_until_gone() {
    local id=$1
    shift
    for _ in 1 2 3; do
        keys_to "$id" "$@" 2>/dev/null || true
        for _ in $(seq 60); do
            window_shown "$id" || return 0
            sleep 0.05
        done
    done
    fail "window $id was still there after pressing $* three times"
}

# Presses the keys $3... in window $1 until the file $2 exists.
press_until_file() {
    local id=$1 file=$2
    shift 2
    for _ in 1 2 3; do
        keys_to "$id" "$@"
        for _ in $(seq 80); do
            [ -e "$file" ] && return 0
            sleep 0.05
        done
    done
    fail "$file did not appear after pressing $* three times"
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

# In window $1, opens the dialog with access key $2, waits for the dialog
# titled $3, types the path $4 into it and confirms with Enter.
answer_dialog() {
    local dialog
    dialog=$(press_until_window "$1" "$3" "$2")
    type_to "$dialog" "$4"
    press_until_gone "$dialog" Return
    # The click handler goes on after its dialog has gone (the path into its
    # box, the focus moved); keys typed meanwhile could land in the old box.
    sleep 0.5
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
    press_until_gone "$1" alt+a
    wait_exit 10
    [ "$APP_STATUS" = 0 ] || fail "Alt+A ended the program with status $APP_STATUS"
}
