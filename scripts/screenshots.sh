#!/usr/bin/env bash
# Refreshes the README's pictures: the list-stage tests write PNG snapshots of the display
# model into <build>/screenshots; this copies them into docs/.
# Usage: scripts/screenshots.sh [build dir, default build-asan]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build-asan}
"$build/tests/list_stage_tests" --gtest_filter='Screenshot.*' >/dev/null
cp "$build/screenshots/loading.png" "$build/screenshots/dialog.png" "$root/docs/"
echo "docs/loading.png docs/dialog.png updated"
