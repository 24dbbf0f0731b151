#!/usr/bin/env bash
# Runs a command on a private X server (Xvfb) of its own, on Qt's xcb
# platform, and stops the server afterwards: for GUI tests whose subject shows
# only where a real display and its platform theme are (for instance the
# theme's wish for icons on dialog buttons).
set -euo pipefail

command -v Xvfb >/dev/null || { echo "Xvfb is not installed (tools/install-deps.sh)" >&2; exit 1; }
work=$(mktemp -d /tmp/farvelo-xvfb.XXXXXX)
Xvfb -displayfd 9 -screen 0 1280x1024x24 -nolisten tcp 9>"$work/display" 2>"$work/xvfb.log" &
xvfb=$!
trap 'kill "$xvfb" 2>/dev/null || true; rm -rf "$work"' EXIT
for _ in $(seq 200); do
    [ -s "$work/display" ] && break
    sleep 0.05
done
[ -s "$work/display" ] || { echo "Xvfb did not start: $(cat "$work/xvfb.log")" >&2; exit 1; }
export DISPLAY=":$(head -n1 "$work/display")"
export QT_QPA_PLATFORM=xcb
status=0
"$@" || status=$?
exit "$status"
