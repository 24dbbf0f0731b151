#!/usr/bin/env bash
# The options every Qt program takes reach the toolkit: the window opens with
# -style Fusion, -reverse, and with -qwindowtitle the toolkit's title; with
# -platform offscreen the program runs without any display. An unknown option
# and a toolkit option without its value still end with status 2.
source "$(dirname "$0")/lib.sh"
start_xvfb
start_wm

while IFS='|' read -r title args; do
    read -ra argv <<<"$args"
    start_app "$FARVELO_BIN" "${argv[@]}"
    id=$(wait_window "$title")
    quit_with_alt_a "$id"
    echo "toolkit options end-to-end: farvelo $args opened its window"
done <<EOF_CASES
$MAIN_TITLE|-style Fusion
$MAIN_TITLE|-reverse
$MAIN_TITLE|--style=Fusion -stylesheet /dev/null
^Prova$|-qwindowtitle Prova
EOF_CASES

# Offscreen, with no display at all: the program runs until it is asked to
# end, which it does as on a desktop's close, with status 0. It is ready for
# the request once it catches the termination signal.
signal_caught() {
    local caught
    caught=$(sed -n 's/^SigCgt:\s*//p' "/proc/$1/status" 2>/dev/null) || return 1
    [ -n "$caught" ] && (( (16#$caught >> 14) & 1 ))
}
env -u DISPLAY -u WAYLAND_DISPLAY "$FARVELO_BIN" -platform offscreen >"$E2E_TMP/offscreen.log" 2>&1 &
APP_PID=$!
for _ in $(seq 200); do
    signal_caught "$APP_PID" && break
    kill -0 "$APP_PID" 2>/dev/null || break
    sleep 0.05
done
signal_caught "$APP_PID" || fail "-platform offscreen: the program did not start: $(cat "$E2E_TMP/offscreen.log")"
kill -TERM "$APP_PID"
wait_exit 10
[ "$APP_STATUS" = 0 ] || fail "-platform offscreen: status $APP_STATUS: $(cat "$E2E_TMP/offscreen.log")"
echo "toolkit options end-to-end: farvelo -platform offscreen ran without a display"

for args in "-stile Fusion" "--bogus" "-style"; do
    read -ra argv <<<"$args"
    status=0
    env -u DISPLAY "$FARVELO_BIN" "${argv[@]}" >/dev/null 2>"$E2E_TMP/err" || status=$?
    [ "$status" = 2 ] || fail "farvelo $args: status $status, not 2: $(cat "$E2E_TMP/err")"
done
echo "toolkit options end-to-end: ok"
