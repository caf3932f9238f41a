#!/usr/bin/env bash
# Runs `tonvale-cli analyze` over the development set and scores it, then scores
# the variants of the analysis choices.
#
#   /usr/bin/python3 ../shared/bench/make_dataset.py --out build/devset   # once
#   cmake -S . -B build/rel -G Ninja -DCMAKE_BUILD_TYPE=Release
#   cmake --build build/rel --target tonvale-cli analysis_choices
#   bench/analysis/run_devset.sh build/rel build/devset [--no-variants]
#
# Prints the score table of the cli run (one process per file, so the seconds
# include process start), its peak memory, and one table row per variant.
set -euo pipefail
BUILD=${1:?build dir}
DEVSET=${2:?devset dir}
SCORE=${SCORE:-/work/shared/bench/score.py}
OUT=$(mktemp -d)
trap 'rm -rf "$OUT"' EXIT

echo "file,key,mode,tempo,seconds,confidence,second_key,second_mode" > "$OUT/tonvale.csv"
peak=0
for f in "$DEVSET"/audio/*; do
    start=$(date +%s.%N)
    /usr/bin/time -f "%M" -o "$OUT/mem" "$BUILD/cli/tonvale-cli" analyze "$f" | tail -n +2 >> "$OUT/tonvale.csv"
    end=$(date +%s.%N)
    awk -v a="$start" -v b="$end" 'BEGIN { printf "%.4f\n", b - a }' >> "$OUT/process_seconds"
    kb=$(tail -1 "$OUT/mem")
    (( kb > peak )) && peak=$kb
done
/usr/bin/python3 "$SCORE" --truth "$DEVSET/truth.csv" --markdown --errors "$OUT/tonvale.csv"
echo
echo "median wall time of one tonvale-cli process per file (start, decoding, analysis): $(sort -n "$OUT/process_seconds" | awk '{a[NR]=$1} END {print a[int((NR+1)/2)]}') s"
echo "peak memory of one tonvale-cli analyze process: $((peak / 1024)) MB"

if [[ "${3:-}" != "--no-variants" ]]; then
    echo
    "$BUILD/bench/analysis/analysis_choices" "$OUT/variants" "$DEVSET"/audio/*
    for f in "$OUT"/variants/*.csv; do
        /usr/bin/python3 "$SCORE" --truth "$DEVSET/truth.csv" --markdown "$f" | tail -1
    done
fi
