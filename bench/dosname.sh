#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The cost of looking up a name that is not on disk in capitals (proving a name absent, or
# finding its case twin), by reading the whole folder (the old way), by asking for the case
# variants, and by the automatic choice between them, in folders of N archives. Figures
# only, no pass/fail.
#
#   bench/dosname.sh [N ...]        (default: 1000 5000 20000)
#
# BUILD names a release build folder (default: build/, made with the release preset when
# missing). The folders are made under TMPDIR (default /tmp): the figures are those of its
# file system.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD:-$root/build}
sizes=("$@")
[ ${#sizes[@]} -gt 0 ] || sizes=(1000 5000 20000)
[ -f "$build/build.ninja" ] || cmake --preset release -S "$root" >/dev/null
cmake --build "$build" --target bench_dosname >/dev/null

work=$(mktemp -d "${TMPDIR:-/tmp}/dosname-bench.XXXXXX")
trap 'rm -rf "$work"' EXIT
echo "# file system of $work: $(stat -f -c %T "$work")"
for n in "${sizes[@]}"; do
    "$build/bench/bench_dosname" "$work/F$n" "$n"
done
