#!/usr/bin/env bash
# On a desktop with a window manager: the program started with a file, as a
# file manager starts it, opens with that file as the source; a file dragged
# from another program and dropped on the window becomes the source, and a
# folder dropped is refused. The window with a file chosen is the picture
# that software centres show.
source "$(dirname "$0")/lib.sh"
: "${FARVELO_BUILD_DIR:?}"
start_xvfb
start_wm

mkdir -p "$E2E_TMP/in" "$E2E_TMP/out" "$E2E_TMP/cartella"
seq 5000 >"$E2E_TMP/original.txt"
"$FARVELO_BUILD_DIR/tools/szdd_encode" "$E2E_TMP/original.txt" "$E2E_TMP/in/Leggi Me.TX_" >/dev/null

# A file on the command line, its name with a space as file managers pass it.
start_app "$FARVELO_BIN" "$E2E_TMP/in/Leggi Me.TX_"
id=$(wait_window "$MAIN_TITLE")
wait_framed "$id"
wait_settled "$id"
import -frame -window "$id" "$ARTIFACTS/window-with-file.png"
expand_shown_source "$id" "$E2E_TMP/original.txt" "$E2E_TMP/out/argomento.txt"
quit_with_alt_a "$id"

# Drops: a folder is refused, a file is taken (as a copy: the file manager
# keeps its file).
start_app
id=$(wait_window "$MAIN_TITLE")
drag_files_to "$id" "$E2E_TMP/cartella"
[ "$DRAG_RESULT" = ignore ] || fail "a dropped folder was taken: $DRAG_RESULT"
drag_files_to "$id" "$E2E_TMP/in/Leggi Me.TX_"
[ "$DRAG_RESULT" = copy ] || fail "a dropped file was not taken as a copy: $DRAG_RESULT"
[ -e "$E2E_TMP/in/Leggi Me.TX_" ] || fail "the dropped file is gone from its folder"
expand_shown_source "$id" "$E2E_TMP/original.txt" "$E2E_TMP/out/trascinato.txt"
quit_with_alt_a "$id"
echo "desktop end-to-end: ok"
