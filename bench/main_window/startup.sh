#!/usr/bin/env bash
# Start to window of the main window under Xvfb: from the moment the program is started
# to the moment its window is mapped on the screen, cold (a fresh home: no settings, no
# media-framework registry) and warm (the same home again). Also the program's own CPU
# time up to then, so a loaded machine can be told from a slow program.
#   bash bench/main_window/startup.sh [BUILD_DIR] [RUNS]
# Goal: warm start ≤ 0.3 s. Build with -DCMAKE_BUILD_TYPE=Release for figures.
set -euo pipefail

build=${1:-build-release}
runs=${2:-7}
program=$build/tonvale
[ -x "$program" ] || { echo "no $program: build the tonvale target first" >&2; exit 1; }
command -v Xvfb >/dev/null && command -v xwininfo >/dev/null ||
  { echo "needs Xvfb and xwininfo (x11-utils)" >&2; exit 1; }

work=$(mktemp -d)
xvfb_pid=
cleanup() {
  [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

# A display of our own (the server picks a free number), so nothing else is disturbed.
Xvfb -displayfd 3 -screen 0 1366x768x24 -nolisten tcp 3>"$work/display" >/dev/null 2>&1 &
xvfb_pid=$!
for _ in $(seq 200); do [ -s "$work/display" ] && break; sleep 0.05; done
display=:$(head -n1 "$work/display")

ticks=$(getconf CLK_TCK)

# One start: prints "<seconds to window> <cpu seconds>".
one_start() {
  local home=$1
  local start end pid cpu
  start=$(date +%s%N)
  HOME=$home XDG_CONFIG_HOME=$home/.config XDG_CACHE_HOME=$home/.cache \
    XDG_DATA_HOME=$home/.local/share DISPLAY=$display QT_QPA_PLATFORM=xcb \
    "$program" >/dev/null 2>&1 &
  pid=$!
  # The window is on the screen once it is viewable under its title.
  until xwininfo -display "$display" -root -tree 2>/dev/null | grep -q '"Tonvale & MIDI Toolkit'; do
    kill -0 "$pid" 2>/dev/null || { echo "the program ended before its window showed" >&2; return 1; }
    sleep 0.005
  done
  end=$(date +%s%N)
  cpu=$(awk -v t="$ticks" '{ printf "%.3f", ($14 + $15) / t }' "/proc/$pid/stat")
  kill "$pid"; wait "$pid" 2>/dev/null || true
  awk -v s="$start" -v e="$end" -v c="$cpu" 'BEGIN { printf "%.3f %s\n", (e - s) / 1e9, c }'
}

median() { sort -n | awk '{ a[NR] = $1 } END { print (NR % 2) ? a[(NR + 1) / 2] : (a[NR / 2] + a[NR / 2 + 1]) / 2 }'; }

cold=() warm=()
for i in $(seq "$runs"); do
  home=$work/home$i
  mkdir -p "$home"
  cold+=("$(one_start "$home")")
  warm+=("$(one_start "$home")")
done

echo "load average: $(cut -d' ' -f1-3 /proc/loadavg) on $(nproc) cores"
for kind in cold warm; do
  declare -n rows=$kind
  wall=$(printf '%s\n' "${rows[@]}" | cut -d' ' -f1 | median)
  cpu=$(printf '%s\n' "${rows[@]}" | cut -d' ' -f2 | median)
  printf '%s start to window: median %.3f s wall, %.3f s CPU (%d runs)\n' "$kind" "$wall" "$cpu" "$runs"
done
