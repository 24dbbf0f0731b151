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
id=$(wait_window "$MAIN_TITLE")
answer_dialog "$id" alt+p '^File Da Copiare$' "$E2E_TMP/in/$packed"
answer_dialog "$id" alt+r '^Cartella Di Desyinazione\.\.\.$' "$E2E_TMP/out"
keys_to "$id" alt+d
wait_same "$E2E_TMP/original.txt" "$E2E_TMP/out/$packed" || true
wait_closed "$E2E_TMP/out/$packed"
wait_settled "$id"
screenshot expand-done
cmp "$E2E_TMP/original.txt" "$E2E_TMP/out/$packed" || fail "the expanded file differs from the original"
quit_with_alt_a "$id"
echo "expansion end-to-end: ok"
