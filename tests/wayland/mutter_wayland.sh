#!/usr/bin/env bash
# The program on GNOME's compositor (mutter, headless) with its XWayland.
source "$(dirname "$0")/compositor.sh"
run_cases mutter
