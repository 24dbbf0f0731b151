#!/usr/bin/env bash
# Runs a command on a private X server (Xvfb) of its own, on Qt's xcb
# platform, and stops the server afterwards: for GUI tests whose subject shows
# only where a real display and its platform theme are (for instance the
# theme's wish for icons on dialog buttons).
set -euo pipefail
source "$(dirname "$0")/xvfb.sh"

work=$(mktemp -d /tmp/farvelo-xvfb.XXXXXX)
trap '[ -z "$XVFB_PID" ] || kill "$XVFB_PID" 2>/dev/null || true; rm -rf "$work"' EXIT
xvfb_start "$work" || exit 1
export QT_QPA_PLATFORM=xcb
status=0
"$@" || status=$?
exit "$status"
