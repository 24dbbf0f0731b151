#!/usr/bin/env bash
# The command line answers without a display: help and version in Italian
# with status 0, an unknown option or a second file with status 2, a file
# that cannot be the source with status 1; none of them opens a window. The
# window with no display to open on says so in one Italian line, status 1,
# never the toolkit's abort.
source "$(dirname "$0")/lib.sh"
: "${FARVELO_BUILD_DIR:?}"
version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$FARVELO_BUILD_DIR/CMakeCache.txt")
[ -n "$version" ] || fail "no project version in the build's cache"

mkdir "$E2E_TMP/cartella"
echo dati >"$E2E_TMP/SETUP.EX_"

# Runs the program with no display at all; sets STATUS, OUT and ERR.
run_headless() {
    STATUS=0
    env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM -u XDG_SESSION_TYPE "$FARVELO_BIN" "$@" \
        >"$E2E_TMP/out" 2>"$E2E_TMP/err" </dev/null || STATUS=$?
    OUT=$(cat "$E2E_TMP/out")
    ERR=$(cat "$E2E_TMP/err")
}

# Each row: expected status | stream that speaks (out or err) | a fixed
# string it contains | the arguments, separated by spaces.
while IFS='|' read -r want stream text args; do
    read -ra argv <<<"$args"
    run_headless "${argv[@]}"
    [ "$STATUS" = "$want" ] || fail "farvelo $args: status $STATUS, not $want ($ERR)"
    if [ "$stream" = out ]; then
        grep -qF -- "$text" <<<"$OUT" || fail "farvelo $args: no '$text' in: $OUT"
        [ -z "$ERR" ] || fail "farvelo $args wrote an error: $ERR"
    else
        grep -qF -- "$text" <<<"$ERR" || fail "farvelo $args: no '$text' in: $ERR"
        [ -z "$OUT" ] || fail "farvelo $args wrote on standard output: $OUT"
    fi
done <<EOF_CASES
0|out|Uso: farvelo [OPZIONE]... [FILE]|--help
0|out|-x, --expand|--help
0|out|-x, --expand|-x --help
0|out|mostra la versione ed esce|-h
0|out|Farvelo $version|--version
0|out|Farvelo $version|$E2E_TMP/SETUP.EX_ --version
0|out|-t, --test|--help
0|out|      --  |--help
0|out|Farvelo $version|--vers
2|err|opzione non riconosciuta: '--bogus'|--bogus
2|err|farvelo --help|-x
2|err|l'opzione '-q' vale solo con -x, -l, -c o -t|-q $E2E_TMP/SETUP.EX_
2|err|opzione non riconosciuta: '-z' (in '-xz')|-xz $E2E_TMP/SETUP.EX_
2|err|lo standard input si legge una volta sola|-x - -
2|err|'$E2E_TMP/SETUP.EX_' è di troppo|$E2E_TMP/SETUP.EX_ $E2E_TMP/SETUP.EX_
1|err|'$E2E_TMP/manca': file o cartella inesistente|$E2E_TMP/manca
1|err|è una cartella|$E2E_TMP/cartella
1|err|SETUP.EX_: non è un file compresso da Microsoft (SZDD o KWAJ)|-t $E2E_TMP/SETUP.EX_
1|err|impossibile aprire la finestra: nessuno schermo (né DISPLAY né WAYLAND_DISPLAY è impostata)|$E2E_TMP/SETUP.EX_
1|err|impossibile aprire la finestra: nessuno schermo|-platform xcb
EOF_CASES

# The version's first line is the program and the version alone.
run_headless --version
[ "$(head -n1 <<<"$OUT")" = "Farvelo $version" ] || fail "version line: $(head -n1 <<<"$OUT")"

# No display: one line and status 1, whatever display the window was to
# open on, never the toolkit's abort (status 134, a core dump) or its English.
free=99
while [ -e "/tmp/.X11-unix/X$free" ] || [ -e "/tmp/.X$free-lock" ]; do
    free=$((free + 1))
done
while IFS='|' read -r text settings; do
    read -ra assignments <<<"$settings"
    STATUS=0
    env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM -u XDG_SESSION_TYPE XDG_RUNTIME_DIR="$E2E_TMP" \
        "${assignments[@]}" "$FARVELO_BIN" >"$E2E_TMP/out" 2>"$E2E_TMP/err" </dev/null || STATUS=$?
    [ "$STATUS" = 1 ] || fail "no display ($settings): status $STATUS: $(cat "$E2E_TMP/err")"
    [ "$(wc -l <"$E2E_TMP/err")" = 1 ] || fail "no display ($settings): not one line: $(cat "$E2E_TMP/err")"
    grep -qF -- "farvelo: impossibile aprire la finestra: $text; senza schermo si espande con 'farvelo -x FILE'" \
        "$E2E_TMP/err" || fail "no display ($settings): $(cat "$E2E_TMP/err")"
    [ ! -s "$E2E_TMP/out" ] || fail "no display ($settings) wrote on standard output"
done <<EOF_DISPLAYS
nessuno schermo (né DISPLAY né WAYLAND_DISPLAY è impostata)|
lo schermo X ':$free' non accetta la connessione|DISPLAY=:$free
lo schermo X ':$free' non accetta la connessione|DISPLAY=:$free QT_QPA_PLATFORM=xcb
lo schermo Wayland 'wayland-9' non accetta la connessione|WAYLAND_DISPLAY=wayland-9
lo schermo Wayland 'wayland-0' non accetta la connessione|XDG_SESSION_TYPE=wayland
EOF_DISPLAYS
echo "command line end-to-end: no display told"

# Help that cannot be written is a failure.
for case in "--help|spazio esaurito sul disco" "--version|spazio esaurito sul disco"; do
  STATUS=0
  env -u DISPLAY "$FARVELO_BIN" "${case%%|*}" >/dev/full 2>"$E2E_TMP/full.err" || STATUS=$?
  [ "$STATUS" = 1 ] || fail "${case%%|*} written to a full device: status $STATUS"
  grep -q "farvelo: scrittura non riuscita: ${case#*|}" "$E2E_TMP/full.err" ||
    fail "${case%%|*} written to a full device said: $(cat "$E2E_TMP/full.err")"
done
STATUS=0
env -u DISPLAY "$FARVELO_BIN" --version >&- 2>"$E2E_TMP/closed.err" || STATUS=$?
[ "$STATUS" = 1 ] && grep -q "descrittore di file non valido" "$E2E_TMP/closed.err" ||
  fail "--version with standard output closed: status $STATUS, $(cat "$E2E_TMP/closed.err")"
echo "command line end-to-end: ok"
