#!/usr/bin/env bash
# Installs what is missing, builds Farvelo and runs the whole test suite:
# unit and widget tests on Qt's offscreen platform, end-to-end tests of the
# real program under Xvfb, the installed tree and the Debian package, and a
# short run of each fuzz target.
set -euo pipefail
cd "$(dirname "$0")/.."
tools/install-deps.sh test
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo -DFARVELO_BUILD_TESTS=ON -DFARVELO_BUILD_BENCH=ON
cmake --build build -j "$(nproc)"
ctest --test-dir build --output-on-failure -j "$(nproc)"
if [ -x fuzz/run.sh ]; then
  fuzz/run.sh
fi
