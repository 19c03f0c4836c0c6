#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The cost of presenting a frame on the terminal: builds the driver (release) and prints
# CPU time and bytes per frame for whole-screen, one-cell and unchanged text screens, the
# graphics screen in cells, the graphics screen as sixel and kitty images (the whole dialog
# frame and each step of the growing box), and the time the start-up queries take.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD:-$root/build}
[ -f "$build/build.ninja" ] || cmake --preset release -S "$root" >/dev/null
cmake --build "$build" --target bench_present >/dev/null
"$build/bench/bench_present"
