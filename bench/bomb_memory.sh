#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Peak memory of a run without a display over an archive of a few megabytes whose
# FILE_ID.DIZ is 1.2 GB of text (lines of 78 characters and CR LF), next to an archive with an
# ordinary description. /usr/bin/time -v measures kelpot and the largest program it ran.
#
#   bench/bomb_memory.sh [GIGABYTES]      (default: 1.2)
#
# Prints the archive's size, the description's, the wall time, the peak resident size and
# what the folder holds afterwards. Figures only, no pass/fail.
# BUILD names the build tree (default: build/, configured as a release build if absent);
# JOBS the parallel build jobs (default 2).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD:-$root/build}
gigabytes=${1:-1.2}

[ -x /usr/bin/time ] || { echo "needs GNU time: apt-get install time"; exit 1; }
[ -f "$build/build.ninja" ] ||
    cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DKELPOT_TESTS=OFF >/dev/null
cmake --build "$build" -j "${JOBS:-2}" --target kelpot pkunzip command >/dev/null

work=$(mktemp -d /tmp/BMXXXXXX)
trap 'rm -rf "$work"' EXIT
python3 - "$work" "$gigabytes" <<'PY'
import sys, zipfile
work, gigabytes = sys.argv[1], float(sys.argv[2])
line = b"A description no real one comes near in size, line after line of it. " + b"-" * 8 + b"\r\n"
block = line * (1 << 14)
size = int(gigabytes * 1e9)
with zipfile.ZipFile(work + "/BOMB.ZIP", "w", zipfile.ZIP_DEFLATED) as z:
    with z.open("FILE_ID.DIZ", "w", force_zip64=True) as f:
        written = 0
        while written < size:
            chunk = block[: size - written]
            f.write(chunk)
            written += len(chunk)
with zipfile.ZipFile(work + "/GOOD.ZIP", "w") as z:
    z.writestr("FILE_ID.DIZ", "An ordinary description.\r\n")
PY
cd "$work"
archive=$(stat -c %s BOMB.ZIP)
start=$(date +%s.%N)
echo y | KELPOT_DISPLAY=none /usr/bin/time -v "$build/bin/kelpot" >transcript 2>time.txt || true
end=$(date +%s.%N)
peak=$(sed -n 's/.*Maximum resident set size (kbytes): //p' time.txt)
printf 'archive %d bytes, FILE_ID.DIZ %s GB; wall %.2f s; peak resident %s KiB\n' \
    "$archive" "$gigabytes" "$(echo "$end - $start" | bc)" "$peak"
printf 'after the run: BOMB.DIZ %d bytes, GOOD.DIZ %d bytes, transcript %d bytes, largest file %d bytes\n' \
    "$(stat -c %s BOMB.DIZ)" "$(stat -c %s GOOD.DIZ)" "$(stat -c %s transcript)" \
    "$(find . -maxdepth 1 -type f ! -name BOMB.ZIP -printf '%s\n' | sort -n | tail -1)"
sed -n 's/^/KELPOT.ERR: /p' KELPOT.ERR
