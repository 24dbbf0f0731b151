#!/usr/bin/env bash
# A destination lands whole or not at all, seen from outside the real
# program under a window manager (openbox).
#
# Through strace: the copy's bytes move with copy_file_range into a file
# with no name, whose fdatasync comes after the last of them; only then does
# the file get its name (linkat), and then the folder is synced. The final
# sync is held for 5 s (strace delays its return): meanwhile the name does
# not exist, the status line still reads as during the copy and the
# animation keeps moving, and "Fine" shows only once the file has landed.
#
# Then what the user sees of it: a private file (0600) copies as 0600 with
# its modification time; an expanded file takes the compressed file's bits
# and time; under a file-size limit (ulimit -f) the copy fails with its box
# and a log line, instead of the program dying, and after "Sì" the old
# destination stays byte for byte.
source "$(dirname "$0")/lib.sh"
command -v strace >/dev/null || fail "strace is not installed (tools/install-deps.sh)"
: "${FARVELO_BUILD_DIR:?}"
start_xvfb
start_wm

mkdir -p "$E2E_TMP/out"
head -c 1048576 /dev/urandom >"$E2E_TMP/chunk"
for _ in $(seq 64); do cat "$E2E_TMP/chunk"; done >"$E2E_TMP/source.bin"
trace="$E2E_TMP/trace"
out="$E2E_TMP/out"

# The window's client area, cut to the status line ($2 = status) or to the
# animation ($2 = animation), as a file of raw pixels named $1.
grab() {
    local geometry
    case $2 in
    status) geometry=289x17+10+126 ;;
    animation) geometry=293x99+10+14 ;;
    esac
    import -window "$id" -crop "$geometry" +repage "$E2E_TMP/$1.rgb"
}

# Starts the program under strace with the source chosen on its command
# line, each span's copy slowed (30 ms) so that the copy can be seen
# running and the final sync held for 5 s; starts the copy to out/copy.bin
# and returns once 8 MiB of it are written; sets id to the window's.
start_copy() {
    start_app strace -f -qq -y -o "$trace" -e signal=none \
        -e trace=fdatasync,copy_file_range,linkat,renameat,renameat2,fsync \
        -e inject=copy_file_range:delay_exit=30000 -e inject=fdatasync:delay_exit=5000000 \
        "$FARVELO_BIN" "$E2E_TMP/source.bin"
    id=$(wait_window "$MAIN_TITLE")
    type_to "$id" "$out/copy.bin"
    keys_to "$id" alt+c
    wait_landing "$out" 8388608
}

# Whether the status line now differs from the picture $1.
status_differs() {
    grab now status
    ! cmp -s "$E2E_TMP/$1.rgb" "$E2E_TMP/now.rgb"
}
# Whether the animation now differs from the picture $1, the sync still
# held (the copy has no name yet).
moved_during_sync() {
    grab moved animation
    [ ! -e "$out/copy.bin" ] && ! cmp -s "$E2E_TMP/$1.rgb" "$E2E_TMP/moved.rgb"
}

start_copy
grab copying status
# The sync has been made once its line is in the trace (strace writes it as
# the call returns from the kernel); strace then holds the program in it.
sync_line="fdatasync([0-9]*<$out/#[0-9]*>(deleted))"
wait_until 10 grep -q "$sync_line" "$trace" || fail "no fdatasync of the unnamed copy: $(tail "$trace")"
grab syncing status
grab frame1 animation
[ ! -e "$out/copy.bin" ] || fail "the copy had its name before its sync returned"
cmp -s "$E2E_TMP/copying.rgb" "$E2E_TMP/syncing.rgb" || fail "the status changed before the sync returned"
wait_until 4 moved_during_sync frame1 || fail "the animation stood still during the sync"
# Once the sync has returned and the file has its name, the status changes
# ("Fine Copia del file...").
wait_until 15 status_differs syncing || fail "the status did not change after the sync"
screenshot durable-ended
cmp "$E2E_TMP/source.bin" "$out/copy.bin" || fail "the copy differs from its source"
quit_with_alt_a "$id"

# In the trace: the bytes moved by copy_file_range into the unnamed file, all
# before its sync; then its name; then the folder's sync.
grep -q "copy_file_range([0-9]*<$E2E_TMP/source.bin>.*<$out/#[0-9]*>(deleted)" "$trace" ||
    fail "the copy did not use copy_file_range into an unnamed file: $(head -20 "$trace")"
