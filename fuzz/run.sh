#!/usr/bin/env bash
# Builds the fuzz targets with clang and runs each one for a bounded time.
# Exits non-zero when a target finds a crash, a hang or a broken contract;
# the input that did it is left in <build>/artifacts/.
#   FARVELO_FUZZ_BUILD    build folder (default: build-fuzz at the root)
#   FARVELO_FUZZ_SECONDS  seconds per target (default: 20)
set -euo pipefail

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
root=$(dirname "$here")
build=${FARVELO_FUZZ_BUILD:-$root/build-fuzz}
seconds=${FARVELO_FUZZ_SECONDS:-20}

if ! command -v clang++ >/dev/null 2>&1; then
  echo "fuzz: clang++ not found, nothing fuzzed (Debian packages clang, libclang-rt-dev)"
  exit 0
fi

cmake -S "$here" -B "$build" -DCMAKE_CXX_COMPILER=clang++ >/dev/null
cmake --build "$build" -j"$(nproc)"

status=0
mkdir -p "$build/artifacts"
while read -r target; do
  [ -n "$target" ] || continue
  area=${target#fuzz_}
  # New inputs go to the first folder; the seed folders are only read.
  corpora=("$build/corpus/$area")
  mkdir -p "${corpora[0]}"
  for seeds in "$here/corpus/$area" "$build/seeds/$area"; do
    if [ -d "$seeds" ]; then corpora+=("$seeds"); fi
  done
  echo "fuzz: $target for ${seconds}s"
  if ! "$build/$target" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -print_final_stats=1 \
      -artifact_prefix="$build/artifacts/$target-" "${corpora[@]}"; then
    echo "fuzz: $target failed; see $build/artifacts/"
    status=1
  fi
done < "$build/fuzzers.txt"
exit $status
