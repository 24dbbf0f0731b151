#!/usr/bin/env bash
# The program on KDE's compositor (kwin_wayland, virtual output) with its
# XWayland.
source "$(dirname "$0")/compositor.sh"
run_cases kwin
