#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Runs every fuzz target of the fuzz build (make fuzz) for a set time: the pkunzip targets and
# those of the other formats' extractors (xtract_arj_container, xtract_arj_decode,
# xtract_archive) seeded from real archives, the parsers' targets from the seeds in
# fuzz/seeds/<target> (and the inputs in ../shared/findings beside the repository, when there).
# Corpora grow in build-fuzz/fuzz/corpus/<target> from run to run; anything a target finds is
# written to build-fuzz/fuzz/artifacts/<target>/ and makes the script fail.
#
# Environment: FUZZ_SECONDS (per target, default 60), FUZZ_TARGETS (default: all),
# FUZZ_JOBS (targets run at once, default 1, at most 6), FUZZ_ARCHIVES (a folder of archives
# to seed from, default ../shared/testdata/zip beside the repository), FUZZ_OTHER_ARCHIVES
# (the other formats' archives, default ../shared/testdata/other), FUZZ_ARGS (more libFuzzer
# options).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$root/build-fuzz
work=$build/fuzz
seconds=${FUZZ_SECONDS:-60}
pkunzip_targets="container shrink reduce implode deflate64 codecs"
xtract_targets="xtract_arj_container xtract_arj_decode xtract_archive"
parser_targets="reply_reader keys command_line dos_names seq_lines"
targets=${FUZZ_TARGETS:-$pkunzip_targets $xtract_targets $parser_targets}
jobs=${FUZZ_JOBS:-1}
archives=${FUZZ_ARCHIVES:-$root/../shared/testdata/zip}
other=${FUZZ_OTHER_ARCHIVES:-$root/../shared/testdata/other}
findings=$root/../shared/findings

case $seconds in
  '' | *[!0-9]*) echo "fuzz-run: FUZZ_SECONDS must be a whole number of seconds" >&2; exit 2 ;;
esac
case $jobs in
  [1-6]) ;;
  *) echo "fuzz-run: FUZZ_JOBS must be 1 to 6" >&2; exit 2 ;;
esac
# The binary of a target: the pkunzip ones are named after pkunzip.
binary() {
  case " $pkunzip_targets " in
    *" $1 "*) echo "$build/bin/fuzz_pkunzip_$1" ;;
    *) echo "$build/bin/fuzz_$1" ;;
  esac
}
for t in $targets; do
  if [ ! -x "$(binary "$t")" ]; then
    echo "fuzz-run: $(binary "$t") is not built (make fuzz)" >&2
    exit 2
  fi
done

# Seeds afresh each run, from whatever archives the folder holds.
rm -rf "$work/seeds"
mkdir -p "$work/seeds"
shopt -s nullglob
files=("$archives"/*)
if [ ${#files[@]} -eq 0 ]; then
  echo "fuzz-run: no archives in $archives; the targets start from empty corpora" >&2
else
  python3 "$root/tools/pkunzip/fuzz/make-seeds.py" "$work/seeds" "${files[@]}"
fi
# The other formats: whole archives behind the byte that chooses the reader (0 ARJ, 1 LHA,
# 2 RAR, 3 7z); ARJ archives made by Debian's arj when it is there.
mkdir -p "$work/seeds/xtract_archive" "$work/seeds/xtract_arj_container"
for f in "$other"/*; do
  case $f in
    *.lzh) b='\001' ;; *.rar) b='\002' ;; *.7z) b='\003' ;; *) continue ;;
  esac
  { printf "$b"; cat "$f"; } > "$work/seeds/xtract_archive/$(basename "$f")"
done
if command -v arj >/dev/null; then
  printf 'A description\r\n%.0s' {1..40} > "$work/FILE_ID.DIZ"
  for m in 0 1 4; do
    (cd "$work" && arj a -m$m -y "seeds/xtract_arj_container/m$m.arj" FILE_ID.DIZ >/dev/null)
    { printf '\000'; cat "$work/seeds/xtract_arj_container/m$m.arj"; } > "$work/seeds/xtract_archive/m$m.arj"
  done
  rm -f "$work/FILE_ID.DIZ"
fi

# One target for its time; its status says whether it found anything.
run_target() {
  local t=$1 seeds
  seeds=("$work/seeds/$t")
  if [ -d "$root/fuzz/seeds/$t" ]; then
    seeds=("$root/fuzz/seeds/$t")
    case $t in reply_reader | keys) [ -d "$findings" ] && seeds+=("$findings") ;; esac
  fi
  # libarchive allocates what a header asks for (GBs for a forged size) before it reads a
  # byte of it; such a request is not taken for a leak of ours.
  local limits=()
  [ "$t" = xtract_archive ] && limits=(-malloc_limit_mb=8192)
  # The first folder is the corpus that grows; the seeds are read only.
  # shellcheck disable=SC2086
  "$(binary "$t")" "${limits[@]}" -max_total_time="$seconds" -max_len=65536 -timeout=10 \
    -rss_limit_mb=2048 -print_final_stats=1 -artifact_prefix="$work/artifacts/$t/" \
    ${FUZZ_ARGS:-} "$work/corpus/$t" "${seeds[@]}" >"$work/$t.log" 2>&1
}

# What a target did, once it has ended.
report() {
  local t=$1 st=$2
  echo "== $(basename "$(binary "$t")"): ${seconds}s, corpus $work/corpus/$t"
  if [ "$st" -ne 0 ]; then
    failed+=("$t")
    echo "   FAILED: see $work/$t.log and $work/artifacts/$t/" >&2
  fi
  grep -E '^(stat::number_of_executed_units|stat::peak_rss_mb)' "$work/$t.log" | sed 's/^/   /' || true
}

failed=()
declare -A running=()  # pid -> target
for t in $targets; do
  mkdir -p "$work/corpus/$t" "$work/artifacts/$t" "$work/seeds/$t"
  # At most $jobs at once: wait for one to end before starting the next.
  while [ ${#running[@]} -ge "$jobs" ]; do
    st=0
    wait -n -p done_pid "${!running[@]}" || st=$?
    report "${running[$done_pid]}" "$st"
    unset "running[$done_pid]"
  done
  run_target "$t" &
  running[$!]=$t
done
while [ ${#running[@]} -gt 0 ]; do
  st=0
  wait -n -p done_pid "${!running[@]}" || st=$?
  report "${running[$done_pid]}" "$st"
  unset "running[$done_pid]"
done

if [ ${#failed[@]} -gt 0 ]; then
  echo "fuzz-run: findings in: ${failed[*]}" >&2
  exit 1
fi
echo "fuzz-run: no findings"
