#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The whole job, kelpot against the ways a user could do it instead, on the same folders.
#
#   bench/job.sh [N ...]        (default: 1000 20000 100000)
#
# For each N, makes N archives (bench/job_make.py: seven in ten with a description of 5 to 10
# lines, two in ten without, one in ten with members in subfolders), then in every repeat
# (REPEATS, default 3, at least 3) runs each of these on a fresh copy of the folder, in an
# order that turns by one every repeat, so that none always goes first:
#   kelpot    headless (KELPOT_DISPLAY=none, "Y" on standard input: the whole job)
#   terminal  kelpot on an 80x25 pseudo-terminal read by a terminal emulator
#             (bench_job_driver, which answers Y and every pause as soon as it shows)
#   unzip     a shell loop of `unzip -p -C NAME.ZIP FILE_ID.DIZ > NAME.DIZ` that shows each
#             description (cat) and writes the placeholder and the log line when there is none
#   python    one Python process with zipfile for every archive (bench/job_peer.py)
#   c         one C process, central directory, zlib inflate, write: the job's real I/O and
#             nothing else, its lower bound (bench/job_peer.c)
# Every folder must come out identical to kelpot's. Prints, per N, the median over the repeats
# of each one's CPU time (user and system, its children included) and wall time per archive,
# the bytes it wrote per archive (its standard output; for `terminal` what reached the
# terminal), kelpot's CPU against each peer's, and the peak memory (peak_KiB: the largest
# resident size of the tool and every process it ran); for `terminal`, peak_by names the
# process that peaked, kelpot itself or `command` (the interpreter kelpot runs for DIR and
# for TYPE ... | MORE, the only other programs of the job); then the cost per added archive
# between each two sizes in a row. Figures only, no pass/fail.
#
# NAMES=letters gives the archives names of eight letters (BAAAAAAB.ZIP, ...); NAMES=long
# gives 3 in 100 archives long host names that DOS sees through aliases (the peers, which
# know no aliases, are left out then). TOOLS chooses which run (default: all five).
# BUILD names the build tree (default: build/, configured as a release build if absent);
# JOBS the parallel build jobs (default 2).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD:-$root/build}
sizes=("$@")
[ ${#sizes[@]} -gt 0 ] || sizes=(1000 20000 100000)
repeats=${REPEATS:-3}
[ "$repeats" -ge 3 ] || { echo "REPEATS must be at least 3"; exit 1; }
names=${NAMES:-digits}
if [ -n "${TOOLS:-}" ]; then
    read -r -a tools <<<"$TOOLS"
elif [ "$names" = long ]; then
    tools=(kelpot terminal)
else
    tools=(kelpot terminal unzip python c)
fi

pkg-config --exists vterm || { echo "needs libvterm-dev: scripts/install-deps.sh test"; exit 1; }
command -v unzip >/dev/null || { echo "needs Info-ZIP unzip: scripts/install-deps.sh test"; exit 1; }
command -v cc >/dev/null || { echo "needs a C compiler"; exit 1; }
[ -x /usr/bin/time ] || { echo "needs /usr/bin/time (Debian package time)"; exit 1; }
[ -f "$build/build.ninja" ] ||
    cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DKELPOT_TESTS=OFF >/dev/null
cmake --build "$build" -j "${JOBS:-2}" --target kelpot pkunzip command bench_job_driver >/dev/null

# An 8.3 folder name, so its DOS path stays put while other folders come and go in /tmp.
work=$(mktemp -d /tmp/JBXXXXXX)
trap 'rm -rf "$work"' EXIT
cc -O2 -o "$work/job_peer" "$root/bench/job_peer.c" -lz

unzip_loop() {
    local z base
    for z in *.ZIP; do
        base=${z%.ZIP}
        if unzip -p -C "$z" FILE_ID.DIZ >"$base.DIZ" 2>/dev/null && [ -s "$base.DIZ" ]; then
            cat "$base.DIZ"
        else
            printf '%s -Contains NO FILE_ID.DIZ\r\n' "$base" >"$base.DIZ"
            printf '%s.ZIP -Contains NO FILE_ID.DIZ!  ALSO check if ZIP is corrupt.\r\n' "$base" >>KELPOT.ERR
        fi
    done
}
export -f unzip_loop

median() { sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

# Runs one tool on a fresh copy of the source folder; appends "cpu wall bytes peak_kib"
# (and, for terminal, kelpot's own peak after it).
run_tool() {
    local tool=$1 n=$2 dir="$work/run" out="$work/out" t="$work/time"
    rm -rf "$dir"
    cp -a "$work/SRC" "$dir"
    case $tool in
        kelpot)
            (cd "$dir" && echo Y | KELPOT_DISPLAY=none /usr/bin/time -f '%U %S %e %M' -o "$t" \
                "$build/bin/kelpot" >"$out" 2>/dev/null) || true ;;
        terminal)
            # The driver's own figures: kelpot's and its programs' CPU, what the terminal got.
            local figures
            figures=$("$build/bench/bench_job_driver" "$dir")
            eval "$figures"
            echo "$job_cpu_s $wall_s $term_bytes $tree_peak_kib $kelpot_peak_kib" >>"$work/$tool.$n"
            ;;
        unzip)
            (cd "$dir" && /usr/bin/time -f '%U %S %e %M' -o "$t" bash -c unzip_loop >"$out") ;;
        python)
            /usr/bin/time -f '%U %S %e %M' -o "$t" python3 "$root/bench/job_peer.py" "$dir" >"$out" ;;
        c)
            (cd "$dir" && /usr/bin/time -f '%U %S %e %M' -o "$t" "$work/job_peer" *.ZIP >"$out") ;;
    esac
    if [ "$tool" != terminal ]; then
        read -r user sys wall peak < <(tail -n 1 "$t")
        echo "$(echo "$user + $sys" | bc -l) $wall $(stat -c %s "$out") $peak" >>"$work/$tool.$n"
    fi
    if [ -d "$work/REF" ]; then
        if ! diff -r "$work/REF" "$dir" >/dev/null; then
            echo "N=$n: $tool's folder differs from kelpot's:"
            diff -r "$work/REF" "$dir" | head -20
            exit 1
        fi
    elif [ "$tool" = kelpot ] || [ "$tool" = terminal ]; then
        mv "$dir" "$work/REF"
    fi
}

