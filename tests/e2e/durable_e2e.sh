#!/usr/bin/env bash
# The copy's end means the disk, seen from outside the real program under a
# window manager (openbox), through strace: the bytes move with
# copy_file_range, and the destination's fdatasync comes after the last of
# them. The final sync is made to last 3 s (strace delays its return):
# meanwhile the status line still reads as during the copy, the animation
# keeps moving, and "Fine" shows only once the sync has returned. Then a
# close in the middle of a copy leaves no partial destination.
source "$(dirname "$0")/lib.sh"
command -v strace >/dev/null || fail "strace is not installed (tools/install-deps.sh)"
start_xvfb
start_wm

head -c 1048576 /dev/urandom >"$E2E_TMP/chunk"
for _ in $(seq 64); do cat "$E2E_TMP/chunk"; done >"$E2E_TMP/source.bin"
trace="$E2E_TMP/trace"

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

# Each span's copy slowed (30 ms) so that the copy can be seen running, and
# the final sync held for 3 s.
# Starts the program under strace with the source chosen on its command
# line and the copy of it to copy.bin, and returns once 8 MiB of it are
# there; sets id to the window's.
start_copy() {
    strace_app
    id=$(wait_window "$MAIN_TITLE")
    type_to "$id" "$E2E_TMP/copy.bin"
    keys_to "$id" alt+c
    wait_size "$E2E_TMP/copy.bin" 8388608
}

strace_app() {
    start_app strace -f -qq -y -o "$trace" -e signal=none -e trace=fdatasync,copy_file_range \
        -e inject=copy_file_range:delay_exit=30000 -e inject=fdatasync:delay_exit=3000000 "$FARVELO_BIN" "$E2E_TMP/source.bin"
}

start_copy
grab copying status
# The sync has been made once its line is in the trace (strace writes it
# as the call returns from the kernel); strace then holds the program in it
# for 3 s more.
for _ in $(seq 200); do
    grep -q "fdatasync([0-9]*<$E2E_TMP/copy.bin>" "$trace" && break
    sleep 0.05
done
grep -q "fdatasync([0-9]*<$E2E_TMP/copy.bin>" "$trace" || fail "no fdatasync of the destination: $(tail "$trace")"
held_since=$(date +%s%N)
sleep 0.2
grab syncing status
grab frame1 animation
sleep 0.4
grab frame2 animation
[ $(( ($(date +%s%N) - held_since) / 1000000 )) -lt 2700 ] || fail "the machine was too slow to look at the window during the sync"
cmp -s "$E2E_TMP/copying.rgb" "$E2E_TMP/syncing.rgb" || fail "the status changed before the sync returned"
cmp -s "$E2E_TMP/frame1.rgb" "$E2E_TMP/frame2.rgb" && fail "the animation stood still during the sync"
# Once the sync has returned, the status changes ("Fine Copia del file...").
sleep 3.2
grab ended status
cmp -s "$E2E_TMP/syncing.rgb" "$E2E_TMP/ended.rgb" && fail "the status did not change after the sync"
screenshot durable-ended
cmp "$E2E_TMP/source.bin" "$E2E_TMP/copy.bin" || fail "the copy differs from its source"
quit_with_alt_a "$id"

# In the trace: the destination's bytes moved by copy_file_range, all before
# its sync.
grep -q "copy_file_range([0-9]*<$E2E_TMP/source.bin>.*[0-9]*<$E2E_TMP/copy.bin>" "$trace" ||
    fail "the copy did not use copy_file_range: $(head -20 "$trace")"
last_copy=$(grep -n "copy_file_range(.*<$E2E_TMP/copy.bin>" "$trace" | tail -n1 | cut -d: -f1)
sync_line=$(grep -n "fdatasync([0-9]*<$E2E_TMP/copy.bin>" "$trace" | head -n1 | cut -d: -f1)
[ "$last_copy" -lt "$sync_line" ] || fail "the destination was synced before its last bytes were copied"
echo "durable end-to-end: $(grep -c "copy_file_range(" "$trace") copy_file_range calls, then fdatasync; 'Fine' after it"

# A close in the middle of the copy: no partial destination is left.
rm -f "$E2E_TMP/copy.bin" "$trace"
start_copy
keys_to "$id" alt+F4
wait_exit 10
[ "$APP_STATUS" = 0 ] || fail "the program ended with status $APP_STATUS after the close"
[ ! -e "$E2E_TMP/copy.bin" ] || fail "a partial destination was left"
echo "durable end-to-end: ok"
