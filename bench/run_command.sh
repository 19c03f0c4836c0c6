#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# run_command from call to return with the bundled interpreter and a headless display, for
# the three ways a line is run: an empty line (the interpreter started as a child on
# kelpot's pseudo-terminal: the fixed cost of a line only the interpreter can run), a
# built-in that needs no console (run on the interpreter's code inside kelpot, as TYPE and
# REN of every archive are), and a lone program with a redirection (started by kelpot
# itself, as PKUNZIP is: here /bin/true). Figures only, no pass/fail.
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
env -u COMSPEC "$build/bench/bench_host" run_command "$runs" "del NOSUCH.X" </dev/null
env -u COMSPEC PATH=/usr/bin:/bin "$build/bench/bench_host" run_command "$runs" "true > NUL" </dev/null
"$build/bench/bench_host" spawn "$runs" "$build/libexec/kelpot/command" /C ""
