#!/usr/bin/env bash
# Builds the fuzz targets with clang and runs each one in turn for a bounded
# time. Exits non-zero when a target finds a crash, a hang or a broken
# contract; the input that did it is left in <build>/artifacts/.
#   FARVELO_FUZZ_BUILD    build folder (default: build-fuzz at the root)
#   FARVELO_FUZZ_SECONDS  seconds per target (default: 10)
#   FARVELO_FUZZ_WORKERS  processes per target: a number, or "all" for one per
#                         core (default: 1); more than one runs libFuzzer's
#                         fork mode, which shares out the corpus as it grows
#   FARVELO_FUZZ_TARGETS  the targets to run, by name (default: every one in
#                         <build>/fuzzers.txt)
# The default run is the short one that the test command makes. A campaign
# of an hour per target over every core:
#   FARVELO_FUZZ_SECONDS=3600 FARVELO_FUZZ_WORKERS=all fuzz/run.sh
# What the targets find is kept: fuzz_<area> and fuzz_<area>_<kind> add to
# <build>/corpus/<area>/ and start from it, with the seeds in
# fuzz/corpus/<area>/ and <build>/seeds/<area>/ (read only). Each target's
# output goes to <build>/logs/<target>.log, and one line per target tells
# its executions, coverage (libFuzzer's cov and ft), corpus and outcome.
set -euo pipefail

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
root=$(dirname "$here")
build=${FARVELO_FUZZ_BUILD:-$root/build-fuzz}
seconds=${FARVELO_FUZZ_SECONDS:-10}
workers=${FARVELO_FUZZ_WORKERS:-1}
if [ "$workers" = all ]; then
  workers=$(nproc)
fi
case "$seconds$workers" in
  *[!0-9]*) echo "fuzz: FARVELO_FUZZ_SECONDS and FARVELO_FUZZ_WORKERS take whole numbers" >&2; exit 2 ;;
esac

if ! command -v clang++ >/dev/null 2>&1; then
  echo "fuzz: clang++ not found, nothing fuzzed (Debian packages clang, libclang-rt-dev)"
  exit 0
fi

cmake -S "$here" -B "$build" -DCMAKE_CXX_COMPILER=clang++ >/dev/null
cmake --build "$build" -j"$(nproc)"

targets=${FARVELO_FUZZ_TARGETS:-$(cat "$build/fuzzers.txt")}
for target in $targets; do
  if ! grep -qx "$target" "$build/fuzzers.txt"; then
    echo "fuzz: no target $target (see $build/fuzzers.txt)" >&2
    exit 2
  fi
done

# The last line of a log that gives the coverage, cut to its figures.
summary() {
  grep -E '^#[0-9]+:?[[:space:]].*cov: ' "$1" | tail -n 1 |
    sed -E 's/^#([0-9]+):?[[:space:]]+[A-Z]*[[:space:]]*cov: ([0-9]+) ft: ([0-9]+) corp: ([0-9]+).*/\1 executions, cov \2, ft \3, corpus \4/'
}

status=0
mkdir -p "$build/artifacts" "$build/logs"
for target in $targets; do
  name=${target#fuzz_}
  area=${name%%_*}
  # New inputs go to the first folder; the seed folders are only read.
  corpora=("$build/corpus/$area")
  mkdir -p "${corpora[0]}"
  for seeds in "$here/corpus/$area" "$build/seeds/$area"; do
    if [ -d "$seeds" ]; then corpora+=("$seeds"); fi
  done
  mode=()
  if [ "$workers" -gt 1 ]; then
    mode=(-fork="$workers")
  fi
  log="$build/logs/$target.log"
  echo "fuzz: $target for ${seconds}s on $workers worker(s)"
  outcome=clean
  if ! "$build/$target" "${mode[@]}" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
      -print_final_stats=1 -artifact_prefix="$build/artifacts/$target-" "${corpora[@]}" >"$log" 2>&1; then
    outcome="FAILED, see $log and $build/artifacts/"
    status=1
  fi
  echo "fuzz: $target: $(summary "$log"); $outcome"
done
exit $status
