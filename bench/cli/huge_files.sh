#!/usr/bin/env bash
# What a recording far larger than its audio costs `tonvale-cli analyze`: 30 s of audio
# in each format followed by a sparse tail up to 4 GiB (zeros, or damage then zeros),
# an mp3 behind an 8 MiB ID3 tag, and 4 GiB of zeros before any audio. Prints wall time
# and peak memory per case against the goals (2 s, 250 MB), then how long SIGTERM takes
# to end a scan while such a file is being decoded. Needs ffmpeg; the wall times only
# mean something on an otherwise idle machine (the load average is printed first).
# Exits 1 when a goal is missed.
#   bench/cli/huge_files.sh [BUILD_DIR]
set -euo pipefail
build=${1:-build/release}
cli=$build/cli/tonvale-cli
[ -x "$cli" ] || { echo "no $cli: build the tonvale-cli target first" >&2; exit 1; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
echo "machine: $(nproc) cores, load average $(cut -d' ' -f1-3 /proc/loadavg)"

ffmpeg -loglevel error -f lavfi -i "sine=frequency=440:sample_rate=44100:duration=30" -ac 2 \
  "$work/base.wav"
cases=()
for ext in wav flac mp3 m4a ogg opus; do
  [ "$ext" = wav ] || ffmpeg -loglevel error -i "$work/base.wav" "$work/base.$ext"
  cp "$work/base.$ext" "$work/zeros.$ext"
  cp "$work/base.$ext" "$work/damaged.$ext"
  head -c 262144 /dev/urandom >> "$work/damaged.$ext"
  truncate -s 4G "$work/zeros.$ext" "$work/damaged.$ext"
  cases+=("zeros.$ext" "damaged.$ext")
done
{ printf 'ID3\x04\x00\x00\x04\x00\x00\x00'; head -c 8388608 /dev/zero; cat "$work/base.mp3"; } \
  > "$work/tagged.mp3"
truncate -s 4G "$work/tagged.mp3"
printf '\0' > "$work/late.mp3"
truncate -s 4G "$work/late.mp3"
dd if="$work/base.mp3" of="$work/late.mp3" bs=1M seek=4095 conv=notrunc status=none
cases+=(tagged.mp3 late.mp3)

status=0
printf '%-16s %8s %8s  %s\n' file wall_s peak_MB outcome
for name in "${cases[@]}"; do
  /usr/bin/time -f '%e %M' -o "$work/time" "$cli" analyze "$work/$name" > "$work/row" 2>&1 || true
  read -r wall kb < <(tail -1 "$work/time")
  mb=$((kb / 1024))
  outcome=$(tail -1 "$work/row" | cut -c1-60)
  printf '%-16s %8s %8s  %s\n' "$name" "$wall" "$mb" "$outcome"
  if awk -v w="$wall" -v m="$mb" 'BEGIN { exit !(w > 2.0 || m > 250) }'; then status=1; fi
done

# SIGTERM while the first of two files is being decoded: how long until the scan ends.
mkdir "$work/lib"
cp "$work/base.wav" "$work/lib/00.wav"
truncate -s 4G "$work/lib/00.wav"
cp "$work/base.flac" "$work/lib/01.flac"
"$cli" analyze "$work/lib" > /dev/null 2>&1 &
pid=$!
sleep 0.3
start=$(date +%s.%N)
kill -TERM "$pid"
wait "$pid" || true
echo "SIGTERM to exit: $(echo "$(date +%s.%N) - $start" | bc) s"
exit $status
