#!/usr/bin/env bash
# Library scan figures of tonvale-cli: throughput with one and two workers, peak
# memory per worker count, and process start time of a command that decodes nothing
# and of one that analyses one clip. Needs a Release build and hyperfine.
#   bench/cli/library_scan.sh [BUILD_DIR] [AUDIO_DIR]
set -euo pipefail
build=${1:-build/release}
audio=${2:-/work/devsets/a/audio}
cli=$build/cli/tonvale-cli
[ -x "$cli" ] || { echo "no $cli: build the tonvale-cli target first" >&2; exit 1; }
command -v hyperfine > /dev/null || { echo "hyperfine is not installed" >&2; exit 1; }
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
# The files the scan itself picks, and the first of them as the single clip.
"$cli" analyze -j 2 "$audio" > "$out/rows.csv" || true
files=$(($(wc -l < "$out/rows.csv") - 1))
clip=$(sed -n '2p' "$out/rows.csv" | cut -d, -f1)

echo "machine: $(nproc) cores, load average $(cut -d' ' -f1-3 /proc/loadavg)"
echo "library: $audio ($files files)"

for jobs in 1 2; do
  hyperfine -N --warmup 1 --runs 5 --export-json "$out/j$jobs.json" \
    "$cli analyze -j $jobs $audio" > /dev/null
  /usr/bin/time -f '%M' -o "$out/rss$jobs" "$cli" analyze -j "$jobs" "$audio" > /dev/null
done
hyperfine -N --warmup 5 --runs 60 --export-json "$out/chord.json" "$cli chord C" > /dev/null
hyperfine -N --warmup 2 --runs 20 --export-json "$out/clip.json" "$cli analyze -j 1 $clip" > /dev/null
loader_cycles=$(LD_DEBUG=statistics "$cli" chord C 2>&1 >/dev/null |
  awk '/total startup time in dynamic loader/ { print $(NF-1) }' | head -1)

python3 - "$out" "$files" "$loader_cycles" <<'PY'
import json, sys
out, files, cycles = sys.argv[1], int(sys.argv[2]), sys.argv[3]
def result(name):
    return json.load(open(f"{out}/{name}.json"))["results"][0]
rates = {}
for jobs in (1, 2):
    r = result(f"j{jobs}")
    rates[jobs] = files / r["median"]
    rss = int(open(f"{out}/rss{jobs}").read().split()[-1]) / 1024
    print(f"-j {jobs}: median {r['median']:.2f} s wall ({rates[jobs]:.1f} files/s), "
          f"user+sys {r['user'] + r['system']:.2f} s, peak {rss:.0f} MB "
          f"(budget {100 + 60 * jobs} MB)")
print(f"-j 2 / -j 1 throughput: {rates[2] / rates[1]:.2f}x (goal >= 1.8x)")
for name, label, goal in (("chord", "chord C", "0.020"), ("clip", "analyze of one clip", "0.12")):
    r = result(name)
    print(f"{label}: median {r['median'] * 1e3:.1f} ms, min {r['min'] * 1e3:.1f} ms, "
          f"user+sys {(r['user'] + r['system']) * 1e3:.1f} ms (goal {float(goal) * 1e3:.0f} ms)")
print(f"chord C: {cycles} cycles in the dynamic loader")
PY
