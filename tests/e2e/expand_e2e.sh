#!/usr/bin/env bash
# A person expands a compressed file with the keyboard only: Alt+P and the
# compressed file's path, Alt+R and the destination folder, Alt+D.
source "$(dirname "$0")/lib.sh"
command -v mscompress >/dev/null || fail "mscompress is not installed (tools/install-deps.sh)"
start_xvfb

mkdir -p "$E2E_TMP/in" "$E2E_TMP/out"
for i in $(seq 4000); do echo "riga $i: il file compresso torna come era"; done >"$E2E_TMP/in/readme.txt"
head -c 20000 /dev/urandom >>"$E2E_TMP/in/readme.txt"
cp "$E2E_TMP/in/readme.txt" "$E2E_TMP/original.txt"
(cd "$E2E_TMP/in" && mscompress readme.txt)
packed=$(ls "$E2E_TMP/in" | grep -v '^readme.txt$')
[ -n "$packed" ] || fail "mscompress wrote no file"

start_app
id=$(wait_window '^ Farvelo V 1\.0\.0 di Zembrano$')
keys_to "$id" alt+p
dialog=$(wait_window '^File Da Copiare$')
type_to "$dialog" "$E2E_TMP/in/$packed"
keys_to "$dialog" Return
sleep 0.5
keys_to "$id" alt+r
browser=$(wait_window '^Cartella Di Desyinazione\.\.\.$')
type_to "$browser" "$E2E_TMP/out"
keys_to "$browser" Return
sleep 0.5
keys_to "$id" alt+d
for _ in $(seq 100); do
    cmp -s "$E2E_TMP/original.txt" "$E2E_TMP/out/$packed" && break
    sleep 0.1
done
sleep 0.3
screenshot expand-done
cmp "$E2E_TMP/original.txt" "$E2E_TMP/out/$packed" || fail "the expanded file differs from the original"
keys_to "$id" alt+a
wait_exit 10
[ "$APP_STATUS" = 0 ] || fail "the program ended with status $APP_STATUS"
echo "expansion end-to-end: ok"
