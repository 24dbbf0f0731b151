#!/usr/bin/env bash
# A person expands KWAJ files, one of each method (and two without a stated
# length), with the keyboard only: Alt+P and the compressed file's path,
# Alt+R and the destination folder, Alt+D. The files come from our encoder.
source "$(dirname "$0")/lib.sh"
: "${FARVELO_BUILD_DIR:?FARVELO_BUILD_DIR must name the build folder}"
encode="$FARVELO_BUILD_DIR/tools/kwaj_encode"
[ -x "$encode" ] || fail "kwaj_encode is not built ($encode)"
start_xvfb

mkdir -p "$E2E_TMP/in" "$E2E_TMP/out"
for i in $(seq 3000); do echo "riga $i: il file compresso torna come era"; done >"$E2E_TMP/original.txt"
head -c 20000 /dev/urandom >>"$E2E_TMP/original.txt"
packed=()
for method in 0 1 2 3 4; do
    "$encode" --method "$method" --name readme --extension txt "$E2E_TMP/original.txt" "$E2E_TMP/in/METHOD$method.TX_"
    packed+=("METHOD$method.TX_")
done
for method in 3 4; do
    "$encode" --method "$method" --no-length "$E2E_TMP/original.txt" "$E2E_TMP/in/NOLEN$method.TX_"
    packed+=("NOLEN$method.TX_")
done

start_app
id=$(wait_window "$MAIN_TITLE")
for name in "${packed[@]}"; do
    answer_dialog "$id" alt+p '^File Da Copiare$' "$E2E_TMP/in/$name"
    answer_dialog "$id" alt+r '^Cartella Di Desyinazione\.\.\.$' "$E2E_TMP/out"
    keys_to "$id" alt+d
    wait_same "$E2E_TMP/original.txt" "$E2E_TMP/out/$name" || fail "$name did not expand to the original"
    # The job ends just after its last write.
    wait_closed "$E2E_TMP/out/$name"
done
screenshot expand-kwaj-done
quit_with_alt_a "$id"
echo "KWAJ expansion end-to-end: ok"
