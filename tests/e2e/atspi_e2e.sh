#!/usr/bin/env bash
# The window as a screen reader sees it, over AT-SPI on a private D-Bus
# session under openbox: a frame with the window's title; every control with
# its role and name, neither the hidden list nor the empty label; the bar a
# read-only indicator (a value, no action) that announces its changes;
# and the status line's new text announced as a status bar's inserted text
# when a copy ends. Skipped (status
# 77) where the tools are missing or the buses cannot start.
source "$(dirname "$0")/lib.sh"
: "${FARVELO_SOURCE_DIR:?}"
view="$FARVELO_SOURCE_DIR/tests/support/atspi_view.py"

skip() {
    echo "SKIP: $*"
    exit 77
}

if [ -z "${FARVELO_ATSPI_SESSION:-}" ]; then
    command -v dbus-run-session >/dev/null || skip "dbus-run-session is missing (tools/install-deps.sh test)"
    /usr/bin/python3 -c 'import pyatspi' 2>/dev/null || skip "python3-pyatspi is missing (tools/install-deps.sh test)"
    # A session bus of our own, so that nothing of the user's session counts.
    trap - EXIT
    e2e_cleanup
    FARVELO_ATSPI_SESSION=1 exec dbus-run-session -- bash "$0"
fi

start_accessibility_bus || skip "the accessibility bus cannot start on a private session bus"
start_xvfb
start_wm
export QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1
# The copy's source chosen on the command line, as a file manager hands it.
seq 1000 >"$E2E_TMP/source.txt"
start_app "$FARVELO_BIN" "$E2E_TMP/source.txt"
id=$(wait_window "$MAIN_TITLE")

# The tree, once the program is on the bus with its window.
for _ in $(seq 100); do
    /usr/bin/python3 "$view" tree Farvelo >"$E2E_TMP/tree" 2>/dev/null && grep -q '|frame|' "$E2E_TMP/tree" && break
    sleep 0.1
done
cat "$E2E_TMP/tree"
# Each row: depth|role|name|actions|value, as the tree must hold it.
while IFS= read -r row; do
    grep -qxF -- "$row" "$E2E_TMP/tree" || fail "no '$row' in the tree"
done <<'EOF_ROWS'
1|frame| Farvelo V 1.0.0 di Zembrano||-
3|push button|Decomprimi|Press,SetFocus|-
3|push button|Copia File|Press,SetFocus|-
3|push button|Annulla|Press,SetFocus|-
3|push button|Apri File..|Press,SetFocus|-
3|text|File Da Copiare|SetFocus|-
3|progress bar|Percentuale Copia Completato:||0.0
3|status bar|Status:||-
3|animation|Animazione||-
EOF_ROWS
grep -q '|filler|' "$E2E_TMP/tree" && fail "an object is exposed as a filler"
[ "$(grep -c '^3|label||' "$E2E_TMP/tree")" = 0 ] || fail "an unnamed label is exposed"
[ "$(grep -c "^3|" "$E2E_TMP/tree")" = 12 ] || fail "the frame does not hold the 12 controls a user can see"

# The announcement at the end of a copy.
/usr/bin/python3 "$view" listen Farvelo "Fine Copia del file..." 20 >"$E2E_TMP/heard" 2>"$E2E_TMP/listen.err" &
listener=$!
for _ in $(seq 100); do
    grep -q ready "$E2E_TMP/heard" && break
    sleep 0.05
done
grep -q ready "$E2E_TMP/heard" || fail "the listener did not start: $(cat "$E2E_TMP/listen.err")"
type_to "$id" "$E2E_TMP/copy.txt"
keys_to "$id" alt+c
status=0
wait "$listener" || status=$?
cat "$E2E_TMP/heard"
[ "$status" = 0 ] || fail "no announcement of 'Fine Copia del file...': $(cat "$E2E_TMP/listen.err")"
grep -qx 'status bar|Fine Copia del file...' "$E2E_TMP/heard" || fail "the announcement did not come from the status bar"
# On the way the bar announced its value changing (read back later, when
# the copy has long set it back to 0).
grep -q '^values|[0-9]' "$E2E_TMP/heard" || fail "the bar announced no change of its value"
quit_with_alt_a "$id"
echo "atspi end-to-end: ok"
