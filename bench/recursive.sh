#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# What -r costs per archive: one run over FOLDERS folders of N archives each against one run
# over a single folder of FOLDERS x N, both unattended (-y, no display, standard input
# /dev/null), both on the same archives.
#
#   bench/recursive.sh [N] [FOLDERS]     (default: 1000 20)
#
# Prints both wall times and the cost per archive of each, and their ratio: a ratio near 1
# means a tree costs no more per archive than one big folder (each folder's run has its own
# start, list stage and closing stage, so a few milliseconds per folder are expected).
# Figures only, no pass/fail. BUILD names the build tree (default: build/, configured as a
# release build if absent); JOBS the parallel build jobs (default 2).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD:-$root/build}
n=${1:-1000}
folders=${2:-20}
[ -f "$build/build.ninja" ] ||
    cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DKELPOT_TESTS=OFF >/dev/null
cmake --build "$build" -j "${JOBS:-2}" --target kelpot pkunzip command >/dev/null
kelpot="$build/bin/kelpot"

# 8.3 folder names, so that DOS paths stay put while other folders come and go in /tmp.
work=$(mktemp -d /tmp/RBXXXXXX)
trap 'rm -rf "$work"' EXIT
python3 "$root/bench/job_make.py" "$n" "$work/SRC"
mkdir "$work/TREE" "$work/ONE"
for ((f = 1; f <= folders; f++)); do
    dir=$(printf '%s/TREE/F%03d' "$work" "$f")
    mkdir "$dir"
    for z in "$work"/SRC/*.ZIP; do
        name=$(basename "$z" .ZIP)
        cp "$z" "$dir/$name.ZIP"
        # The same archives once more under names of their own in the one big folder.
        cp "$z" "$work/ONE/$(printf 'F%02d' "$f")${name: -5}.ZIP"
    done
done

now() { date +%s.%N; }
unattended() { KELPOT_DISPLAY=none "$kelpot" -yq "$@" </dev/null >/dev/null 2>&1 || true; }

start=$(now)
unattended -r "$work/TREE"
tree_s=$(echo "$(now) - $start" | bc -l)
start=$(now)
unattended "$work/ONE"
one_s=$(echo "$(now) - $start" | bc -l)

total=$((n * folders))
diz_tree=$(find "$work/TREE" -name '*.DIZ' | wc -l)
diz_one=$(find "$work/ONE" -name '*.DIZ' | wc -l)
[ "$diz_tree" -eq "$total" ] && [ "$diz_one" -eq "$total" ] ||
    { echo "not every archive got its NAME.DIZ: tree $diz_tree, one folder $diz_one of $total"; exit 1; }
printf '%8s  %8s  %10s  %10s  %12s  %12s  %6s\n' archives folders tree_s one_s tree_ms_zip \
    one_ms_zip ratio
printf '%8d  %8d  %10.2f  %10.2f  %12.3f  %12.3f  %6.2f\n' "$total" "$folders" "$tree_s" \
    "$one_s" "$(echo "1000 * $tree_s / $total" | bc -l)" "$(echo "1000 * $one_s / $total" | bc -l)" \
    "$(echo "$tree_s / $one_s" | bc -l)"
