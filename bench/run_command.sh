#!/usr/bin/env bash
# run_command of a line that does nothing, from call to return, with the bundled interpreter
# on kelpot's pseudo-terminal and a headless display: the fixed cost of every command kelpot
# issues (three per archive). Target: median at most 1.0 ms. Figures only, no pass/fail.
#
#   bench/run_command.sh [runs]
#
# BUILD names a release build folder (default: build/, made with the release preset when
# missing). For comparison the same interpreter started bare with posix_spawn, without the
# pseudo-terminal and the display, is timed as well.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD:-$root/build}
runs=${1:-2000}
[ -f "$build/build.ninja" ] || cmake --preset release -S "$root" >/dev/null
cmake --build "$build" --target bench_host command >/dev/null

work=$(mktemp -d /tmp/run-command-bench.XXXXXX)
trap 'rm -rf "$work"' EXIT
cd "$work"
# No COMSPEC: run_command finds the bundled interpreter beside the driver, as kelpot does.
env -u COMSPEC "$build/bench/bench_host" run_command "$runs" "" </dev/null
"$build/bench/bench_host" spawn "$runs" "$build/libexec/kelpot/command" /C ""
echo "target: run_command median <= 1.0 ms"
