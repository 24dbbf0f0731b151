#!/usr/bin/env bash
# Builds Farvelo's Debian package from this tree: installs what building it
# needs, builds a release in build-deb/ with Debian's hardening flags, and
# makes build-deb/farvelo_<version>_<arch>.deb with cpack.
set -euo pipefail
cd "$(dirname "$0")/.."
tools/install-deps.sh package
export DEB_BUILD_MAINT_OPTIONS=hardening=+all
CXXFLAGS="$(dpkg-buildflags --get CXXFLAGS) $(dpkg-buildflags --get CPPFLAGS)"
LDFLAGS="$(dpkg-buildflags --get LDFLAGS)"
export CXXFLAGS LDFLAGS
cmake -S . -B build-deb -DCMAKE_BUILD_TYPE=Release -DFARVELO_BUILD_TESTS=OFF -DFARVELO_BUILD_BENCH=OFF
cmake --build build-deb -j "$(nproc)"
(cd build-deb && cpack -G DEB)
ls build-deb/*.deb
