#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The interpreter's start-to-exit time for a line kelpot issues: command /C "del NOSUCH.X"
# in an empty folder. Target: median at most 0.5 ms. Figures only, no pass/fail.
#
#   bench/command.sh [runs]
#
# BUILD names a release build folder (default: build/, made with the release preset when
# missing). Also timed, for scale: the same line in a folder of 500 long-named files (every
# one needs an alias), and an empty static program, the floor of starting any process here.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD:-$root/build}
runs=${1:-2000}
[ -f "$build/build.ninja" ] || cmake --preset release -S "$root" >/dev/null
cmake --build "$build" --target bench_host command >/dev/null
bench="$build/bench/bench_host"
command="$build/libexec/kelpot/command"

work=$(mktemp -d /tmp/command-bench.XXXXXX)
trap 'rm -rf "$work"' EXIT
mkdir "$work/empty" "$work/full"
for i in $(seq 1 500); do : > "$work/full/Long archive name number $i.zip"; done

(cd "$work/empty" && "$bench" spawn "$runs" "$command" /C "del NOSUCH.X")
(cd "$work/full" && "$bench" spawn "$runs" "$command" /C "del NOSUCH.X")
if echo 'int main(void) { return 0; }' | cc -O2 -static -x c - -o "$work/floor" 2>/dev/null; then
  (cd "$work/empty" && "$bench" spawn "$runs" "$work/floor")
fi
echo "target: command /C \"del NOSUCH.X\" median <= 0.5 ms (empty folder)"
