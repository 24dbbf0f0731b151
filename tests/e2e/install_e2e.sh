#!/usr/bin/env bash
# `cmake --install` into a fresh prefix gives a tree a desktop takes as it is:
# a valid desktop entry that opens the compressed types with a file, the icon
# at every size, valid AppStream metadata, the MIME types recognised by
# content, the manual pages; a program that expands from the terminal
# without loading the toolkit, and that starts through its link on PATH,
# opens its window (so it found its window library and its clip) and ends
# with Alt+A.
source "$(dirname "$0")/lib.sh"
: "${FARVELO_BUILD_DIR:?}"
for tool in desktop-file-validate appstreamcli update-mime-database man file readelf; do
    command -v "$tool" >/dev/null || fail "$tool is not installed (tools/install-deps.sh test)"
done
prefix="$E2E_TMP/prefix"
cmake --install "$FARVELO_BUILD_DIR" --prefix "$prefix" >/dev/null
share="$prefix/share"
metainfo=$(ls "$share"/metainfo/*.metainfo.xml 2>/dev/null | head -n1)
[ -n "$metainfo" ] || fail "no AppStream metadata installed"
for f in bin/farvelo lib/farvelo/farvelo lib/farvelo/window/libfarvelo-window.so lib/farvelo/Farvelo.avi \
         share/applications/farvelo.desktop share/mime/packages/farvelo.xml \
         share/icons/hicolor/scalable/apps/farvelo.svg \
         share/man/man1/farvelo.1.gz share/man/it/man1/farvelo.1.gz \
         share/bash-completion/completions/farvelo \
         share/doc/farvelo/copyright share/doc/farvelo/changelog.gz; do
    [ -e "$prefix/$f" ] || fail "not installed: $f"
done
# The executable links no toolkit library, the window's library does; no
# search path of the build is left in either.
for elf in lib/farvelo/farvelo lib/farvelo/window/libfarvelo-window.so; do
    readelf -d "$prefix/$elf" | grep -E 'R(UN)?PATH' && fail "$elf keeps a library search path"
done
readelf -d "$prefix/lib/farvelo/farvelo" | grep 'NEEDED.*libQt' && fail "the executable links the toolkit"
readelf -d "$prefix/lib/farvelo/window/libfarvelo-window.so" | grep -q 'NEEDED.*libQt6Widgets' ||
    fail "the window's library does not link the toolkit"

# The desktop entry.
entry="$share/applications/farvelo.desktop"
desktop-file-validate "$entry" || fail "the desktop entry is not valid"
grep -qx 'Exec=farvelo %f' "$entry" || fail "the desktop entry does not pass a file: $(grep ^Exec "$entry")"
grep -qx 'Icon=farvelo' "$entry" || fail "the desktop entry does not name the icon"
for type in application/x-ms-compress-szdd application/x-ms-compress-kwaj; do
    grep -q "^MimeType=.*$type;" "$entry" || fail "the desktop entry does not list $type"
done

# The icon at every size, each PNG drawn at its own size.
for size in 16 22 24 32 48 64 128 256; do
    png="$share/icons/hicolor/${size}x${size}/apps/farvelo.png"
    file "$png" | grep -q "PNG image data, $size x $size," || fail "icon $size: $(file "$png")"
done

# The metadata names the desktop entry, and passes the validator.
grep -q '<launchable type="desktop-id">farvelo.desktop</launchable>' "$metainfo" || fail "metadata without launchable"
appstreamcli validate --no-net "$metainfo" || fail "the AppStream metadata is not valid"

# The MIME types: by content first, the compressed names a hint.
command -v mscompress >/dev/null || fail "mscompress is not installed (tools/install-deps.sh test)"
export XDG_DATA_DIRS="$share:/usr/share" XDG_DATA_HOME="$E2E_TMP/nohome"
update-mime-database "$share/mime" >/dev/null
samples="$E2E_TMP/samples"
mkdir "$samples"
seq 2000 >"$samples/plain.txt"
cp "$samples/plain.txt" "$samples/testo"
(cd "$samples" && mscompress plain.txt && mv plain.txt_ "compresso senza nome")
cp "$samples/compresso senza nome" "$samples/SETUP.EX_"
"$FARVELO_BUILD_DIR/tools/szdd_encode" --qbasic "$samples/plain.txt" "$samples/vecchio.bin" >/dev/null
# A KWAJ file by hand: signature, method 0 (stored), data at offset 14, no
# optional header fields. Our type's name is the one libmagic gives it; under
# a compressed name the content still tells it from SZDD.
printf 'KWAJ\x88\xf0\x27\xd1\x00\x00\x0e\x00\x00\x00dati' >"$samples/kwaj.bin"
[ "$(file -b --mime-type "$samples/kwaj.bin")" = application/x-ms-compress-kwaj ] || fail "libmagic names KWAJ files otherwise: $(file -b --mime-type "$samples/kwaj.bin")"
cp "$samples/kwaj.bin" "$samples/SETUP.DL_"
types=$(cd "$samples" && "$FARVELO_BUILD_DIR/tests/mime_type_of" "compresso senza nome" SETUP.EX_ vecchio.bin kwaj.bin SETUP.DL_ testo)
echo "$types"
[ "$types" = "compresso senza nome: application/x-ms-compress-szdd
SETUP.EX_: application/x-ms-compress-szdd
vecchio.bin: application/x-ms-compress-szdd
kwaj.bin: application/x-ms-compress-kwaj
SETUP.DL_: application/x-ms-compress-kwaj
testo: text/plain" ] || fail "the installed MIME types were not recognised as above"

# The same database through the desktop's reference tools: xdg-mime outside
# any desktop (it asks mimetype, which reads the database as the reference
# implementation does) and gio (GLib's reading, GNOME's file manager's). Both
# types share the compressors' names, so the signature must decide before the
# names: a KWAJ file under the name of an SZDD file and the other way round.
# A file whose content has no signature of priority 80 or more (a text, a
# PNG) keeps the names' hint: it is one of the two compressed types.
for tool in xdg-mime mimetype gio; do
    command -v "$tool" >/dev/null || fail "$tool is not installed (tools/install-deps.sh test)"
done
cp "$samples/compresso senza nome" "$samples/LEGGIMI.TX_"
cp "$samples/kwaj.bin" "$samples/AVVISO.TX_"
cp "$samples/vecchio.bin" "$samples/VECCHIO.DL_"
cp "$samples/compresso senza nome" "$samples/LIBRERIA.DL_"
cp "$samples/plain.txt" "$samples/TESTO.TX_"
convert -size 2x2 xc:white "PNG:$samples/IMMAGINE.PN_"
[ "$(file -b --mime-type "$samples/IMMAGINE.PN_")" = image/png ] || fail "the PNG sample is no PNG: $(file -b "$samples/IMMAGINE.PN_")"
# The type tool $1 gives file $2, outside any desktop session.
type_by() {
    local path="$samples/$2"
    case $1 in
    xdg-mime)
        env -u XDG_CURRENT_DESKTOP -u DESKTOP_SESSION -u KDE_FULL_SESSION -u GNOME_DESKTOP_SESSION_ID \
            -u DBUS_SESSION_BUS_ADDRESS xdg-mime query filetype "$path"
        ;;
    gio) gio info -a standard::content-type "$path" | sed -n 's/^ *standard::content-type: //p' ;;
    esac
}
while read -r name want; do
    for tool in xdg-mime gio; do
        got=$(type_by "$tool" "$name")
        echo "$tool: $name: $got"
        if [ "$want" = hint ]; then
            case $got in
            application/x-ms-compress-szdd | application/x-ms-compress-kwaj) ;;
            *) fail "$tool: $name is $got, not one of the compressed types its name hints" ;;
            esac
        else
            [ "$got" = "$want" ] || fail "$tool: $name is $got, not $want"
        fi
    done
done <<EOF_TYPES
SETUP.EX_ application/x-ms-compress-szdd
LEGGIMI.TX_ application/x-ms-compress-szdd
LIBRERIA.DL_ application/x-ms-compress-szdd
VECCHIO.DL_ application/x-ms-compress-szdd
SETUP.DL_ application/x-ms-compress-kwaj
AVVISO.TX_ application/x-ms-compress-kwaj
kwaj.bin application/x-ms-compress-kwaj
TESTO.TX_ hint
IMMAGINE.PN_ hint
testo text/plain
EOF_TYPES

# The expansion from the terminal, through the link on PATH and with no
# display: every sample under its restored name, exactly; a cut one fails
# alone and leaves no name behind. The dynamic loader's log shows no
# toolkit library loaded.
"$FARVELO_BUILD_DIR/tools/szdd_encode" --name-char T "$samples/plain.txt" "$samples/NOTE.TX_" >/dev/null
"$FARVELO_BUILD_DIR/tools/kwaj_encode" --name LEGGIMI --extension TXT "$samples/plain.txt" "$samples/K.TX_" >/dev/null
head -c 100 "$samples/NOTE.TX_" >"$samples/CUT.TX_"
expanded="$E2E_TMP/espansi"
mkdir "$expanded"
status=0
(cd "$samples" && env -u DISPLAY -u WAYLAND_DISPLAY PATH="$prefix/bin:$PATH" \
    LD_DEBUG=libs LD_DEBUG_OUTPUT="$E2E_TMP/loader" \
    farvelo -x -d "$expanded" SETUP.EX_ NOTE.TX_ K.TX_ kwaj.bin CUT.TX_ 2>"$E2E_TMP/expand.err") || status=$?
grep -q 'calling init: .*libc\.so' "$E2E_TMP"/loader.* || fail "no log of the loaded libraries"
grep 'libQt\|libfarvelo-window' "$E2E_TMP"/loader.* && fail "farvelo -x loaded the toolkit"
[ "$status" = 1 ] || fail "farvelo -x with one cut file: status $status"
[ "$(cat "$E2E_TMP/expand.err")" = "farvelo: CUT.TX_: i dati compressi sono troncati; nessun file scritto" ] ||
    fail "farvelo -x told: $(cat "$E2E_TMP/expand.err")"
[ "$(LC_ALL=C ls -A "$expanded" | tr '\n' ' ')" = "LEGGIMI.TXT NOTE.TXT SETUP.EX kwaj.bin " ] ||
    fail "farvelo -x gave: $(ls -A "$expanded")"
for name in LEGGIMI.TXT NOTE.TXT SETUP.EX; do
    cmp -s "$expanded/$name" "$samples/plain.txt" || fail "$name is not the original"
done
[ "$(cat "$expanded/kwaj.bin")" = dati ] || fail "kwaj.bin: $(cat "$expanded/kwaj.bin")"

# The bash completion, as bash-completion loads it, completes the options.
completed=$(bash -c 'source "$1"; COMP_WORDS=(farvelo -x --kee); COMP_CWORD=2; _farvelo; echo "${COMPREPLY[*]}"' _ \
    "$share/bash-completion/completions/farvelo")
[ "$completed" = --keep-partial ] || fail "the completion gave: $completed"

# The manual pages render without a warning, in English and in Italian.
for page in man1/farvelo.1.gz it/man1/farvelo.1.gz; do
    warnings=$(LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -E UTF-8 -l "$share/man/$page" 2>&1 >/dev/null)
    [ -z "$warnings" ] || fail "$page: $warnings"
done
MANWIDTH=80 man -l "$share/man/it/man1/farvelo.1.gz" 2>/dev/null | grep -q 'STATO D.USCITA' || fail "the Italian page is not Italian"

start_xvfb
start_app "$prefix/bin/farvelo"
id=$(wait_window "$MAIN_TITLE")
quit_with_alt_a "$id"
echo "install end-to-end: ok"
