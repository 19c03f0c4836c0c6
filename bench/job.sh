#!/usr/bin/env bash
# The whole job against the plainest way to do it by hand.
#
#   bench/job.sh [N ...]        (default: 100 1000 5000)
#
# For each N, makes N archives (nine in ten with an eight-line FILE_ID.DIZ, one in ten
# without) and two identical copies of the folder. In one, kelpot runs the whole job on a
# pseudo-terminal (bench_job_driver answers Y and ends each wait with a key as soon as its
# text shows). In the other, a shell loop over Info-ZIP unzip does the same work: extract
# FILE_ID.DIZ, show it (to /dev/null), store it as NAME.DIZ, or write the placeholder and
# the log line when it is missing. The two folders must come out identical. Prints both wall
# times, their ratio and kelpot's peak memory. Figures only, no pass/fail.
#
# BUILD names the build tree (default: build/, configured as a release build if absent);
# JOBS the parallel build jobs (default 2).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD:-$root/build}
sizes=("$@")
[ ${#sizes[@]} -gt 0 ] || sizes=(100 1000 5000)

pkg-config --exists vterm || { echo "needs libvterm-dev: scripts/install-deps.sh test"; exit 1; }
command -v unzip >/dev/null || { echo "needs Info-ZIP unzip: scripts/install-deps.sh test"; exit 1; }
[ -f "$build/build.ninja" ] ||
    cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DKELPOT_TESTS=OFF >/dev/null
cmake --build "$build" -j "${JOBS:-2}" --target kelpot pkunzip command bench_job_driver >/dev/null

# An 8.3 folder name, so its DOS path stays put while other folders come and go in /tmp.
work=$(mktemp -d /tmp/JBXXXXXX)
trap 'rm -rf "$work"' EXIT

unzip_loop() {
    local z base
    for z in *.ZIP; do
        base=${z%.ZIP}
        if unzip -qq -o -j -C "$z" FILE_ID.DIZ 2>/dev/null && [ -f FILE_ID.DIZ ]; then
            cat FILE_ID.DIZ >/dev/null
            mv FILE_ID.DIZ "$base.DIZ"
        else
            rm -f FILE_ID.DIZ
            printf '%s -Contains NO FILE_ID.DIZ\r\n' "$base" >"$base.DIZ"
            printf '%s.ZIP -Contains NO FILE_ID.DIZ!  ALSO check if ZIP is corrupt.\r\n' "$base" >>KELPOT.ERR
        fi
    done
}

now() { date +%s.%N; }

printf '%6s  %10s  %10s  %6s  %15s  %15s\n' N kelpot_s unzip_s ratio kelpot_peak_KiB tree_peak_KiB
for n in "${sizes[@]}"; do
    rm -rf "$work"/*
    python3 "$root/bench/job_make.py" "$n" "$work/SRC"
    cp -a "$work/SRC" "$work/K"
    cp -a "$work/SRC" "$work/U"

    figures=$("$build/bench/bench_job_driver" "$work/K")
    start=$(now)
    (cd "$work/U" && unzip_loop)
    end=$(now)

    if ! diff -r "$work/K" "$work/U" >/dev/null; then
        echo "N=$n: kelpot's folder differs from the unzip loop's:"
        diff -r "$work/K" "$work/U" | head -20
        exit 1
    fi
    eval "$figures"  # wall_s kelpot_peak_kib tree_peak_kib diz err_lines
    unzip_s=$(echo "$end - $start" | bc -l)
    ratio=$(echo "$wall_s / $unzip_s" | bc -l)
    printf '%6d  %10.2f  %10.2f  %6.2f  %15d  %15d\n' "$n" "$wall_s" "$unzip_s" "$ratio" \
        "$kelpot_peak_kib" "$tree_peak_kib"
done
