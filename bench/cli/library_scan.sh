#!/usr/bin/env bash
# Library scan figures of tonvale-cli against its goals: throughput with one and
# two workers, peak memory per worker count, and process start time of a command
# that decodes nothing and of one that analyses one clip of each format. Needs a
# Release build and hyperfine; the wall-time goals only mean something on an
# otherwise idle machine (the load average is printed first). Exits 1 when a goal
# is missed.
#   bench/cli/library_scan.sh [BUILD_DIR] [AUDIO_DIR]
set -euo pipefail
build=${1:-build/release}
audio=${2:-/work/devsets/a/audio}
cli=$build/cli/tonvale-cli
[ -x "$cli" ] || { echo "no $cli: build the tonvale-cli target first" >&2; exit 1; }
command -v hyperfine > /dev/null || { echo "hyperfine is not installed" >&2; exit 1; }
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
# The files the scan itself picks, and the first of each format as single clips.
"$cli" analyze -j 2 "$audio" > "$out/rows.csv" || true
files=$(($(wc -l < "$out/rows.csv") - 1))
clips=$(tail -n +2 "$out/rows.csv" | cut -d, -f1 | awk -F. '!seen[tolower($NF)]++')

echo "machine: $(nproc) cores, load average $(cut -d' ' -f1-3 /proc/loadavg)"
echo "library: $audio ($files files)"

for jobs in 1 2; do
  hyperfine -N --warmup 1 --runs 5 --export-json "$out/j$jobs.json" \
    "$cli analyze -j $jobs $audio" > /dev/null
  /usr/bin/time -f '%M' -o "$out/rss$jobs" "$cli" analyze -j "$jobs" "$audio" > /dev/null
done
hyperfine -N --warmup 5 --runs 60 --export-json "$out/chord.json" "$cli chord C" > /dev/null
for clip in $clips; do
  hyperfine -N --warmup 2 --runs 20 --export-json "$out/clip.${clip##*.}.json" \
    "$cli analyze -j 1 $clip" > /dev/null
done
loader_cycles=$(LD_DEBUG=statistics "$cli" chord C 2>&1 >/dev/null |
  awk '/total startup time in dynamic loader/ { print $(NF-1) }' | head -1)

python3 - "$out" "$files" "$loader_cycles" <<'PY'
import glob, json, os, sys
out, files, cycles = sys.argv[1], int(sys.argv[2]), sys.argv[3]
missed = []
def verdict(ok, what):
    if not ok:
        missed.append(what)
    return "met" if ok else "MISSED"
def result(path):
    return json.load(open(path))["results"][0]
rates = {}
for jobs in (1, 2):
    r = result(f"{out}/j{jobs}.json")
    rates[jobs] = files / r["median"]
    rss = int(open(f"{out}/rss{jobs}").read().split()[-1]) / 1024
    budget = 100 + 60 * jobs
    print(f"-j {jobs}: median {r['median']:.2f} s wall ({rates[jobs]:.1f} files/s), "
          f"user+sys {r['user'] + r['system']:.2f} s, peak {rss:.0f} MB "
          f"(budget {budget} MB: {verdict(rss <= budget, f'peak memory at -j {jobs}')})")
ratio = rates[2] / rates[1]
print(f"-j 2 / -j 1 throughput: {ratio:.2f}x (goal >= 1.8x: {verdict(ratio >= 1.8, 'throughput')})")
# On a busy machine the wall times say little; the processor time of the two runs
# still shows what the second worker costs, and so the best ratio two idle cores allow.
cpu = {jobs: result(f"{out}/j{jobs}.json")["user"] + result(f"{out}/j{jobs}.json")["system"] for jobs in (1, 2)}
print(f"processor time -j 2 / -j 1: {cpu[2] / cpu[1]:.3f} (two idle cores could give {2 * cpu[1] / cpu[2]:.2f}x)")
r = result(f"{out}/chord.json")
print(f"chord C: median {r['median'] * 1e3:.1f} ms, min {r['min'] * 1e3:.1f} ms, "
      f"user+sys {(r['user'] + r['system']) * 1e3:.1f} ms "
      f"(goal 20 ms: {verdict(r['median'] <= 0.020, 'chord C start')})")
for path in sorted(glob.glob(f"{out}/clip.*.json")):
    fmt = path.split(".")[-2]
    r = result(path)
    print(f"analyze of one {fmt} clip: median {r['median'] * 1e3:.1f} ms, min {r['min'] * 1e3:.1f} ms, "
          f"user+sys {(r['user'] + r['system']) * 1e3:.1f} ms "
          f"(goal 120 ms: {verdict(r['median'] <= 0.12, f'one {fmt} clip')})")
print(f"chord C: {cycles} cycles in the dynamic loader")
if missed:
    print("missed: " + ", ".join(missed))
    sys.exit(1)
PY
