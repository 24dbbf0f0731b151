#!/usr/bin/env bash
# KDE's compositor going away while the program, started natively on it, is
# in the middle of a copy, then of an expansion: Qt ends the process at once
# ("The Wayland connection broke"), and the destination folder holds nothing,
# neither a part of the file nor a hidden one. No X tool reaches a native
# window: the jobs are started over AT-SPI, as assistive technology starts
# them. The program is held (SIGSTOP) from the moment its unnamed file holds
# 4 MiB until the compositor is gone (hold_landing.py), so that the end comes
# in the middle of the job whatever the machine's speed.
source "$(dirname "$0")/compositor.sh"
act=(/usr/bin/python3 "$FARVELO_SOURCE_DIR/tests/support/atspi_act.py")
/usr/bin/python3 -c 'import pyatspi' 2>/dev/null || skip "python3-pyatspi is missing (tools/install-deps.sh test)"
export QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1

# Starts kwin and the program natively on it with source $1; puts $2 in the
# destination box and presses button $3; once the job's unnamed file in
# folder $4 holds 4 MiB, ends kwin under the held program and checks what
# the program left in $4 ($5 names the job in the messages).
lost_in_the_middle() {
    local source=$1 destination=$2 button=$3 folder=$4 job=$5
    mkdir -p "$folder"
    start_compositor kwin
    start_app "$FARVELO_BIN" "$source"
    kwin_window
    [ -z "$(xdotool search --name "$MAIN_TITLE" 2>/dev/null)" ] || fail "the program started on the XWayland"
    set_destination() { "${act[@]}" Farvelo set "Cartella Di Destinazione" "$destination" >"$E2E_TMP/act.err" 2>&1; }
    wait_until 20 set_destination || fail "no destination box over AT-SPI: $(cat "$E2E_TMP/act.err")"
    # The press is answered when the job has ended, which it never does here.
    "${act[@]}" Farvelo press "$button" >/dev/null 2>&1 &
    local presser=$!
    local held
    held=$(/usr/bin/python3 "$FARVELO_SOURCE_DIR/tests/support/hold_landing.py" "$APP_PID" "$folder" 4194304 30) ||
        fail "the $job did not get under way"
    stop_compositor
    local started took
    started=$(date +%s%N)
    kill -CONT "$APP_PID"
    wait_exit 5
    took=$(( ($(date +%s%N) - started) / 1000000 ))
    kill "$presser" 2>/dev/null || true
    wait "$presser" 2>/dev/null || true
    local left
    left=$(ls -A "$folder")
    [ -z "$left" ] || fail "kwin's end in the middle of the $job left in the destination folder: $left"
    echo "kwin natively: its end in the middle of the $job (held at $held bytes) ended the program in $took ms, status $APP_STATUS, the folder empty; $(grep -a -m1 'connection' "$E2E_TMP/app.log" || true)"
}

start_accessibility_bus || skip "the accessibility bus cannot start on a private session bus"
big_source
lost_in_the_middle "$E2E_TMP/source.bin" "$E2E_TMP/copied/copy.bin" "Copia File" "$E2E_TMP/copied" copy
rm -f "$E2E_TMP/source.bin"

# A compressed file that expands to 512 MiB of spaces (matches into the
# window's initial spaces), made by our encoder.
head -c $((512 << 20)) /dev/zero | tr '\0' ' ' >"$E2E_TMP/spaces.txt"
"$FARVELO_BUILD_DIR/tools/szdd_encode" --prefill "$E2E_TMP/spaces.txt" "$E2E_TMP/spaces.tx_" >/dev/null
rm -f "$E2E_TMP/spaces.txt"
lost_in_the_middle "$E2E_TMP/spaces.tx_" "$E2E_TMP/expanded/spaces.txt" Decomprimi "$E2E_TMP/expanded" expansion
echo "kwin's end under native jobs: ok"
