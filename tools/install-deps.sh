#!/usr/bin/env bash
# Installs the Debian packages that Farvelo needs for one purpose:
#
#   tools/install-deps.sh run      build the program and run it
#   tools/install-deps.sh package  the above, and build its Debian package
#   tools/install-deps.sh test     the above, and run the tests, the fuzzers
#                                  and the benchmarks
#
# When everything is present it only checks, and asks for no password. It
# installs as root directly, or through sudo; otherwise it says what to run
# as root. The names hold on Debian 12 and on Ubuntu 24.04. A package that
# another one in the list already brings is not listed.
set -euo pipefail

# Building and running: the compiler, CMake with pkg-config, Qt's widgets
# (qt6-base-dev brings the libraries and the platform plugins), the XCB
# headers the close requests are read with, the Wayland client library that
# asks a Wayland desktop what it offers before the toolkit starts (its
# runtime library follows from the link; libwayland-dev brings
# wayland-scanner, libwayland-bin) and the protocols' descriptions that
# wayland-scanner turns into client code at build time (xdg-output, the
# outputs' logical sizes), Qt's own Italian texts, zlib, and rsvg-convert,
# which renders the icon at build time.
run_packages=(
  build-essential
  cmake
  pkg-config
  qt6-base-dev
  libxcb1-dev
  libwayland-dev
  wayland-protocols
  qt6-translations-l10n
  zlib1g-dev
  librsvg2-bin
)

# The Debian package: cpack's dependency search reads the binary with file
# (dpkg-shlibdeps comes with build-essential).
package_packages=(
  file
)

# Tests, fuzzing and benchmarks: GoogleTest with GoogleMock (which brings
# libgtest-dev), Google Benchmark, libFuzzer (libclang-rt-dev brings the
# runtime of the system's clang, libclang-rt-14-dev on Debian 12), a private
# X server with a window manager and the tools that drive, close and
# photograph its windows, the peer expanders the results are compared with,
# and the checkers of the desktop files, the manual pages and the package
# (lintian brings dpkg-dev and file, appstream brings shared-mime-info); the
# desktop's reference tools that read the MIME database (xdg-mime, which
# reads it through mimetype from libfile-mimeinfo-perl, and gio); and a
# private D-Bus session with the accessibility bus and its Python client, to
# see the window as a screen reader does (python3-pyatspi brings
# at-spi2-core).
test_packages=(
  libgmock-dev
  libbenchmark-dev
  clang
  libclang-rt-dev
  xvfb
  xdotool
  x11-utils
  openbox
  wmctrl
  imagemagick
  fonts-dejavu-core
  mscompress
  7zip
  libmspack-dev
  desktop-file-utils
  appstream
  man-db
  lintian
  xdg-utils
  libfile-mimeinfo-perl
  libglib2.0-bin
  dbus-daemon
  python3-pyatspi
  # The durable copy: strace shows its kernel copy and final sync end to
  # end; btrfs and XFS images (loop-mounted as root) check a cloned copy.
  strace
  btrfs-progs
  xfsprogs
  # The Wayland desktops' own compositors, run headless with their XWayland
  # (GNOME's mutter, KDE's kwin_wayland, which brings xwayland), each in a
  # private D-Bus session (dbus-run-session, from dbus-daemon above); Qt's
  # Wayland platform; KDE's title bars (Breeze, without which kwin draws
  # none); and Python's D-Bus, which asks kwin for its windows and its
  # screenshots; xrdb (x11-xserver-utils) and xsettingsd, which tell the X
  # clients of mutter's XWayland (mutter's title bars too) the output's
  # scale (Xft.dpi, Gdk/WindowScalingFactor) as GNOME's settings daemon
  # does.
  mutter
  kwin-wayland
  kwin-style-breeze
  qt6-wayland
  python3-dbus
  x11-xserver-utils
  xsettingsd
  # The styles users pick, for the screenshots that check every glyph whole
  # in the fixed controls: GNOME's Adwaita and Adwaita-Dark for Qt 6 (KDE's
  # Breeze has no Qt 6 style in Debian 12; its test skips).
  adwaita-qt6
)

usage() {
  echo "usage: $0 run|package|test" >&2
  exit 2
}

[ $# -eq 1 ] || usage
case "$1" in
  run) packages=("${run_packages[@]}") ;;
  package) packages=("${run_packages[@]}" "${package_packages[@]}") ;;
  test) packages=("${run_packages[@]}" "${package_packages[@]}" "${test_packages[@]}") ;;
  *) usage ;;
esac

if ! command -v dpkg-query >/dev/null; then
  echo "This is not a Debian system; install the equivalents of: ${packages[*]}" >&2
  exit 1
fi

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done
if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

if [ "$(id -u)" -eq 0 ]; then
  as_root=(env)
elif command -v sudo >/dev/null; then
  as_root=(sudo)
else
  echo "Missing packages: ${missing[*]}" >&2
  echo "Run as root: apt-get update && apt-get install --no-install-recommends ${missing[*]}" >&2
  exit 1
fi
echo "Installing: ${missing[*]}"
"${as_root[@]}" DEBIAN_FRONTEND=noninteractive apt-get update -qq
"${as_root[@]}" DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}"
