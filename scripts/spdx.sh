#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Adds the line "SPDX-License-Identifier: MIT" to the header comment of every source file of
# the project that lacks it: C++ (.cpp, .hpp, .h, .c and their configured .in templates),
# CMake (CMakeLists.txt, .cmake), shell (.sh) and Python (.py). The line goes first, after a
# "#!" line (and a Python coding line), so that it joins the comment that heads the file.
# With --check nothing is changed: it lists the files that lack the line, or whose header
# names another licence, and exits 1 when there is one (the test `spdx` runs that).
# The header comment is the file's first run of comment lines; the build folders (build/,
# build-*/) and demo-run/ are left out, as git leaves them out.
# Usage: scripts/spdx.sh [--check] [ROOT]   (ROOT: the tree, by default this checkout)
set -euo pipefail
check=0
if [ "${1:-}" = --check ]; then
  check=1
  shift
fi
root=${1:-$(cd "$(dirname "$0")/.." && pwd)}
root=$(cd "$root" && pwd)
tag="SPDX-License-Identifier: MIT"

# The comment leader of a source file, or nothing for a file that is not one.
leader() {
  case ${1##*/} in
    *.cpp | *.hpp | *.h | *.c | *.cpp.in | *.hpp.in | *.h.in) echo "//" ;;
    CMakeLists.txt | *.cmake | *.cmake.in | *.sh | *.py) echo "#" ;;
  esac
}

# What the header comment of FILE says: "ok" (this licence), "other" (another identifier)
# or "missing".
header_state() {
  awk -v lead="$2" '
    NR == 1 && /^#!/ { next }
    NR <= 2 && /^#.*coding[:=]/ { next }
    {
      line = $0
      sub(/^[ \t]+/, "", line)
      if (index(line, lead) != 1) exit
      if (line ~ /SPDX-License-Identifier:/) {
        state = (line ~ /SPDX-License-Identifier: MIT[ \t]*$/) ? "ok" : "other"
        exit
      }
    }
    END { print state == "" ? "missing" : state }' "$1"
}

# Writes FILE with the line added at the head of its header comment, keeping its mode.
add_tag() {
  local tmp
  tmp=$(mktemp)
  awk -v line="$2 $tag" '
    function put() { if (!done) { print line; done = 1 } }
    NR == 1 && /^#!/ { print; next }
    NR == 2 && /^#.*coding[:=]/ { print; next }
    { put(); print }
    END { put() }' "$1" >"$tmp"
  cat "$tmp" >"$1"
  rm -f "$tmp"
}

bad=0
while IFS= read -r -d '' file; do
  lead=$(leader "$file")
  [ -n "$lead" ] || continue
  state=$(header_state "$file" "$lead")
  rel=${file#"$root"/}
  case $state in
    ok) ;;
    other)
      echo "another licence in the header: $rel"
      bad=1
      ;;
    missing)
      if [ $check -eq 1 ]; then
        echo "no $tag: $rel (scripts/spdx.sh)"
        bad=1
      else
        add_tag "$file" "$lead"
        echo "added: $rel"
      fi
      ;;
  esac
done < <(find "$root" \( -name .git -o -path "$root/build" -o -path "$root/build-*" \
                         -o -path "$root/demo-run" \) -prune -o -type f -print0 | sort -z)
exit $bad
