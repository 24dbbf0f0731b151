#!/usr/bin/env bash
# `cmake --install` gives a program that runs: installed under a fresh prefix,
# started through its link on PATH, it opens its window (so it found its clip)
# and Alt+A ends it.
source "$(dirname "$0")/lib.sh"
: "${FARVELO_BUILD_DIR:?}"
prefix="$E2E_TMP/prefix"
cmake --install "$FARVELO_BUILD_DIR" --prefix "$prefix" >/dev/null
for f in bin/farvelo lib/farvelo/farvelo lib/farvelo/Farvelo.avi \
         share/applications/farvelo.desktop share/pixmaps/farvelo.xpm; do
    [ -e "$prefix/$f" ] || fail "not installed: $f"
done
grep -q '^Exec=farvelo$' "$prefix/share/applications/farvelo.desktop" || fail "desktop entry without Exec"

start_xvfb
start_app "$prefix/bin/farvelo"
id=$(wait_window "$MAIN_TITLE")
quit_with_alt_a "$id"
echo "install end-to-end: ok"
