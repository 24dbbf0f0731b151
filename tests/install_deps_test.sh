#!/usr/bin/env bash
# tools/install-deps.sh against stand-ins for dpkg-query, apt-get, sudo and
# id, on a PATH that holds nothing else: it does nothing (and calls no sudo)
# when every package is present; installs only what is missing, as root
# directly or through sudo, keeping DEBIAN_FRONTEND; says what to run as
# root when it cannot; a purpose's set holds the smaller purposes' sets.
set -euo pipefail
: "${FARVELO_SOURCE_DIR:?}"
script="$FARVELO_SOURCE_DIR/tools/install-deps.sh"
tmp=$(mktemp -d /tmp/farvelo-deps.XXXXXX)
trap 'rm -rf "$tmp"' EXIT
fail() {
    echo "FAIL: $*" >&2
    exit 1
}

bin="$tmp/bin"
mkdir "$bin"
for tool in bash env grep cat; do
    ln -s "$(command -v "$tool")" "$bin/$tool"
done
# Installed packages are the lines of $tmp/installed; every call of the
# stand-ins is logged to $tmp/log with the DEBIAN_FRONTEND it saw.
cat >"$bin/dpkg-query" <<'STUB'
#!/usr/bin/env bash
name=${!#}
grep -qx "$name" "$STUB_DIR/installed" && echo 'install ok installed' || exit 1
STUB
cat >"$bin/apt-get" <<'STUB'
#!/usr/bin/env bash
echo "apt-get [$DEBIAN_FRONTEND] $*" >>"$STUB_DIR/log"
STUB
cat >"$bin/id" <<'STUB'
#!/usr/bin/env bash
echo "$STUB_UID"
STUB
# sudo, as it runs a command: with a fresh environment, and the variables
# given before the command.
cat >"$tmp/sudo" <<'STUB'
#!/usr/bin/env bash
echo "sudo $*" >>"$STUB_DIR/log"
exec env -i PATH="$PATH" STUB_DIR="$STUB_DIR" "$@"
STUB
chmod +x "$bin"/* "$tmp/sudo"

# The packages the script names for a purpose, from its own arrays.
names_for() {
    bash -c "source <(sed -n '/^run_packages=(/,/^usage()/p' '$script' | sed '/^usage()/d'); \
             case $1 in run) a=(\"\${run_packages[@]}\");; package) a=(\"\${run_packages[@]}\" \"\${package_packages[@]}\");; \
             test) a=(\"\${run_packages[@]}\" \"\${package_packages[@]}\" \"\${test_packages[@]}\");; esac; printf '%s\n' \"\${a[@]}\""
}

# run_script <uid> <with sudo: yes|no> <purpose>: sets STATUS, OUT, LOG.
run_script() {
    rm -f "$tmp/log" "$bin/sudo"
    touch "$tmp/log"
    [ "$2" = yes ] && ln -s "$tmp/sudo" "$bin/sudo"
    STATUS=0
    OUT=$(env -i PATH="$bin" STUB_DIR="$tmp" STUB_UID="$1" bash "$script" ${3:+"$3"} 2>&1) || STATUS=$?
    LOG=$(cat "$tmp/log")
}

names_for test >"$tmp/all"
names_for run >"$tmp/run"
[ -s "$tmp/run" ] && grep -qx qt6-base-dev "$tmp/run" || fail "the run set was not read from the script"
grep -qx lintian "$tmp/run" && fail "the run set holds a test tool"

# Everything present: nothing runs, as root or not, with or without sudo.
cp "$tmp/all" "$tmp/installed"
for who in "0 no" "1000 yes" "1000 no"; do
    read -r uid sudo <<<"$who"
    run_script "$uid" "$sudo" test
    [ "$STATUS" = 0 ] && [ -z "$LOG" ] && [ -z "$OUT" ] || fail "all present, uid $uid, sudo $sudo: status $STATUS, ran: $LOG $OUT"
done

# The run set alone present: run does nothing, test installs the rest only.
cp "$tmp/run" "$tmp/installed"
run_script 1000 yes run
[ "$STATUS" = 0 ] && [ -z "$LOG" ] || fail "run with its set present ran: $LOG"
run_script 0 no test
[ "$STATUS" = 0 ] || fail "test as root: status $STATUS: $OUT"
grep -q '^sudo' <<<"$LOG" && fail "root used sudo: $LOG"
grep -qx 'apt-get \[noninteractive\] update -qq' <<<"$LOG" || fail "as root, no update: $LOG"
install_line=$(grep 'apt-get \[noninteractive\] install' <<<"$LOG") || fail "as root, no install: $LOG"
grep -q ' lintian' <<<"$install_line" || fail "lintian not installed: $install_line"
grep -q ' qt6-base-dev' <<<"$install_line" && fail "a present package installed again: $install_line"

# A user with sudo: through sudo, and apt-get still sees DEBIAN_FRONTEND.
grep -v '^lintian$' "$tmp/all" >"$tmp/installed"
run_script 1000 yes test
[ "$STATUS" = 0 ] || fail "with sudo: status $STATUS: $OUT"
[ "$(grep -c '^sudo ' <<<"$LOG")" = 2 ] || fail "with sudo, not through sudo: $LOG"
grep -q 'apt-get \[noninteractive\] install -y -qq --no-install-recommends lintian$' <<<"$LOG" ||
    fail "with sudo, DEBIAN_FRONTEND lost or the wrong packages: $LOG"

# A user without sudo: told what to run as root; nothing is run.
run_script 1000 no test
[ "$STATUS" = 1 ] && [ -z "$LOG" ] || fail "without sudo: status $STATUS, ran: $LOG"
grep -q 'as root: apt-get update && apt-get install --no-install-recommends lintian' <<<"$OUT" ||
    fail "without sudo, no word of what to run: $OUT"

# No purpose, or an unknown one: the usage, status 2.
for args in "" "everything"; do
    run_script 0 no "$args"
    [ "$STATUS" = 2 ] && grep -q 'usage' <<<"$OUT" || fail "purpose '$args': status $STATUS: $OUT"
done
echo "install-deps: ok"
