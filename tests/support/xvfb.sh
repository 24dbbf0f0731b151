# Starts a private X server from a shell script: the one place that does.
# Source this file, then call
#   xvfb_start WORK_FOLDER [WIDTHxHEIGHT] || <give up>
# which starts Xvfb on a free display with one screen at 24 bits (1280x1024
# unless given),
# waits up to 10 s for it to take clients, exports DISPLAY and sets
# XVFB_PID. On failure it says why on standard error (the server's own
# words are in WORK_FOLDER/xvfb.log) and returns 1. The caller stops the
# server: kill "$XVFB_PID".
XVFB_PID=

xvfb_start() {
    local work=$1 size=${2:-1280x1024} number=
    command -v Xvfb >/dev/null || { echo "Xvfb is not installed (tools/install-deps.sh)" >&2; return 1; }
    # Xvfb writes the number of the display it took to descriptor 9 once it
    # is ready; reading it from a pipe waits for exactly that. -noreset: the
    # server stays up as it is when its last client leaves, so that a program
    # started next finds it.
    rm -f "$work/display"
    mkfifo "$work/display"
    Xvfb -displayfd 9 -screen 0 "${size}x24" -nolisten tcp -noreset 9>"$work/display" 2>"$work/xvfb.log" &
    XVFB_PID=$!
    read -r -t 10 number <"$work/display" || true
    if [ -z "$number" ]; then
        echo "Xvfb did not start: $(cat "$work/xvfb.log")" >&2
        return 1
    fi
    export DISPLAY=":$number"
}
