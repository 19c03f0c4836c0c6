#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The bundled extractors of the other formats against 7-Zip, start to exit.
#
#   bench/extractors.sh [runs]
#
# For each format makes two archives holding FILE_ID.DIZ (a description of 1 KB, what kelpot
# asks for, and a member of 4 MB of text, where the decoding shows) and times whole processes
# of
#   arj e X.ARJ FILE_ID.DIZ  (and lha, unrar, 7z)   the bundled extractor, as kelpot runs it
#   7zz e -so X.ARJ FILE_ID.DIZ                     7-Zip to standard output
# RAR archives come from libarchive's test archives, their first member renamed (no Debian
# program writes RAR, and Debian's 7-Zip reads none: there the figure is against bsdtar -xOf).
# Prints the medians and their ratio. Figures only, no pass/fail.
#
# EXTRACTORS names the folder of the extractors (default: build/libexec/kelpot/bin, the
# release build).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
bin=$(realpath "${EXTRACTORS:-$root/build/libexec/kelpot/bin}")
other=$root/../shared/testdata/other
runs=${1:-300}

for t in arj lha 7zz bsdtar python3; do
  command -v "$t" >/dev/null || { echo "$t is not installed (scripts/install-deps.sh test)"; exit 1; }
done
[ -x "$bin/arj" ] || { echo "no $bin/arj: build it first (cmake --preset release && cmake --build --preset release)"; exit 1; }

work=$(mktemp -d /tmp/extractors-bench.XXXXXX)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/src" "$work/out"
python3 - "$work/src" <<'PY'
import random, sys
random.seed(5)
words = "the archive of FILE_ID DIZ description BBS upload shareware 1994 game tool".split()
def text(n):
    out = []
    size = 0
    while size < n:
        w = random.choice(words) + random.choice(" \r\n ")
        out.append(w)
        size += len(w)
    return "".join(out)[:n]
open(sys.argv[1] + "/small", "w", newline="").write(text(1000))
open(sys.argv[1] + "/large", "w", newline="").write(text(4 << 20))
PY

for size in small large; do
  d=$work/$size
  mkdir -p "$d"
  cp "$work/src/$size" "$d/FILE_ID.DIZ"
  (cd "$d" && arj a -m1 -y X.ARJ FILE_ID.DIZ >/dev/null && lha a X.LZH FILE_ID.DIZ >/dev/null &&
   7zz a X.7Z FILE_ID.DIZ >/dev/null && rm FILE_ID.DIZ)
done
python3 "$root/tests/e2e/rar_rename.py" "$other/test_read_format_rar5_compressed.rar" \
  "$work/small/X.RAR" FILE_ID.DIZ
python3 "$root/tests/e2e/rar_rename.py" "$other/test_read_format_rar_compress_best.rar" \
  "$work/large/X.RAR" FILE_ID.DIZ

# The median wall time of `runs` whole processes of a command line, in microseconds, each
# started from Python with its output to /dev/null and FILE_ID.DIZ removed before it.
median() {
  python3 - "$runs" "$@" <<'PY'
import os, subprocess, sys, time
runs, argv = int(sys.argv[1]), sys.argv[2:]
times = []
for _ in range(runs):
    try:
        os.unlink("FILE_ID.DIZ")
    except FileNotFoundError:
        pass
    a = time.perf_counter()
    r = subprocess.run(argv, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    times.append(time.perf_counter() - a)
    if r.returncode != 0:
        sys.exit("failed: " + " ".join(argv))
times.sort()
print("%.0f" % (times[len(times) // 2] * 1e6))
PY
}

printf '%-6s %-6s %12s %12s %7s  %s\n' format size ours_us other_us ratio other
cd "$work/out"
for size in small large; do
  n=$runs
  [ "$size" = large ] && n=$(( runs / 10 > 5 ? runs / 10 : 5 ))
  for f in ARJ:arj LZH:lha RAR:unrar 7Z:7z; do
    ext=${f%%:*} prog=${f##*:}
    a=$work/$size/X.$ext
    ours=$(runs=$n median "$bin/$prog" e "$a" FILE_ID.DIZ)
    if [ "$ext" = RAR ]; then
      other_name="bsdtar -xOf"
      theirs=$(runs=$n median bsdtar -xOf "$a" FILE_ID.DIZ)
    else
      other_name="7zz e -so"
      theirs=$(runs=$n median 7zz e -so "$a" FILE_ID.DIZ)
    fi
    printf '%-6s %-6s %12s %12s %7.2f  %s\n' "$ext" "$size" "$ours" "$theirs" \
      "$(awk -v a="$ours" -v b="$theirs" 'BEGIN { print a / b }')" "$other_name"
  done
done
