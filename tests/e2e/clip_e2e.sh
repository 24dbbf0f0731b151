#!/usr/bin/env bash
# A clip beside the program that is no regular file (a named pipe, a device,
# a socket) never holds start-up: the program opens it without waiting,
# shows the box that names it and ends with a failure.
source "$(dirname "$0")/lib.sh"
start_xvfb
start_wm

while IFS="|" read -r kind make; do
    folder="$E2E_TMP/$kind"
    mkdir "$folder"
    copy_program "$folder"
    (cd "$folder" && eval "$make")
    started=$(date +%s%N)
    start_app "$folder/farvelo"
    wait_window '^Farvelo$' >/dev/null
    took=$(( ($(date +%s%N) - started) / 1000000 ))
    screenshot "clip-$kind"
    answer_box '^Farvelo$'
    wait_exit 5
    [ "$APP_STATUS" != 0 ] || fail "$kind: the program ended with status 0"
    grep -q "Farvelo.avi: cannot open: not a regular file but $kind" "$E2E_TMP/app.log" ||
        fail "$kind: the program did not say what the clip is: $(cat "$E2E_TMP/app.log")"
    echo "clip end-to-end: $kind: the box after $took ms, status $APP_STATUS"
    [ "$took" -le 1000 ] || fail "$kind: the box took $took ms to show"
done <<'EOF_KINDS'
a named pipe|mkfifo Farvelo.avi
a device|ln -s /dev/zero Farvelo.avi
a socket|python3 -c 'import socket; socket.socket(socket.AF_UNIX).bind("Farvelo.avi")'
EOF_KINDS
echo "clip end-to-end: ok"
