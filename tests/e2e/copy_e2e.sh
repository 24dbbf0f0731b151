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
id=$(wait_window '^ Farvelo V 1\.0\.0 di Zembrano$')
keys_to "$id" alt+p
dialog=$(wait_window '^File Da Copiare$')
type_to "$dialog" "$E2E_TMP/in/source.bin"
keys_to "$dialog" Return
sleep 0.5
type_to "$id" "$E2E_TMP/out/copy.bin"
keys_to "$id" alt+c
question=$(wait_window '^Farvelo$')
screenshot copy-question
keys_to "$question" Return
for _ in $(seq 100); do
    cmp -s "$E2E_TMP/in/source.bin" "$E2E_TMP/out/copy.bin" && break
    sleep 0.1
done
sleep 0.3
screenshot copy-done
cmp "$E2E_TMP/in/source.bin" "$E2E_TMP/out/copy.bin" || fail "the copy differs from its source"
keys_to "$id" alt+a
wait_exit 10
[ "$APP_STATUS" = 0 ] || fail "the program ended with status $APP_STATUS"
echo "copy end-to-end: ok"
