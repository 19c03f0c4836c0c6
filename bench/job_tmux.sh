#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# What the whole job writes to a real terminal: kelpot in an 80x25 tmux window, on archives
# made by bench/job_make.py, with a key sent every half second (the list's Y, the pauses).
# Prints the bytes that reached tmux per archive (tmux pipe-pane), and the CPU time the tmux
# server spent on the job per archive. Figures only, no pass/fail.
#
#   bench/job_tmux.sh [N]        (default: 1000)
#
# BUILD names the build tree (default: build/).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD:-$root/build}
n=${1:-1000}
command -v tmux >/dev/null || { echo "needs tmux: scripts/install-deps.sh test"; exit 1; }
[ -x "$build/bin/kelpot" ] || { echo "build kelpot first (cmake --preset release)"; exit 1; }

work=$(mktemp -d /tmp/JTXXXXXX)
socket="$work/tmux.sock"
trap 'tmux -S "$socket" kill-server 2>/dev/null || true; rm -rf "$work"' EXIT
python3 "$root/bench/job_make.py" "$n" "$work/SRC"

tmux -S "$socket" -f /dev/null new-session -d -x 80 -y 25 -s job "sleep 1000"
server=$(tmux -S "$socket" display-message -p '#{pid}')
tmux -S "$socket" pipe-pane -o -t job "cat >> '$work/bytes'"
cpu_of() { awk '{ print $14 + $15 }' "/proc/$1/stat"; }
before=$(cpu_of "$server")
tmux -S "$socket" respawn-pane -k -t job \
    "cd '$work/SRC' && TERM=tmux-256color '$build/bin/kelpot'; echo \$? > '$work/status'"
while [ ! -f "$work/status" ]; do
    sleep 0.5
    tmux -S "$socket" send-keys -t job y 2>/dev/null || true
done
after=$(cpu_of "$server")
ticks=$(getconf CLK_TCK)
bytes=$(stat -c %s "$work/bytes")
printf 'N=%d status=%s bytes_per_zip=%.0f tmux_cpu_ms_per_zip=%.4f\n' "$n" "$(cat "$work/status")" \
    "$(echo "$bytes / $n" | bc -l)" "$(echo "1000 * ($after - $before) / $ticks / $n" | bc -l)"
