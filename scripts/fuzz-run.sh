#!/usr/bin/env bash
# Runs every fuzz target of the fuzz build (make fuzz) for a set time, seeded from real
# archives: pkunzip's (container, shrink, ...) and those of the other formats' extractors
# (xtract_arj_container, xtract_arj_decode, xtract_archive). Corpora grow in build-fuzz/fuzz/corpus/<target> from run to run; anything a target
# finds is written to build-fuzz/fuzz/artifacts/<target>/ and makes the script fail.
#
# Environment: FUZZ_SECONDS (per target, default 60), FUZZ_TARGETS (default: all),
# FUZZ_ARCHIVES (a folder of archives to seed from, default ../shared/testdata/zip beside the
# repository), FUZZ_ARGS (more libFuzzer options).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$root/build-fuzz
work=$build/fuzz
seconds=${FUZZ_SECONDS:-60}
targets=${FUZZ_TARGETS:-container shrink reduce implode deflate64 codecs xtract_arj_container xtract_arj_decode xtract_archive}
archives=${FUZZ_ARCHIVES:-$root/../shared/testdata/zip}
other=${FUZZ_OTHER_ARCHIVES:-$root/../shared/testdata/other}

# A target's program: pkunzip's by its short name, the others by theirs.
program() {
  case $1 in
    xtract_*) echo "$build/bin/fuzz_$1" ;;
    *) echo "$build/bin/fuzz_pkunzip_$1" ;;
  esac
}

case $seconds in
  '' | *[!0-9]*) echo "fuzz-run: FUZZ_SECONDS must be a whole number of seconds" >&2; exit 2 ;;
esac
for t in $targets; do
  if [ ! -x "$(program "$t")" ]; then
    echo "fuzz-run: $(program "$t") is not built (make fuzz)" >&2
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

failed=()
for t in $targets; do
  mkdir -p "$work/corpus/$t" "$work/artifacts/$t" "$work/seeds/$t"
  echo "== $(basename "$(program "$t")"): ${seconds}s, $(ls "$work/seeds/$t" | wc -l) seeds, corpus $work/corpus/$t"
  # The first folder is the corpus that grows; the seeds are read only.
  # shellcheck disable=SC2086
  # libarchive allocates what a header asks for (GBs for a forged size) before it reads a
  # byte of it; such a request is not taken for a leak of ours.
  limits=()
  [ "$t" = xtract_archive ] && limits=(-malloc_limit_mb=8192)
  if ! "$(program "$t")" "${limits[@]}" -max_total_time="$seconds" -max_len=65536 -timeout=10 \
      -rss_limit_mb=2048 -print_final_stats=1 -artifact_prefix="$work/artifacts/$t/" \
      ${FUZZ_ARGS:-} "$work/corpus/$t" "$work/seeds/$t" >"$work/$t.log" 2>&1; then
    failed+=("$t")
    echo "   FAILED: see $work/$t.log and $work/artifacts/$t/" >&2
  fi
  grep -E '^(stat::number_of_executed_units|stat::peak_rss_mb)' "$work/$t.log" | sed 's/^/   /' || true
done

if [ ${#failed[@]} -gt 0 ]; then
  echo "fuzz-run: findings in: ${failed[*]}" >&2
  exit 1
fi
echo "fuzz-run: no findings"
