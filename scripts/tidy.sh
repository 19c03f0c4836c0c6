#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The house's checks over kelpot's own sources (src/, platform/, lib/, tools/), on the compile
# commands of a build folder (the test `tidy` runs it on the asan build's):
#  - clang-tidy, by the root's .clang-tidy: no non-const global, the tree's naming;
#  - clang-query, by scripts/tidy/raw_fd.query: no descriptor held in a bare int (one from
#    open, socket, dup, pipe, memfd_create, pidfd_open, inotify_init1, ...): it belongs in a
#    posix::UniqueFd, which closes it on every way out.
# Each translation unit is checked by its own process, JOBS at once (default 4). A finding that
# is meant stays, marked where it stands with its reason: `// NOLINT(check-name) reason` on its
# line or `// NOLINTNEXTLINE(check-name) reason` on the line before; the descriptor check's
# name is kelpot-owning-fd.
# Usage: scripts/tidy.sh BUILD_DIR [JOBS]     exit 0: clean, 1: findings, 77: no clang-tidy.
#        scripts/tidy.sh --self-test           the checks find what scripts/tidy/planted.cpp
#                                              plants, and nothing else (exit 0), or exit 1.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
mode=tree
if [ "${1:-}" = --self-test ]; then
  mode=self
  build=
  jobs=1
else
  build=$(cd "${1:?usage: scripts/tidy.sh BUILD_DIR [JOBS] | --self-test}" && pwd)
  jobs=${2:-4}
fi
tidy=${CLANG_TIDY:-$(command -v clang-tidy || command -v clang-tidy-14 || true)}
query=${CLANG_QUERY:-$(command -v clang-query || command -v clang-query-14 || true)}
if [ -z "$tidy" ] || [ -z "$query" ]; then
  echo "clang-tidy or clang-query is not installed (scripts/install-deps.sh test installs them)" >&2
  exit 77
fi
if [ $mode = self ]; then
  ours="^$root/scripts/tidy/"
  files=("$root/scripts/tidy/planted.cpp")
else
  if [ ! -f "$build/compile_commands.json" ]; then
    echo "$build/compile_commands.json is missing: configure that build first" >&2
    exit 1
  fi
  ours="^$root/(src|platform|lib|tools)/"
  mapfile -t files < <(python3 - "$build/compile_commands.json" "$ours" <<'EOF'
import json, re, sys
pattern = re.compile(sys.argv[2])
print("\n".join(sorted({e["file"] for e in json.load(open(sys.argv[1])) if pattern.match(e["file"])})))
EOF
  )
  if [ ${#files[@]} -eq 0 ] || [ -z "${files[0]}" ]; then
    echo "no source of src/, platform/, lib/ or tools/ in $build/compile_commands.json" >&2
    exit 1
  fi
fi

out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
export root build out tidy query ours mode
check_one() {
  local f=$1 log
  # The tree's files by the build's compile commands; the planted file alone, by these.
  local before=(-p "$build") after=()
  if [ "$mode" = self ]; then
    before=()
    after=(-- -std=c++20)
  fi
  # The analyser is clang 14 reading commands written for GCC: GCC's own warning options are
  # unknown to it, and libstdc++ 12 gives it std::source_location only through the fuzz
  # build's stand-in (searched before the system's headers, as a system header itself).
  local extra=(--extra-arg=-Wno-unknown-warning-option "--extra-arg=-isystem$root/fuzz/compat")
  log=$out/$(printf '%s' "${f#"$root"/}" | tr / _)
  "$tidy" --quiet "${before[@]}" "--header-filter=$ours" "${extra[@]}" "$f" "${after[@]}" \
    >"$log.tidy" 2>&1 || echo "$f" >>"$log.failed"
  "$query" "${before[@]}" "${extra[@]}" -f "$root/scripts/tidy/raw_fd.query" "$f" "${after[@]}" \
    >"$log.query" 2>&1 || echo "$f" >>"$log.failed"
}
export -f check_one
printf '%s\0' "${files[@]}" | xargs -0 -P "$jobs" -n 1 bash -c 'check_one "$1"' _

status=0
# clang-tidy: each finding once (a header's is reported by every file that includes it).
findings=$(cat "$out"/*.tidy | grep -E '^[^ ]+:[0-9]+:[0-9]+: (error|warning): |^error: ' | sort -u || true)
# clang-query: the place of each match, unless marked where it stands.
owning=$(cat "$out"/*.query | python3 -c '
import re, sys
root = sys.argv[1] + "/"
ours = re.compile(sys.argv[2])
seen = set()
for line in sys.stdin:
    m = re.match(r"^(/[^:]+):(\d+):(\d+): note: \"raw_fd\" binds here", line)
    if not m or not ours.match(m.group(1)) or m.group(0) in seen:
        continue
    seen.add(m.group(0))
    path, row = m.group(1), int(m.group(2))
    with open(path, encoding="utf-8", errors="replace") as f:
        lines = f.read().split("\n")
    here = lines[row - 1] if row <= len(lines) else ""
    before = lines[row - 2] if row >= 2 else ""
    if "NOLINT(kelpot-owning-fd)" in here or "NOLINTNEXTLINE(kelpot-owning-fd)" in before:
        continue
    print("%s:%s:%s: error: a descriptor held in a bare int: hold it in a posix::UniqueFd "
          "[kelpot-owning-fd]" % (path[len(root):] if path.startswith(root) else path, row, m.group(3)))
' "$root" "$ours" | sort -u)
if [ $mode = self ]; then
  # Each planted line reported by the check it names, and no other line.
  printf '%s\n' "$findings" "$owning" | python3 -c '
import re, sys
want = set()
for row, line in enumerate(open(sys.argv[1], encoding="utf-8"), 1):
    m = re.search(r"// expect: ([a-z-]+)", line)
    if m:
        want.add((row, m.group(1)))
got = set()
for line in sys.stdin:
    m = re.match(r"^(?:[^:]*/)?planted\.cpp:(\d+):\d+: (?:error|warning): .*\[([a-z-]+)", line)
    if m:
        got.add((int(m.group(1)), m.group(2)))
    elif line.strip():
        print("tidy self-test: unexpected: " + line.strip())
        got.add((0, "?"))
for row, check in sorted(want - got):
    print("tidy self-test: planted.cpp:%d: %s did not report it" % (row, check))
for row, check in sorted(got - want):
    if row:
        print("tidy self-test: planted.cpp:%d: %s reported a line not planted" % (row, check))
if want != got:
    sys.exit(1)
print("tidy self-test: the %d planted findings reported, nothing else" % len(want))
' "$root/scripts/tidy/planted.cpp"
  exit $?
fi
if [ -n "$findings" ]; then
  printf '%s\n' "$findings" | sed "s|^$root/||"
  status=1
fi
if [ -n "$owning" ]; then
  printf '%s\n' "$owning"
  status=1
fi
# A run that failed without a finding to show (a file that did not parse, a crash).
if compgen -G "$out/*.failed" >/dev/null && [ $status -eq 0 ]; then
  for f in "$out"/*.failed; do
    base=${f%.failed}
    echo "--- $(cat "$f")"
    tail -n 20 "$base.tidy" "$base.query" 2>/dev/null
  done
  status=1
fi
[ $status -eq 0 ] && echo "tidy: ${#files[@]} files clean"
exit $status
