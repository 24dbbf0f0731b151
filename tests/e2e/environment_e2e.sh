#!/usr/bin/env bash
# The program adds to its environment (the display it chose, the X server's
# shared memory left unused) only while it has one thread: a variable added
# while another thread reads the environment (the font configuration loaded
# ahead does) moves the array under that thread, which then reads freed
# memory. The toolkit's own removals (the start-up notice's token) are told,
# not failed: a removal moves nothing. Started on X11, and as on a Wayland
# session whose compositor cannot be asked (the display is then chosen by
# setting QT_QPA_PLATFORM).
source "$(dirname "$0")/lib.sh"
start_xvfb
start_wm
WATCH="$FARVELO_BUILD_DIR/tests/environment_watch.so"
[ -f "$WATCH" ] || fail "the environment watch is not built: $WATCH"

check_environment() {
    local log="$E2E_TMP/env-$1.log"
    rm -f "$log"
    shift
    env "$@" FARVELO_ENV_LOG="$log" LD_PRELOAD="$WATCH" DESKTOP_STARTUP_ID=farvelo-test_TIME0 \
        "$FARVELO_BIN" >"$E2E_TMP/app.log" 2>&1 &
    APP_PID=$!
    local id
    id=$(wait_window "$MAIN_TITLE")
    wait_settled "$id"
    quit_with_alt_a "$id"
    [ -s "$log" ] || fail "the watch saw no change to the environment ($*)"
    echo "changes to the environment ($*):"
    sed 's/^/  /; s/ \([0-9]*\)$/, with \1 thread(s)/' "$log"
    grep -q '^setenv QT_XCB_NO_MITSHM ' "$log" || fail "the watch did not see QT_XCB_NO_MITSHM set"
    ! grep -Eq '^(setenv|putenv|clearenv) .* ([2-9]|[1-9][0-9]+)$' "$log" ||
        fail "the environment was added to while other threads ran: $(grep -E '^(setenv|putenv|clearenv)' "$log" | tr '\n' ';')"
}

check_environment x11 XDG_SESSION_TYPE=x11
check_environment wayland-session XDG_SESSION_TYPE=wayland WAYLAND_DISPLAY=farvelo-no-such-compositor
echo "environment: ok"
