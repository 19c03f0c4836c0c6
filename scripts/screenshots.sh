#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Refreshes the README's pictures from a real terminal: kelpot runs in xterm on a virtual X
# display (Xvfb), and ImageMagick reads the window back.
#   docs/loading.png  the loading panel, xterm as a VT340 (sixel), the run stopped while it
#                     builds the name list of a folder of many archives
#   docs/dialog.png   the confirmation dialog of the demo folder, the same terminal
#   docs/cells.png    the same dialog in xterm without images: the picture in cells
#   docs/ansi.png     an ANSI description (FILE_ID.ANS) shown through ANSI.SYS (--ansi)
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
# environment settings that follow (xterm passes COLORTERM on to no program) and the
# arguments in $KELPOT_ARGS.
start() {
  local dir=$1 terminal=$2
  shift 2
  (cd "$dir" && DISPLAY=$display PATH="$build/bin:$PATH" exec xterm -ti "$terminal" -fn 8x16 -geometry 80x25+0+0 \
     -bw 0 -xrm 'XTerm*internalBorder: 0' -xrm 'XTerm*scrollBar: false' -e env "$@" "$build/bin/kelpot" ${KELPOT_ARGS:-}) &
  xterm_pid=$!
}
stop() {
  kill "$xterm_pid" 2>/dev/null || true
  wait "$xterm_pid" 2>/dev/null || true
  xterm_pid=""
}
# The window at the top left: 80x25 cells of 8x16 pixels, unless $2 gives another size.
shoot() { import -display "$display" -window root -crop "${2:-640x400}+0+0" +repage "$1"; }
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
# An ANSI description, shown through ANSI.SYS: the list is answered by a key typed into the
# terminal before kelpot starts (TIOCSTI from the program xterm runs, which kelpot keeps).
# The fixed 8x16 font has no block characters: DejaVu Sans Mono at 10 points, cells of 8x17.
mkdir "$work/ansi"
python3 - "$work/ansi" <<'PY'
import os, sys, zipfile
E = "\x1b["
art = "".join([
    E + "4C" + E + "0;34m" + "\u2584" * 44 + "\r\n",
    E + "4C" + E + "0;1;36;44m \u2591\u2592\u2593\u2588 " + E + "33mN E O N   N I G H T S"
    + E + "36m \u2588\u2593\u2592\u2591 " + E + "0;44m" + " " * 11 + E + "0m\r\n",
    E + "4C" + E + "0;1;35;44m  a night drive through a city of light  " + E + "0;44m   " + E + "0m\r\n",
    E + "4C" + E + "0;34m" + "\u2580" * 44 + "\r\n",
    E + "6C" + E + "0;1;32mVGA" + E + "0;37m \u00b7 " + E + "1;31mSound Blaster" + E + "0;37m \u00b7 "
    + E + "1;37m386+" + E + "0;37m \u00b7 " + E + "1;33mFreeware 1994" + E + "0m\r\n",
])
data = art.encode("cp437") + b"\x1aSAUCE00"
with zipfile.ZipFile(os.path.join(sys.argv[1], "NEON.ZIP"), "w", zipfile.ZIP_DEFLATED) as z:
    z.writestr("FILE_ID.DIZ", b"NEON NIGHTS - a night drive (VGA, SB)\r\n")
    z.writestr("FILE_ID.ANS", data)
PY
(cd "$work/ansi" && DISPLAY=$display PATH="$build/bin:$PATH" exec xterm -ti vt100 -fa 'DejaVu Sans Mono' -fs 10 -geometry 80x25+0+0 \
   -bw 0 -xrm 'XTerm*internalBorder: 0' -xrm 'XTerm*scrollBar: false' -e env COLORTERM=truecolor \
   python3 -c 'import fcntl, os, sys, termios; fcntl.ioctl(0, termios.TIOCSTI, b"y"); os.execv(sys.argv[1], sys.argv[1:])' \
   "$build/bin/kelpot" --ansi) &
xterm_pid=$!
for _ in $(seq 300); do [ -s "$work/ansi/NEON.ANS" ] && break; sleep 0.05; done
[ -s "$work/ansi/NEON.ANS" ] || { echo "screenshots.sh: kelpot did not store NEON.ANS" >&2; exit 1; }
sleep 1  # the closing report
shoot "$root/docs/ansi.png" 640x425
stop
echo "docs/loading.png docs/dialog.png docs/cells.png docs/ansi.png updated"
