#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The interpreter's DIR over a large folder, as kelpot runs it at the start of a job:
# command /C "DIR *.ZIP > TARNEL.SEQ". Prints, per N, the medians over REPEATS runs (default
# 5) of its peak resident size and its CPU time, in a folder of N empty files named
# J00001.ZIP, ... and in one where 3 in 100 of them have long host names (aliases). Figures
# only, no pass/fail.
#
#   bench/dir_memory.sh [N ...]        (default: 1000 20000 100000)
#
# BUILD names a release build folder (default: build/, made with the release preset when
# missing). The folders are made under TMPDIR (default /tmp).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD:-$root/build}
sizes=("$@")
[ ${#sizes[@]} -gt 0 ] || sizes=(1000 20000 100000)
repeats=${REPEATS:-5}
[ -x /usr/bin/time ] || { echo "needs /usr/bin/time (Debian package time)"; exit 1; }
[ -f "$build/build.ninja" ] || cmake --preset release -S "$root" >/dev/null
cmake --build "$build" --target command >/dev/null
command="$build/libexec/kelpot/command"

work=$(mktemp -d "${TMPDIR:-/tmp}/dir-memory.XXXXXX")
trap 'rm -rf "$work"' EXIT

median() { sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

# Makes N files in the folder; with long, every 33rd a long host name.
make_folder() {
    local dir=$1 n=$2 names=$3
    mkdir -p "$dir"
    python3 - "$dir" "$n" "$names" <<'EOF'
import os, sys
folder, count, names = sys.argv[1], int(sys.argv[2]), sys.argv[3]
for i in range(1, count + 1):
    name = f"Archive {i:05d} of the set.zip" if names == "long" and i % 33 == 0 else f"J{i:05d}.ZIP"
    open(os.path.join(folder, name), "wb").close()
EOF
}

printf '%7s  %-7s  %9s  %9s\n' N names peak_KiB cpu_ms
for n in "${sizes[@]}"; do
    for names in digits long; do
        dir="$work/$names.$n"
        make_folder "$dir" "$n" "$names"
        : >"$work/peaks"
        : >"$work/cpus"
        for ((r = 0; r < repeats; r++)); do
            (cd "$dir" && /usr/bin/time -f '%M %U %S' -o "$work/t" "$command" /C 'DIR *.ZIP > TARNEL.SEQ')
            read -r peak user sys <"$work/t"
            echo "$peak" >>"$work/peaks"
            echo "1000 * ($user + $sys)" | bc -l >>"$work/cpus"
        done
        printf '%7d  %-7s  %9.0f  %9.0f\n' "$n" "$names" "$(median <"$work/peaks")" \
            "$(median <"$work/cpus")"
        rm -rf "$dir"
    done
done
