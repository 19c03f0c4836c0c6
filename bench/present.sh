#!/usr/bin/env bash
# The cost of presenting a frame on the terminal: builds the driver (release) and prints
# CPU time and bytes per frame for whole-screen, one-cell and unchanged text screens and a
# graphics screen.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD:-$root/build}
[ -f "$build/build.ninja" ] || cmake --preset release -S "$root" >/dev/null
cmake --build "$build" --target bench_present >/dev/null
"$build/bench/bench_present"
