#!/usr/bin/env bash
# A person copies a real file over an existing one with the keyboard only:
# Alt+P and the source path in the file dialog, the destination path typed
# into its box, Alt+C, Enter for "Yes" at the overwrite question.
source "$(dirname "$0")/lib.sh"
start_xvfb

mkdir -p "$E2E_TMP/in" "$E2E_TMP/out"
head -c 3000000 /dev/urandom >"$E2E_TMP/in/source.bin"
echo "old content" >"$E2E_TMP/out/copy.bin"

start_app
id=$(wait_window "$MAIN_TITLE")
answer_dialog "$id" alt+p '^File Da Copiare$' "$E2E_TMP/in/source.bin"
type_to "$id" "$E2E_TMP/out/copy.bin"
keys_to "$id" alt+c
answer_box '^Farvelo$' copy-question
wait_same "$E2E_TMP/in/source.bin" "$E2E_TMP/out/copy.bin" || true
wait_closed "$E2E_TMP/out/copy.bin"
wait_settled "$id"
screenshot copy-done
cmp "$E2E_TMP/in/source.bin" "$E2E_TMP/out/copy.bin" || fail "the copy differs from its source"
quit_with_alt_a "$id"
echo "copy end-to-end: ok"
