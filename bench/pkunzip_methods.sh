#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# pkunzip against Info-ZIP unzip, method by method, as whole processes.
#
#   bench/pkunzip_methods.sh [runs]
#
# For every archive of the shared test data, grouped by the method that holds most of its
# bytes, times
#   pkunzip -t ARCHIVE            against   unzip -tqq ARCHIVE            (decode and check)
#   pkunzip -e -o ARCHIVE         against   unzip -qq -o -j ARCHIVE       (extract, fresh folder)
# the two in turn, run after run, and prints the median of each and the median of the
# ratios pkunzip/unzip taken pair by pair (below 1: pkunzip is faster). Archives that unzip
# cannot read (Reduce, LZMA, XZ, Zstandard, some bzip2) are timed for pkunzip alone. Then
# the same over large archives made here by 7-Zip (Deflate, Deflate64, bzip2 of 9 MB),
# where decoding rather than start-up is what is timed. Figures only, no pass/fail.
#
# PKUNZIP names the binary (default: build/bin/pkunzip, the release build); TESTDATA the
# folder of test archives (default: ../shared/testdata/zip beside the repository).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
pkunzip=$(realpath "${PKUNZIP:-$root/build/bin/pkunzip}")
testdata=${TESTDATA:-$root/../shared/testdata/zip}
[ -d "$testdata" ] && testdata=$(realpath "$testdata")
runs=${1:-51}

[ -x "$pkunzip" ] || { echo "no $pkunzip: build it first (cmake --preset release && cmake --build --preset release)"; exit 1; }
command -v cc >/dev/null || { echo "no C compiler for the timing wrapper"; exit 1; }
command -v python3 >/dev/null || { echo "python3 is needed to read the archives' methods"; exit 1; }
unzip=$(command -v unzip || true)

work=$(mktemp -d /tmp/pkunzip-methods.XXXXXX)
trap 'rm -rf "$work"' EXIT

# The timing wrapper: pair RUNS OUTDIR -- A... [-- B...] runs A and B in turn RUNS times
# (after one untimed run of each), each in OUTDIR emptied before the run (outside the
# timing), output to /dev/null. Prints: A's median wall time in microseconds, B's, the
# median of the pairwise ratios A/B, and how many runs of A and of B failed.
cat > "$work/pair.c" <<'EOF'
#include <dirent.h>
#include <fcntl.h>
#include <spawn.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>
extern char** environ;
static int cmp(const void* a, const void* b) {
    double x = *(const double*)a, y = *(const double*)b;
    return x < y ? -1 : x > y;
}
static void empty(const char* dir) {
    DIR* d = opendir(dir);
    struct dirent* e;
    if (!d) return;
    while ((e = readdir(d))) {
        if (!strcmp(e->d_name, ".") || !strcmp(e->d_name, "..")) continue;
        unlinkat(dirfd(d), e->d_name, 0);
    }
    closedir(d);
}
/* One run of argv in dir: wall microseconds, *failed set when it did not exit 0. */
static double once(char** argv, const char* dir, int* failed) {
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
    empty(dir);
    char here[4096];
    if (!getcwd(here, sizeof here) || chdir(dir) != 0) { perror(dir); exit(1); }
    struct timespec a, b;
    clock_gettime(CLOCK_MONOTONIC, &a);
    pid_t pid;
    if (posix_spawn(&pid, argv[0], &fa, NULL, argv, environ) != 0) { perror(argv[0]); exit(1); }
    int st;
    waitpid(pid, &st, 0);
    clock_gettime(CLOCK_MONOTONIC, &b);
    if (chdir(here) != 0) exit(1);
    posix_spawn_file_actions_destroy(&fa);
    *failed = !WIFEXITED(st) || WEXITSTATUS(st) != 0;
    return (double)(b.tv_sec - a.tv_sec) * 1e6 + (double)(b.tv_nsec - a.tv_nsec) / 1e3;
}
int main(int argc, char** argv) {
    int n = atoi(argv[1]);
    const char* dir = argv[2];
    char** a = argv + 4;
    char** b = NULL;
    for (int i = 4; i < argc; ++i)
        if (!strcmp(argv[i], "--")) { argv[i] = NULL; b = argv + i + 1; break; }
    double* ta = malloc(sizeof(double) * (size_t)n);
    double* tb = malloc(sizeof(double) * (size_t)n);
    double* r = malloc(sizeof(double) * (size_t)n);
    int fa = 0, fb = 0, f;
    once(a, dir, &f);
    if (b) once(b, dir, &f);
    for (int i = 0; i < n; ++i) {
        ta[i] = once(a, dir, &f);
        fa += f;
        if (b) {
            tb[i] = once(b, dir, &f);
            fb += f;
            r[i] = ta[i] / tb[i];
        }
    }
    qsort(ta, (size_t)n, sizeof(double), cmp);
    if (b) {
        qsort(tb, (size_t)n, sizeof(double), cmp);
        qsort(r, (size_t)n, sizeof(double), cmp);
        printf("%.1f %.1f %.3f %d %d\n", ta[n / 2], tb[n / 2], r[n / 2], fa, fb);
    } else {
        printf("%.1f - - %d -\n", ta[n / 2], fa);
    }
    return 0;
}
EOF
cc -O2 -o "$work/pair" "$work/pair.c"
mkdir "$work/out"

