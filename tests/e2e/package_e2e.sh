#!/usr/bin/env bash
# The Debian package: cpack makes it from the build, lintian finds no error
# in it (its warnings are printed), it holds the program and its files under
# /usr with stripped binaries and the run-time dependencies (the toolkit's
# found in the window's library, which the executable does not link). Unpacked, its
# desktop entry's Exec line, expanded with a compressed file as a file
# manager expands it, opens the window with that file as the source.
source "$(dirname "$0")/lib.sh"
: "${FARVELO_BUILD_DIR:?}"
for tool in cpack lintian dpkg-deb dpkg-shlibdeps file; do
    command -v "$tool" >/dev/null || fail "$tool is not installed (tools/install-deps.sh test)"
done

cpack --config "$FARVELO_BUILD_DIR/CPackConfig.cmake" -B "$E2E_TMP/package" >"$E2E_TMP/cpack.log" 2>&1 ||
    fail "cpack failed: $(cat "$E2E_TMP/cpack.log")"
deb=$(ls "$E2E_TMP"/package/farvelo_*.deb)
echo "package: $(basename "$deb")"

lintian --fail-on error --display-level '>=warning' "$deb" >"$E2E_TMP/lintian.log" 2>&1 || {
    cat "$E2E_TMP/lintian.log"
    fail "lintian found errors in the package"
}
grep -v 'running with root privileges' "$E2E_TMP/lintian.log" || echo "lintian: no warnings"

dpkg-deb -c "$deb" | awk '{print $6}' | sed 's|^\./|/|' >"$E2E_TMP/files"
for f in /usr/bin/farvelo /usr/lib/farvelo/farvelo /usr/lib/farvelo/window/libfarvelo-window.so \
         /usr/lib/farvelo/Farvelo.avi \
         /usr/share/applications/farvelo.desktop /usr/share/mime/packages/farvelo.xml \
         /usr/share/icons/hicolor/{16x16,22x22,24x24,32x32,48x48,64x64,128x128,256x256}/apps/farvelo.png \
         /usr/share/icons/hicolor/scalable/apps/farvelo.svg \
         /usr/share/man/man1/farvelo.1.gz /usr/share/man/it/man1/farvelo.1.gz \
         /usr/share/bash-completion/completions/farvelo \
         /usr/share/doc/farvelo/copyright /usr/share/doc/farvelo/changelog.gz; do
    grep -qx "$f" "$E2E_TMP/files" || fail "not in the package: $f"
done
grep -q '^/usr/share/metainfo/.*\.metainfo\.xml$' "$E2E_TMP/files" || fail "no AppStream metadata in the package"
grep -v '^/usr/' "$E2E_TMP/files" | grep -v '^/$' && fail "files outside /usr"

depends=$(dpkg-deb -f "$deb" Depends)
echo "Depends: $depends"
for package in libc6 libqt6core6 libqt6gui6 libqt6widgets6 qt6-qpa-plugins qt6-translations-l10n; do
    grep -qE "(^|, )$package( |,|$)" <<<"$depends" || fail "the package does not depend on $package"
done

root="$E2E_TMP/root"
dpkg-deb -x "$deb" "$root"
for elf in usr/bin/farvelo usr/lib/farvelo/window/libfarvelo-window.so; do
    file -L "$root/$elf" | grep -q ', stripped' || fail "$elf is not stripped: $(file -L "$root/$elf")"
done

# The Exec line as a file manager runs it: %f becomes the one file's path,
# as one argument, and the program is looked up on PATH.
exec_line=$(sed -n 's/^Exec=//p' "$root/usr/share/applications/farvelo.desktop")
mkdir -p "$E2E_TMP/in" "$E2E_TMP/out"
seq 3000 >"$E2E_TMP/original.txt"
compressed="$E2E_TMP/in/Nuovo documento.TX_"
"$FARVELO_BUILD_DIR/tools/szdd_encode" "$E2E_TMP/original.txt" "$compressed" >/dev/null
read -ra words <<<"$exec_line"
argv=()
for word in "${words[@]}"; do
    if [ "$word" = %f ]; then
        argv+=("$compressed")
    else
        argv+=("$word")
    fi
done
[ "${argv[0]}" = farvelo ] || fail "the Exec line does not start the program: $exec_line"

start_xvfb
start_wm
export PATH="$root/usr/bin:$PATH"
start_app "${argv[@]}"
id=$(wait_window "$MAIN_TITLE")
expand_shown_source "$id" "$E2E_TMP/original.txt" "$E2E_TMP/out/documento.txt"
quit_with_alt_a "$id"
echo "package end-to-end: ok"
