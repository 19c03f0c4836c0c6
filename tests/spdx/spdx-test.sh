#!/bin/sh
# SPDX-License-Identifier: MIT
# scripts/spdx.sh on a throwaway tree of one file a case: where the line goes in each kind of
# source file, what it leaves alone, what --check reports, and that a second run changes
# nothing.
# Usage: spdx-test.sh SPDX_SCRIPT
set -eu
script=$1
tree=$(mktemp -d)
trap 'rm -rf "$tree" "$tree.out" "$tree.copy"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

# Each case: a file, what it holds before (printf format) and after the script has run.
cases() {
  cat <<'CASES'
a.cpp|// what a.cpp is\n#include <x>\n|// SPDX-License-Identifier: MIT\n// what a.cpp is\n#include <x>\n
src/in.hpp|#pragma once\n|// SPDX-License-Identifier: MIT\n#pragma once\n
gen.hpp.in|// a template\n|// SPDX-License-Identifier: MIT\n// a template\n
run.sh|#!/bin/sh\n# what it runs\necho\n|#!/bin/sh\n# SPDX-License-Identifier: MIT\n# what it runs\necho\n
tool.py|#!/usr/bin/env python3\n"""Docstring."""\n|#!/usr/bin/env python3\n# SPDX-License-Identifier: MIT\n"""Docstring."""\n
enc.py|#!/usr/bin/python3\n# -*- coding: utf-8 -*-\nx = 1\n|#!/usr/bin/python3\n# -*- coding: utf-8 -*-\n# SPDX-License-Identifier: MIT\nx = 1\n
CMakeLists.txt|add_library(x)\n|# SPDX-License-Identifier: MIT\nadd_library(x)\n
empty.cmake||# SPDX-License-Identifier: MIT\n
late.cpp|// header\nint x; // SPDX-License-Identifier: MIT\n|// SPDX-License-Identifier: MIT\n// header\nint x; // SPDX-License-Identifier: MIT\n
tagged.cmake|# what it does\n# SPDX-License-Identifier: MIT\nset(x 1)\n|# what it does\n# SPDX-License-Identifier: MIT\nset(x 1)\n
notes.txt|no source\n|no source\n
Makefile|all:\n|all:\n
build/gen.cpp|int x;\n|int x;\n
build-asan/t.sh|echo\n|echo\n
CASES
}

cases | while IFS='|' read -r name before after; do
  mkdir -p "$tree/$(dirname "$name")"
  printf "$before" >"$tree/$name"
done
chmod 755 "$tree/run.sh"
printf '// SPDX-License-Identifier: GPL-2.0-only\nint y;\n' >"$tree/other.cpp"

# --check lists every file without the line and the one naming another licence, and nothing
# else, and changes nothing.
st=0
"$script" --check "$tree" >"$tree.out" || st=$?
[ "$st" -eq 1 ] || fail "--check exited $st on a tree lacking the line"
for name in a.cpp src/in.hpp gen.hpp.in run.sh tool.py enc.py CMakeLists.txt empty.cmake late.cpp; do
  grep -q ": $name " "$tree.out" || fail "--check does not list $name"
done
grep -q "another licence in the header: other.cpp" "$tree.out" || fail "--check passes other.cpp"
[ "$(wc -l <"$tree.out")" -eq 10 ] || { cat "$tree.out"; fail "--check lists more than those"; }
[ "$(cat "$tree/a.cpp")" = "$(printf '// what a.cpp is\n#include <x>')" ] || fail "--check changed a file"

# The sweep: another licence is reported and left as it is.
st=0
"$script" "$tree" >"$tree.out" || st=$?
[ "$st" -eq 1 ] || fail "the sweep exited $st with a file naming another licence"
grep -q "GPL-2.0-only" "$tree/other.cpp" && ! grep -q MIT "$tree/other.cpp" ||
  fail "the sweep changed other.cpp"
rm "$tree/other.cpp"
cases | while IFS='|' read -r name before after; do
  expected=$(printf "${after}x")
  actual=$(cat "$tree/$name"; printf x)
  [ "$actual" = "$expected" ] || { printf '%s' "$actual"; fail "$name after the sweep"; }
done
[ -x "$tree/run.sh" ] || fail "the sweep lost run.sh's mode"

# Done: --check passes and a second sweep changes nothing.
"$script" --check "$tree" >"$tree.out" || { cat "$tree.out"; fail "--check fails after the sweep"; }
cp -a "$tree" "$tree.copy"
"$script" "$tree" >/dev/null
diff -r "$tree.copy" "$tree" || fail "a second sweep changed files"
rm -rf "$tree.copy" "$tree.out"
echo "spdx.sh: ok"
