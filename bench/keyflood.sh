#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# What a flood of keys costs a job: the whole job on a pseudo-terminal (bench_job_driver) over
# N archives, once as usual and once with FLOOD bytes of keys pasted as the extraction begins,
# each three times in turn; prints the median wall times and their ratio. Figures only.
#
#   bench/keyflood.sh [N] [FLOOD]      (default: 2000 archives, 1048576 keys)
#
# BUILD names the build tree (default: build/, configured as a release build if absent);
# JOBS the parallel build jobs (default 2).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD:-$root/build}
n=${1:-2000}
flood=${2:-1048576}

pkg-config --exists vterm || { echo "needs libvterm-dev: scripts/install-deps.sh test"; exit 1; }
[ -f "$build/build.ninja" ] ||
    cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DKELPOT_TESTS=OFF >/dev/null
cmake --build "$build" -j "${JOBS:-2}" --target kelpot pkunzip command bench_job_driver >/dev/null

work=$(mktemp -d /tmp/KFXXXXXX)
trap 'rm -rf "$work"' EXIT
python3 "$root/bench/job_make.py" "$n" "$work/SRC" digits

wall() {  # FLOOD_BYTES
    rm -rf "$work/K"
    cp -a "$work/SRC" "$work/K"
    local line
    if [ "$1" = 0 ]; then
        line=$(env -u BENCH_FLOOD_BYTES "$build/bench/bench_job_driver" "$work/K")
    else
        line=$(BENCH_FLOOD_BYTES=$1 "$build/bench/bench_job_driver" "$work/K")
    fi
    sed -n 's/.*wall_s=\([0-9.]*\).*/\1/p' <<<"$line"
}
median() { printf '%s\n' "$@" | sort -g | sed -n 2p; }

plain=() flooded=()
for _ in 1 2 3; do
    plain+=("$(wall 0)")
    flooded+=("$(wall "$flood")")
done
p=$(median "${plain[@]}") f=$(median "${flooded[@]}")
printf '%d archives: %s s as usual, %s s with %d keys pasted (%.3f)\n' "$n" "$p" "$f" "$flood" \
    "$(echo "$f / $p" | bc -l)"