line_of() { grep -n "$1" "$trace" | head -n1 | cut -d: -f1; }
last_copy=$(grep -n "copy_file_range(.*<$out/#" "$trace" | tail -n1 | cut -d: -f1)
synced=$(line_of "$sync_line")
named=$(line_of 'linkat(.*"copy.bin"')
folder_synced=$(line_of "fsync([0-9]*<$out>)")
[ -n "$named" ] || fail "the copy got no name through linkat: $(tail "$trace")"
[ -n "$folder_synced" ] || fail "the folder was not synced: $(tail "$trace")"
[ "$last_copy" -lt "$synced" ] || fail "the copy was synced before its last bytes were copied"
[ "$synced" -lt "$named" ] || fail "the copy got its name before its data was on the disk"
[ "$named" -lt "$folder_synced" ] || fail "the folder was synced before the copy had its name"
echo "durable end-to-end: $(grep -c "copy_file_range(" "$trace") copy_file_range calls, fdatasync, linkat, fsync of the folder; 'Fine' after them"

# Whether the file $1 has the permission bits $2 and the modification time
# of file $3.
has_mode_and_time() {
    [ "$(stat -c %a "$1")" = "$2" ] && [ "$(stat -c %Y.%y "$1")" = "$(stat -c %Y.%y "$3")" ]
}

# A private file copies as a private file, with its time.
rm -f "$out/copy.bin"
head -c 300000 /dev/urandom >"$E2E_TMP/private.bin"
chmod 600 "$E2E_TMP/private.bin"
touch -d '1994-03-01 12:34:56.123456789' "$E2E_TMP/private.bin"
start_app "$FARVELO_BIN" "$E2E_TMP/private.bin"
id=$(wait_window "$MAIN_TITLE")
type_to "$id" "$out/private.bin"
keys_to "$id" alt+c
wait_same "$E2E_TMP/private.bin" "$out/private.bin" || fail "the private file was not copied"
has_mode_and_time "$out/private.bin" 600 "$E2E_TMP/private.bin" ||
    fail "the copy of a 0600 file is $(stat -c '%a, %y' "$out/private.bin")"
echo "durable end-to-end: a 0600 file copied as $(stat -c '%a, %y' "$out/private.bin")"

# The expanded file takes the compressed file's bits and time.
seq 20000 >"$E2E_TMP/testo.txt"
"$FARVELO_BUILD_DIR/tools/szdd_encode" "$E2E_TMP/testo.txt" "$E2E_TMP/TESTO.TX_" >/dev/null
chmod 640 "$E2E_TMP/TESTO.TX_"
touch -d '1991-11-11 11:11:11.5' "$E2E_TMP/TESTO.TX_"
answer_dialog "$id" alt+p '^File Da Copiare$' "$E2E_TMP/TESTO.TX_"
keys_to "$id" ctrl+a BackSpace
type_to "$id" "$out/testo.txt"
keys_to "$id" alt+d
wait_same "$E2E_TMP/testo.txt" "$out/testo.txt" || fail "nothing was expanded"
has_mode_and_time "$out/testo.txt" 640 "$E2E_TMP/TESTO.TX_" ||
    fail "the expanded file is $(stat -c '%a, %y' "$out/testo.txt")"
echo "durable end-to-end: expanded as $(stat -c '%a, %y' "$out/testo.txt"), as its compressed file"
quit_with_alt_a "$id"

# Under a file-size limit of 1 MiB, a copy of 64 MiB over an old file after
# "Sì": the failure box and one log line with the cause; the old file byte
# for byte; nothing else in the folder.
echo "old content" >"$out/old.bin"
before=$(ls -A "$out")
start_app bash -c 'ulimit -f 1024; exec "$0" "$1"' "$FARVELO_BIN" "$E2E_TMP/source.bin"
id=$(wait_window "$MAIN_TITLE")
type_to "$id" "$out/old.bin"
keys_to "$id" alt+c
answer_box '^Farvelo$' durable-question
answer_box '^Farvelo$' durable-file-size-limit
wait_until 5 grep -q "farvelo.copy: .*$out/old.bin.*File too large" "$E2E_TMP/app.log" ||
    fail "no log line for the file-size limit: $(cat "$E2E_TMP/app.log")"
kill -0 "$APP_PID" || fail "the program did not survive the file-size limit"
[ "$(cat "$out/old.bin")" = "old content" ] || fail "the old destination changed"
[ "$(ls -A "$out")" = "$before" ] || fail "the folder holds $(ls -A "$out")"
quit_with_alt_a "$id"
echo "durable end-to-end: ok"
