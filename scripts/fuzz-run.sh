#!/usr/bin/env bash
# Runs every pkunzip fuzz target of the fuzz build (make fuzz) for a set time, seeded from real
# archives. Corpora grow in build-fuzz/fuzz/corpus/<target> from run to run; anything a target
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
targets=${FUZZ_TARGETS:-container shrink reduce implode deflate64 codecs}
archives=${FUZZ_ARCHIVES:-$root/../shared/testdata/zip}

case $seconds in
  '' | *[!0-9]*) echo "fuzz-run: FUZZ_SECONDS must be a whole number of seconds" >&2; exit 2 ;;
esac
for t in $targets; do
  if [ ! -x "$build/bin/fuzz_pkunzip_$t" ]; then
    echo "fuzz-run: $build/bin/fuzz_pkunzip_$t is not built (make fuzz)" >&2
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

failed=()
for t in $targets; do
  mkdir -p "$work/corpus/$t" "$work/artifacts/$t" "$work/seeds/$t"
  echo "== fuzz_pkunzip_$t: ${seconds}s, $(ls "$work/seeds/$t" | wc -l) seeds, corpus $work/corpus/$t"
  # The first folder is the corpus that grows; the seeds are read only.
  # shellcheck disable=SC2086
  if ! "$build/bin/fuzz_pkunzip_$t" -max_total_time="$seconds" -max_len=65536 -timeout=10 \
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
