#!/usr/bin/env bash
# Refreshes the README's pictures from a real terminal: kelpot runs in xterm on a virtual X
# display (Xvfb), and ImageMagick reads the window back.
#   docs/loading.png  the loading panel, xterm as a VT340 (sixel), the run stopped while it
#                     builds the name list of a folder of many archives
#   docs/dialog.png   the confirmation dialog of the demo folder, the same terminal
#   docs/cells.png    the same dialog in xterm without images: the picture in cells
# Needs what `scripts/install-deps.sh test` installs. Usage: scripts/screenshots.sh [build dir,
# default build]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build}
for tool in Xvfb xterm import; do
  command -v "$tool" >/dev/null || { echo "screenshots.sh: $tool is missing (scripts/install-deps.sh test)" >&2; exit 1; }
done
[ -x "$build/bin/kelpot" ] || { echo "screenshots.sh: no $build/bin/kelpot (build it first)" >&2; exit 1; }

work=$(mktemp -d)
xvfb_pid=""
xterm_pid=""
cleanup() {
  [ -n "$xterm_pid" ] && kill "$xterm_pid" 2>/dev/null || true
  [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

# A display number of Xvfb's own choosing.
Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp >/dev/null 2>&1 3>"$work/display" &
xvfb_pid=$!
for _ in $(seq 100); do [ -s "$work/display" ] && break; sleep 0.1; done
display=":$(head -n1 "$work/display")"

# Starts kelpot in xterm in folder $1, as terminal $2 (vt340: sixel; vt100: none), with the
# environment settings that follow (xterm passes COLORTERM on to no program).
start() {
  local dir=$1 terminal=$2
  shift 2
  (cd "$dir" && DISPLAY=$display PATH="$build/bin:$PATH" exec xterm -ti "$terminal" -fn 8x16 -geometry 80x25+0+0 \
     -bw 0 -xrm 'XTerm*internalBorder: 0' -xrm 'XTerm*scrollBar: false' -e env "$@" "$build/bin/kelpot") &
  xterm_pid=$!
}
stop() {
  kill "$xterm_pid" 2>/dev/null || true
  wait "$xterm_pid" 2>/dev/null || true
  xterm_pid=""
}
shoot() { import -display "$display" -window root -crop 640x400+0+0 +repage "$1"; }
wait_for_list() {
  for _ in $(seq 300); do [ -s "$1/TARNEL2.SEQ" ] && return 0; sleep 0.05; done
  echo "screenshots.sh: kelpot did not reach the name list" >&2
  exit 1
}

# The loading panel: the run is stopped while it echoes the names of 5000 archives.
mkdir "$work/many"
python3 - "$work/many" <<'PY'
import os, sys
for i in range(1, 5001):
    open(os.path.join(sys.argv[1], "SHR%05d.ZIP" % i), "w").close()
PY
start "$work/many" vt340
wait_for_list "$work/many"
while [ "$(wc -l <"$work/many/TARNEL2.SEQ")" -lt 500 ]; do sleep 0.01; done
kelpot_pid=$(pgrep -P "$xterm_pid")
kill -STOP "$kelpot_pid"
sleep 0.3
shoot "$root/docs/loading.png"
kill -CONT "$kelpot_pid"
stop

# The dialog, with images and in cells.
"$root/scripts/make-demo.sh" "$work/demo"
for picture in dialog cells; do
  rm -rf "$work/run" && cp -a "$work/demo" "$work/run"
  if [ "$picture" = dialog ]; then
    start "$work/run" vt340
  else
    start "$work/run" vt100 COLORTERM=truecolor
  fi
  wait_for_list "$work/run"
  sleep 2  # the growing box and the dialog
  shoot "$root/docs/$picture.png"
  stop
done
echo "docs/loading.png docs/dialog.png docs/cells.png updated"
