#!/usr/bin/env bash
# Installs what building and running need, builds Farvelo (without the tests
# and benchmarks, whose tools it does not install) and opens its window.
set -euo pipefail
cd "$(dirname "$0")/.."
tools/install-deps.sh run
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo -DFARVELO_BUILD_TESTS=OFF -DFARVELO_BUILD_BENCH=OFF
cmake --build build -j "$(nproc)"
exec build/farvelo "$@"
