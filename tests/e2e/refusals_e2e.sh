#!/usr/bin/env bash
# What the jobs refuse, seen as a person sees it under a window manager: a
# named pipe as the source of a copy and of an expansion gives the failure
# box at once (the window never freezes), and a read-only destination that
# the user agreed to overwrite gives the copy's failure box. Each failure is
# one line on standard error, with the path and the cause.
source "$(dirname "$0")/lib.sh"
start_xvfb
start_wm

mkfifo "$E2E_TMP/pipe"
echo "some data" >"$E2E_TMP/source.txt"
echo "old content" >"$E2E_TMP/readonly.txt"
chmod a-w "$E2E_TMP/readonly.txt"

start_app
id=$(wait_window "$MAIN_TITLE")

# The pipe as the copy's source: the failure box, no question.
answer_dialog "$id" alt+p '^File Da Copiare$' "$E2E_TMP/pipe"
type_to "$id" "$E2E_TMP/copy.txt"
keys_to "$id" alt+c
answer_box '^Farvelo$' refusal-pipe
grep -q "farvelo.copy: .*$E2E_TMP/pipe.*not a regular file but a named pipe" "$E2E_TMP/app.log" ||
    fail "no log line for the pipe: $(cat "$E2E_TMP/app.log")"
[ ! -e "$E2E_TMP/copy.txt" ] || fail "the copy created its destination"

# The pipe as the expansion's source: the expansion's failure box.
keys_to "$id" alt+d
answer_box '^Farvelo$'
grep -q "farvelo.expand: .*$E2E_TMP/pipe.*named pipe" "$E2E_TMP/app.log" ||
    fail "no log line for the expansion: $(cat "$E2E_TMP/app.log")"

# A read-only destination, "Sì" at the question: the copy's failure box.
answer_dialog "$id" alt+p '^File Da Copiare$' "$E2E_TMP/source.txt"
keys_to "$id" ctrl+a BackSpace
type_to "$id" "$E2E_TMP/readonly.txt"
keys_to "$id" alt+c
answer_box '^Farvelo$'
wait_until 5 grep -q "farvelo.copy: .*Cannot replace $E2E_TMP/readonly.txt" "$E2E_TMP/app.log" ||
    fail "no failure for the read-only destination: $(cat "$E2E_TMP/app.log")"
answer_box '^Farvelo$' refusal-read-only
[ "$(cat "$E2E_TMP/readonly.txt")" = "old content" ] || fail "the read-only destination changed"
[ "$(grep -c '^farvelo\.' "$E2E_TMP/app.log")" = 3 ] || fail "not one line per failure: $(cat "$E2E_TMP/app.log")"
quit_with_alt_a "$id"
echo "refusals end-to-end: ok"
