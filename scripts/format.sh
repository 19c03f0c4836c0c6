#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Formats every C++ file of the tree by its .clang-format, or with --check lists the files
# that are not formatted and exits 1 when there is one (the test `format` runs that).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
fmt=${CLANG_FORMAT:-$(command -v clang-format || command -v clang-format-14 || true)}
if [ -z "$fmt" ]; then
  echo "clang-format is not installed (scripts/install-deps.sh test installs it)" >&2
  exit 77
fi
mapfile -t files < <(find src platform lib tools tests bench fuzz \( -name '*.cpp' -o -name '*.hpp' -o -name '*.h' \) -type f | sort)
if [ "${1:-}" = --check ]; then
  bad=0
  for f in "${files[@]}"; do
    if ! "$fmt" --dry-run --Werror "$f" >/dev/null 2>&1; then
      echo "not formatted: $f (make format)"
      bad=1
    fi
  done
  exit $bad
fi
"$fmt" -i "${files[@]}"
