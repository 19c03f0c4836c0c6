#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# pkunzip start-to-exit time and peak memory.
#
#   bench/pkunzip.sh [runs]
#
# Makes a small deflated archive holding FILE_ID.DIZ and times whole processes of
#   pkunzip -e -o x.zip FILE_ID.DIZ       (what kelpot runs once per archive)
#   unzip -o -j -C x.zip FILE_ID.DIZ      (Info-ZIP, for comparison)
# printing both medians and their ratio; then the peak resident memory of pkunzip -t over
# every archive in the shared test data (the largest first) and over archives made here
# with large members. Figures only, no pass/fail.
#
# PKUNZIP names the binary (default: build/bin/pkunzip, the release build); TESTDATA the
# folder of test archives (default: ../shared/testdata/zip beside the repository).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
pkunzip=$(realpath "${PKUNZIP:-$root/build/bin/pkunzip}")
testdata=${TESTDATA:-$root/../shared/testdata/zip}
runs=${1:-2000}

[ -x "$pkunzip" ] || { echo "no $pkunzip: build it first (cmake --preset release && cmake --build --preset release)"; exit 1; }
command -v cc >/dev/null || { echo "no C compiler for the timing wrapper"; exit 1; }

work=$(mktemp -d /tmp/pkunzip-bench.XXXXXX)
trap 'rm -rf "$work"' EXIT

# The timing wrapper: runs a command line `runs` times with posix_spawn, standard output to
# /dev/null, and prints the median and 10th/90th percentile wall time of a whole process in
# microseconds, and the largest peak resident set of any run (wait4's ru_maxrss) in KB.
cat > "$work/runs.c" <<'EOF'
#include <fcntl.h>
#include <spawn.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>
extern char** environ;
static int cmp(const void* a, const void* b) {
    double x = *(const double*)a, y = *(const double*)b;
    return x < y ? -1 : x > y;
}
int main(int argc, char** argv) {
    int n = atoi(argv[1]);
    double* t = malloc(sizeof(double) * (size_t)n);
    long max_rss = 0;
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
    int failed = 0;
    const char* remove = getenv("BENCH_REMOVE");  /* unlinked before each run, untimed */
    for (int i = 0; i < n; ++i) {
        if (remove) unlink(remove);
        struct timespec a, b;
        clock_gettime(CLOCK_MONOTONIC, &a);
        pid_t pid;
        if (posix_spawn(&pid, argv[2], &fa, NULL, argv + 2, environ) != 0) { perror(argv[2]); return 1; }
        int st;
        struct rusage ru;
        wait4(pid, &st, 0, &ru);
        clock_gettime(CLOCK_MONOTONIC, &b);
        if (!WIFEXITED(st) || WEXITSTATUS(st) != 0) failed++;
        t[i] = (double)(b.tv_sec - a.tv_sec) * 1e6 + (double)(b.tv_nsec - a.tv_nsec) / 1e3;
        if (ru.ru_maxrss > max_rss) max_rss = ru.ru_maxrss;
    }
    qsort(t, (size_t)n, sizeof(double), cmp);
    printf("%.1f %.1f %.1f %ld %d\n", t[n / 2], t[n / 10], t[n * 9 / 10], max_rss, failed);
    return 0;
}
EOF
cc -O2 -o "$work/runs" "$work/runs.c"

mkdir "$work/x"
cd "$work/x"
{
    printf '  ____  __  __  ____\r\n'
    printf ' A small description of a small archive, as BBS uploads carried them.\r\n'
    for i in 1 2 3 4 5 6 7 8; do printf ' Line %d of the description: features, sizes, requirements.\r\n' "$i"; done
} > FILE_ID.DIZ
head -c 20000 /dev/urandom | base64 > README.TXT
python3 - <<'EOF'
import zipfile
with zipfile.ZipFile("x.zip", "w", zipfile.ZIP_DEFLATED) as z:
    z.write("README.TXT")
    z.write("FILE_ID.DIZ")
EOF
rm FILE_ID.DIZ README.TXT