printf '%7s  %-8s  %14s  %14s  %14s  %11s  %9s  %-7s\n' N tool cpu_ms_per_zip wall_ms_per_zip \
    bytes_per_zip kelpot_cpu_x peak_KiB peak_by
declare -A cpu
for n in "${sizes[@]}"; do
    rm -rf "$work/SRC" "$work/REF"
    python3 "$root/bench/job_make.py" "$n" "$work/SRC" "$names"
    for ((r = 0; r < repeats; r++)); do
        for ((k = 0; k < ${#tools[@]}; k++)); do
            run_tool "${tools[(k + r) % ${#tools[@]}]}" "$n"
        done
    done
    for tool in "${tools[@]}"; do
        f="$work/$tool.$n"
        c=$(cut -d' ' -f1 "$f" | median)
        w=$(cut -d' ' -f2 "$f" | median)
        b=$(cut -d' ' -f3 "$f" | median)
        p=$(cut -d' ' -f4 "$f" | median)
        by=-
        if [ "$tool" = terminal ]; then
            own=$(cut -d' ' -f5 "$f" | median)
            by=$(awk -v own="$own" -v all="$p" 'BEGIN { print (own >= all) ? "kelpot" : "command" }')
        fi
        cpu[$tool.$n]=$c
        printf '%7d  %-8s  %14.4f  %14.4f  %14.0f  %11s  %9.0f  %-7s\n' "$n" "$tool" \
            "$(echo "1000 * $c / $n" | bc -l)" "$(echo "1000 * $w / $n" | bc -l)" \
            "$(echo "$b / $n" | bc -l)" \
            "$([ -n "${cpu[kelpot.$n]:-}" ] && echo "${cpu[kelpot.$n]} / $c" | bc -l | xargs printf '%.3f')" \
            "$p" "$by"
    done
done

# CPU per added archive between each two sizes in a row, in milliseconds.
if [ ${#sizes[@]} -gt 1 ]; then
    echo
    printf '%15s  %-8s  %16s\n' from_to tool cpu_ms_per_added
    for ((i = 1; i < ${#sizes[@]}; i++)); do
        dn=$((sizes[i] - sizes[i - 1]))
        [ "$dn" -gt 0 ] || continue
        for tool in "${tools[@]}"; do
            printf '%15s  %-8s  %16.4f\n' "${sizes[i - 1]}-${sizes[i]}" "$tool" \
                "$(echo "1000 * (${cpu[$tool.${sizes[i]}]} - ${cpu[$tool.${sizes[i - 1]}]}) / $dn" | bc -l)"
        done
    done
fi