# Method of the most bytes, total size, and whether unzip reads the archive.
describe() {
    python3 - "$1" <<'EOF'
import sys, zipfile
names = {0: "Stored", 1: "Shrink", 2: "Reduce1", 3: "Reduce2", 4: "Reduce3", 5: "Reduce4",
         6: "Implode", 8: "Deflate", 9: "Deflate64", 12: "bzip2", 14: "LZMA", 93: "Zstd",
         95: "XZ", 99: "AES"}
try:
    z = zipfile.ZipFile(sys.argv[1])
except Exception:
    print("- 0"); sys.exit()
by = {}
for i in z.infolist():
    if i.flag_bits & 1 or i.compress_type == 99:
        print("- 0"); sys.exit()  # encrypted: nothing to time
    by[i.compress_type] = by.get(i.compress_type, 0) + i.file_size
if not by:
    print("- 0"); sys.exit()
m = max(by, key=by.get)
print(names.get(m, str(m)), sum(by.values()))
EOF
}

row() {  # label, archive, original bytes
    local label=$1 archive=$2 bytes=$3 mode a_med b_med ratio fa fb note
    local unzip_ok=0
    [ -n "$unzip" ] && "$unzip" -tqq "$archive" >/dev/null 2>&1 && unzip_ok=1
    for mode in t e; do
        if [ "$mode" = t ]; then
            set -- "$pkunzip" -t "$archive"
            [ $unzip_ok = 1 ] && set -- "$@" -- "$unzip" -tqq "$archive"
        else
            set -- "$pkunzip" -e -o "$archive"
            [ $unzip_ok = 1 ] && set -- "$@" -- "$unzip" -qq -o -j "$archive"
        fi
        read -r a_med b_med ratio fa fb < <("$work/pair" "$runs" "$work/out" -- "$@")
        note=""
        [ "$fa" != 0 ] && note="  pkunzip failed $fa runs"
        [ "$fb" != 0 ] && [ "$fb" != - ] && note="$note  unzip failed $fb runs"
        if [ $unzip_ok = 1 ]; then
            printf '%-10s %-54s %9s  -%s  %9.2f  %9.2f  %6.2f%s\n' "$label" "$(basename "$archive")" "$bytes" \
                "$mode" "$(awk -v x="$a_med" 'BEGIN{print x/1000}')" "$(awk -v x="$b_med" 'BEGIN{print x/1000}')" "$ratio" "$note"
        else
            printf '%-10s %-54s %9s  -%s  %9.2f  %9s  %6s%s\n' "$label" "$(basename "$archive")" "$bytes" \
                "$mode" "$(awk -v x="$a_med" 'BEGIN{print x/1000}')" "n/a" "-" "$note"
        fi
    done
}

header() {
    printf '%-10s %-54s %9s  %-2s  %9s  %9s  %6s\n' method archive bytes "" "pkunzip" "unzip" ratio
    printf '%-10s %-54s %9s  %-2s  %9s  %9s  %6s\n' "" "" "" "" "ms" "ms" "pk/uz"
}

echo "pkunzip: $pkunzip"
echo "unzip:   ${unzip:-not installed}${unzip:+ ($("$unzip" -v | head -1 | cut -c1-40))}"
echo "runs: $runs of each, in turn; medians; -t test, -e extract"
echo
if [ -d "$testdata" ]; then
    echo "shared test archives ($testdata):"
    header
    list=()
    for f in "$testdata"/*; do
        [ "$(basename "$f")" = README.md ] && continue
        read -r method bytes < <(describe "$f")
        [ "$method" = - ] && continue
        list+=("$method $bytes $f")
    done
    printf '%s\n' "${list[@]}" | sort -k1,1 -k2,2n | while read -r method bytes f; do
        row "$method" "$f" "$bytes"
    done
else
    echo "no test data at $testdata"
fi

if command -v 7zz >/dev/null; then
    echo
    echo "large archives made here by 7-Zip (9 MB: base64 of random bytes and repeated text):"
    header
    big="$work/big"
    mkdir "$big"
    head -c 6000000 /dev/urandom | base64 -w 76 > "$big/DATA.TXT"
    for i in $(seq 40); do cat "$root/README.md"; done > "$big/TEXT.TXT"
    for m in Deflate Deflate64 BZip2; do
        (cd "$big" && 7zz a -tzip -mm=$m "$m.zip" DATA.TXT TEXT.TXT >/dev/null)
    done
    rm "$big/DATA.TXT" "$big/TEXT.TXT"
    runs=$(( runs < 11 ? runs : 11 ))
    for m in Deflate Deflate64 BZip2; do
        read -r method bytes < <(describe "$big/$m.zip")
        row "$method" "$big/$m.zip" "$bytes"
    done
fi