echo "pkunzip: $pkunzip ($(file -b "$pkunzip" | cut -d, -f1-2 | tr -d '\n')...)"
echo "runs: $runs, archive: $(stat -c %s x.zip) bytes, FILE_ID.DIZ deflated"
# Both tools write a fresh FILE_ID.DIZ each run, as kelpot's extractions do (the file is
# removed before each run, outside the timing); then pkunzip -o over an existing file.
read -r p_med p_lo p_hi p_rss p_fail < <(BENCH_REMOVE=FILE_ID.DIZ "$work/runs" "$runs" "$pkunzip" -e x.zip FILE_ID.DIZ)
printf '%-44s median %7.1f us  (p10 %.1f, p90 %.1f)  peak RSS %d KB%s\n' \
    "pkunzip -e x.zip FILE_ID.DIZ" "$p_med" "$p_lo" "$p_hi" "$p_rss" \
    "$([ "$p_fail" = 0 ] || echo "  $p_fail runs FAILED")"
read -r o_med o_lo o_hi o_rss o_fail < <("$work/runs" "$runs" "$pkunzip" -e -o x.zip FILE_ID.DIZ)
printf '%-44s median %7.1f us  (p10 %.1f, p90 %.1f)  peak RSS %d KB%s\n' \
    "pkunzip -e -o x.zip FILE_ID.DIZ (replacing)" "$o_med" "$o_lo" "$o_hi" "$o_rss" \
    "$([ "$o_fail" = 0 ] || echo "  $o_fail runs FAILED")"
if command -v unzip >/dev/null; then
    unzip=$(command -v unzip)
    read -r u_med u_lo u_hi u_rss u_fail < <(BENCH_REMOVE=FILE_ID.DIZ "$work/runs" "$runs" "$unzip" -o -j -C x.zip FILE_ID.DIZ)
    printf '%-44s median %7.1f us  (p10 %.1f, p90 %.1f)  peak RSS %d KB%s\n' \
        "unzip -o -j -C x.zip FILE_ID.DIZ" "$u_med" "$u_lo" "$u_hi" "$u_rss" \
        "$([ "$u_fail" = 0 ] || echo "  $u_fail runs FAILED")"
    awk -v p="$p_med" -v u="$u_med" 'BEGIN { printf "ratio unzip/pkunzip: %.2fx\n", u / p }'
else
    echo "unzip not installed: no comparison"
fi

# Peak memory: the test archives, largest first, and archives with large members made here
# (a dictionary as big as the member is what the modern methods may ask for).
echo
echo "peak RSS of pkunzip -t (KB):"
big="$work/big"
mkdir "$big"
head -c 24000000 /dev/urandom | base64 -w 76 > "$big/DATA.TXT"
python3 - "$big" <<'EOF'
import os, sys, zipfile
d = sys.argv[1]
for name, method in (("deflate", zipfile.ZIP_DEFLATED), ("bzip2", zipfile.ZIP_BZIP2),
                     ("lzma", zipfile.ZIP_LZMA)):
    with zipfile.ZipFile(os.path.join(d, "big-%s.zip" % name), "w", method) as z:
        z.write(os.path.join(d, "DATA.TXT"), "DATA.TXT")
EOF
if command -v 7zz >/dev/null; then
    (cd "$big" && 7zz a -tzip -mm=Deflate64 big-deflate64.zip DATA.TXT >/dev/null &&
     7zz a -tzip -mm=LZMA -mx=9 big-lzma-mx9.zip DATA.TXT >/dev/null) || true
fi
rm "$big/DATA.TXT"
report() {  # label, files...
    local label=$1 worst=0 rss f
    shift
    for f in "$@"; do
        read -r _ _ _ rss _ < <("$work/runs" 1 "$pkunzip" -t "$f")
        [ "$rss" -gt "$worst" ] && worst=$rss
        printf '  %7d  %s (%d bytes)\n' "$rss" "$(basename "$f")" "$(stat -c %s "$f")"
    done
    echo "largest peak RSS, $label: $worst KB"
}
if [ -d "$testdata" ]; then
    list=()
    while IFS= read -r f; do list+=("$f"); done < <(ls -S "$testdata"/* | grep -v README)
    report "test data" "${list[@]}"
else
    echo "  no test data at $testdata"
fi
report "archives of large members made here" "$big"/*.zip
