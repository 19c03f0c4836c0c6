#!/usr/bin/env bash
# The whole job against the plainest way to do it by hand.
#
#   bench/job.sh [N ...]        (default: 1000 5000 10000 20000)
#
# For each N, makes N archives (nine in ten with an eight-line FILE_ID.DIZ, one in ten
# without) and two identical copies of the folder. In one, kelpot runs the whole job on a
# pseudo-terminal (bench_job_driver answers Y and ends each wait with a key as soon as its
# text shows). In the other, a shell loop over Info-ZIP unzip does the same work: extract
# FILE_ID.DIZ, show it (to /dev/null), store it as NAME.DIZ, or write the placeholder and
# the log line when it is missing. The two folders must come out identical. Prints both wall
# times, their ratio and kelpot's peak memory, then for each two sizes in a row the cost per
# added archive (the slope between them) of both, and the ratio of the slopes: what a bigger
# collection costs, without the fixed part (kelpot's list stage and waits). Figures only, no
# pass/fail.
#
# NAMES=letters gives the archives names of eight letters (BAAAAAAB.ZIP, ...) instead of
# J00001.ZIP and on: the costliest to prove absent without regard to case.
# BUILD names the build tree (default: build/, configured as a release build if absent);
# JOBS the parallel build jobs (default 2).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD:-$root/build}
sizes=("$@")
[ ${#sizes[@]} -gt 0 ] || sizes=(1000 5000 10000 20000)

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
declare -a kelpot_times unzip_times kelpot_cpus
for n in "${sizes[@]}"; do
    rm -rf "$work"/*
    python3 "$root/bench/job_make.py" "$n" "$work/SRC" "${NAMES:-digits}"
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
    eval "$figures"  # wall_s kelpot_peak_kib tree_peak_kib job_cpu_s kelpot_cpu_s ...
    unzip_s=$(echo "$end - $start" | bc -l)
    ratio=$(echo "$wall_s / $unzip_s" | bc -l)
    printf '%6d  %10.2f  %10.2f  %6.2f  %15d  %15d\n' "$n" "$wall_s" "$unzip_s" "$ratio" \
        "$kelpot_peak_kib" "$tree_peak_kib"
    kelpot_times+=("$wall_s")
    unzip_times+=("$unzip_s")
    kelpot_cpus+=("$kelpot_cpu_s")
done

# Cost per added archive between each two sizes in a row, in milliseconds.
if [ ${#sizes[@]} -gt 1 ]; then
    echo
    # kelpot_own_cpu: kelpot's own CPU time per added archive (the built-ins it runs
    # itself included, the programs it starts not).
    printf '%13s  %17s  %16s  %11s  %14s\n' from_to kelpot_ms_per_zip unzip_ms_per_zip slope_ratio \
        kelpot_own_cpu
    for ((i = 1; i < ${#sizes[@]}; i++)); do
        dn=$((sizes[i] - sizes[i - 1]))
        [ "$dn" -gt 0 ] || continue
        ks=$(echo "1000 * (${kelpot_times[i]} - ${kelpot_times[i - 1]}) / $dn" | bc -l)
        us=$(echo "1000 * (${unzip_times[i]} - ${unzip_times[i - 1]}) / $dn" | bc -l)
        kc=$(echo "1000 * (${kelpot_cpus[i]} - ${kelpot_cpus[i - 1]}) / $dn" | bc -l)
        printf '%13s  %17.3f  %16.3f  %11.2f  %14.3f\n' "${sizes[i - 1]}-${sizes[i]}" "$ks" "$us" \
            "$(echo "$ks / $us" | bc -l)" "$kc"
    done
fi
