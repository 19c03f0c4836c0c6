#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# pkunzip run once per archive by a user's own loop, and what its start costs. Figures only,
# no pass/fail.
#
#   bench/pkunzip_loop.sh [N ...]        (default: 100 1000 20000)
#
# For each N, makes N archives (bench/job_make.py) and runs `pkunzip -e -o NAME.ZIP
# FILE_ID.DIZ` over the first RUNS of those holding a FILE_ID.DIZ (default 300), as
#   for f in *.ZIP; do pkunzip -e -o "$f" FILE_ID.DIZ; ...; done
# would, in two copies of the folder, run by run in turn (so that both see the same load):
#   moved   the description is renamed NAME.DIZ after each run, so every run finds no
#           FILE_ID.DIZ and proves that no case twin of it is there before it writes one;
#   kept    the same, but FILE_ID.DIZ is then made again as a hard link of NAME.DIZ, so
#           every run finds it at once and replaces it (a link, so that no file's blocks
#           are freed by the replacing, which the moved loop does not do either).
# The loops run twice, on the folders just made ("first") and once more ("again"). The
# difference between the two is what the proof of the twins costs a run. Prints the median
# CPU time (user and system) of a pkunzip process in each, and the system calls that look at
# the folder a run makes in each (strace -f -c of loops of their own, divided by the runs).
#
# Then the start of a static program on this machine: pkunzip -h (its usage), an empty main
# linked statically with the C library, and a static program without it (_start calling exit
# directly), run in turn START_RUNS times each (default 2000): median CPU of a process.
#
# BUILD names a release build folder (default: build/). The folders are made under TMPDIR
# (default /tmp): the figures are those of its file system.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD:-$root/build}
pkunzip=$build/bin/pkunzip
sizes=("$@")
[ ${#sizes[@]} -gt 0 ] || sizes=(100 1000 20000)
runs=${RUNS:-300}
start_runs=${START_RUNS:-2000}
[ -x "$pkunzip" ] || { echo "no $pkunzip: build it first (cmake --preset release && cmake --build --preset release)"; exit 1; }
command -v cc >/dev/null || { echo "needs a C compiler"; exit 1; }
command -v strace >/dev/null || { echo "needs strace"; exit 1; }
command -v unzip >/dev/null || { echo "needs Info-ZIP unzip (to list the archives)"; exit 1; }

work=$(mktemp -d "${TMPDIR:-/tmp}/pkloop.XXXXXX")
trap 'rm -rf "$work"' EXIT

# The loop: runs each of a set of commands in turn, each in its own folder, RUNS times or once
# per archive, standard output and error to /dev/null, and takes each child's CPU from wait4.
#   loop RUNS DIR:MODE:PROGRAM[:ARG]... [-- ARCHIVE...]
# MODE "moved" runs PROGRAM -e -o ARCHIVE FILE_ID.DIZ and renames FILE_ID.DIZ to NAME.DIZ
# after it (not counted), "kept" then links NAME.DIZ as FILE_ID.DIZ again, "plain" runs
# PROGRAM [ARG]. Prints the runs, then for each command the median CPU of a run in microseconds and
# how many runs failed.
cat >"$work/loop.c" <<'EOF'
#include <fcntl.h>
#include <spawn.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
extern char** environ;
static int cmp(const void* a, const void* b) {
    double x = *(const double*)a, y = *(const double*)b;
    return x < y ? -1 : x > y;
}
struct set { char* dir; char* mode; char* prog; char* arg; };
int main(int argc, char** argv) {
    int n = atoi(argv[1]);
    int sets = 0;
    while (2 + sets < argc && strcmp(argv[2 + sets], "--") != 0) sets++;
    char** zips = argv + 3 + sets;
    int archives = argc > 2 + sets ? argc - (3 + sets) : 0;
    struct set* set = calloc((size_t)sets, sizeof *set);
    for (int s = 0; s < sets; ++s) {
        set[s].dir = strtok(argv[2 + s], ":");
        set[s].mode = strtok(NULL, ":");
        set[s].prog = strtok(NULL, ":");
        set[s].arg = strtok(NULL, ":");
        if (strcmp(set[s].mode, "plain") != 0 && archives < n) n = archives;
    }
    double* cpu = malloc(sizeof(double) * (size_t)(n * sets));
    int* failed = calloc((size_t)sets, sizeof(int));
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
    for (int i = 0; i < n; ++i) {
        for (int s = 0; s < sets; ++s) {
            if (chdir(set[s].dir) != 0) { perror(set[s].dir); return 1; }
            const int plain = strcmp(set[s].mode, "plain") == 0;
            char* args[6] = {set[s].prog, set[s].arg, NULL};
            if (!plain) {
                args[1] = "-e";
                args[2] = "-o";
                args[3] = zips[i];
                args[4] = "FILE_ID.DIZ";
            }
            pid_t pid;
            if (posix_spawn(&pid, set[s].prog, &fa, NULL, args, environ) != 0) {
                perror(set[s].prog);
                return 1;
            }
            int st;
            struct rusage ru;
            wait4(pid, &st, 0, &ru);
            if (!WIFEXITED(st) || WEXITSTATUS(st) > 1) failed[s]++;
            cpu[s * n + i] = ru.ru_utime.tv_sec * 1e6 + ru.ru_utime.tv_usec +
                             ru.ru_stime.tv_sec * 1e6 + ru.ru_stime.tv_usec;
            if (!plain) {
                char to[4096];
                snprintf(to, sizeof to, "%s", zips[i]);
                char* dot = strrchr(to, '.');
                if (dot) strcpy(dot, ".DIZ");
                rename("FILE_ID.DIZ", to);
                if (strcmp(set[s].mode, "kept") == 0) link(to, "FILE_ID.DIZ");
            }
        }
    }
    printf("%d", n);
    for (int s = 0; s < sets; ++s) {
        qsort(cpu + s * n, (size_t)n, sizeof(double), cmp);
        printf(" %.1f %d", cpu[s * n + n / 2], failed[s]);
    }
    printf("\n");
    return 0;
}
EOF
cc -O2 -o "$work/loop" "$work/loop.c"

# The calls of a run that look at the folder, and all of them: "name:count" per run. (The
# total counts the spawning too: posix_spawn's child resets every signal, about 130 calls.)
calls_per_run() {  # n, strace -c output
    awk -v n="$1" '$NF ~ /^[a-z_0-9]+$/ && $4 ~ /^[0-9]+$/ {
        c[$NF] += $4 } END { for (k in c) printf "%s:%.1f\n", k, c[k] / n }' "$2" |
        grep -E '^(newfstatat|getdents64|openat2|fstatfs|total):' | sort | tr '\n' ' '
}

printf '%6s  %-6s  %-6s  %8s  %s\n' N pass loop cpu_us "calls per run (strace -f -c)"
for n in "${sizes[@]}"; do
    src="$work/SRC$n"
    python3 "$root/bench/job_make.py" "$n" "$src"
    # Only archives that hold a FILE_ID.DIZ at their top: those where a run places one.
    mapfile -t zips < <(cd "$src" && for z in *.ZIP; do
        unzip -Z1 "$z" 2>/dev/null | grep -qx FILE_ID.DIZ && echo "$z"; done | head -n "$runs")
    for loop in moved kept; do cp -a "$src" "$work/$loop"; done
    for pass in first again; do
        # The calls, from copies of the folders in the same state, traced apart.
        for loop in moved kept; do
            rm -rf "$work/T$loop" && cp -a "$work/$loop" "$work/T$loop"
            strace -f -c -o "$work/strace.$loop" "$work/loop" "$runs" \
                "$work/T$loop:$loop:$pkunzip" -- "${zips[@]}" >/dev/null
        done
        read -r done_runs m_cpu m_failed k_cpu k_failed < <("$work/loop" "$runs" \
            "$work/moved:moved:$pkunzip" "$work/kept:kept:$pkunzip" -- "${zips[@]}")
        for loop in moved kept; do
            if [ $loop = moved ]; then cpu=$m_cpu failed=$m_failed; else cpu=$k_cpu failed=$k_failed; fi
            printf '%6d  %-6s  %-6s  %8.1f  %s%s\n' "$n" "$pass" "$loop" "$cpu" \
                "$(calls_per_run "$done_runs" "$work/strace.$loop")" \
                "$([ "$failed" = 0 ] || echo "  $failed runs FAILED")"
        done
    done
    rm -rf "$src" "$work/moved" "$work/kept" "$work/Tmoved" "$work/Tkept"
done

# The start of a static program.
printf 'int main(void) { return 0; }\n' >"$work/empty.c"
cc -O2 -static -o "$work/empty" "$work/empty.c"
cat >"$work/bare.c" <<'EOF'
void _start(void) {
    __asm__ volatile("mov $60, %eax\n xor %edi, %edi\n syscall");
}
EOF
cc -O2 -static -nostdlib -o "$work/bare" "$work/bare.c"
read -r _ p_cpu _ e_cpu _ b_cpu _ < <("$work/loop" "$start_runs" "$work:plain:$pkunzip:-h" \
    "$work:plain:$work/empty" "$work:plain:$work/bare")
echo
printf '%-46s  %8s\n' "start of a static program, in turn" cpu_us
printf '%-46s  %8.1f\n' "pkunzip -h" "$p_cpu" "empty main, static C library" "$e_cpu" \
    "no C library (_start calls exit)" "$b_cpu"
