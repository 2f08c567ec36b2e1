#!/usr/bin/env bash
# Size, time and picture quality (SSIM against the source) of the re-encoder's output for each x265
# preset, at the bit rate the re-encoder chooses, on the 60 s films at 720p and 1080p. Every round
# runs each setting once, in turn, so that a busy machine slows them alike; medians are printed.
# THREADS (default "0") lists the numbers of frames x265 encodes in parallel to try, 0 for its choice;
# ROUNDS (default 1) the rounds.
# Usage: [ROUNDS=3] [THREADS="0 4 8"] bench/shrink/presets.sh [build folder] [presets…]
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
build="${1:-$here/build}"
shift || true
presets=("$@")
[ ${#presets[@]} -gt 0 ] || presets=(ultrafast superfast veryfast faster fast medium)
rounds="${ROUNDS:-1}"
run="$build/bench/ShrinkRun"
# shellcheck source=fixtures.sh
source "$here/bench/shrink/fixtures.sh"
work="$(mktemp -d /tmp/pelvanor-presets.XXXXXX)"
trap 'rm -rf "$work"' EXIT
cores=$(nproc)
shrink_films "$build"

settings=()
for film in "$film720" "$film1080"; do
  for preset in "${presets[@]}"; do
    for threads in ${THREADS:-0}; do settings+=("$film|$preset|$threads"); done
  done
done

for ((r = 1; r <= rounds; r++)); do
  for i in "${!settings[@]}"; do
    IFS='|' read -r film preset threads <<< "${settings[$i]}"
    timed "$work/time" "$run" encode "$film" "$work/out-$i.mp4" "$preset" "$threads"
    read -r w u s < "$work/time"
    echo "$w" >> "$work/$i.wall"
    echo "$u + $s" | bc >> "$work/$i.cpu"
  done
done

printf 'load after %d rounds: %s\n' "$rounds" "$(cut -d' ' -f1-3 /proc/loadavg)"
printf '%-6s %-10s %7s %8s %7s %6s %11s %8s\n' film preset threads wall fps CPU% bytes SSIM
for i in "${!settings[@]}"; do
  IFS='|' read -r film preset threads <<< "${settings[$i]}"
  label=$(basename "$film" .mp4); label=${label#film-}
  w=$(median < "$work/$i.wall"); c=$(median < "$work/$i.cpu")
  ssim=$(ffmpeg -nostdin -i "$work/out-$i.mp4" -i "$film" -lavfi "[0:v][1:v]ssim" -f null - 2>&1 \
    | sed -n 's/.*All:\([0-9.]*\).*/\1/p')
  printf '%-6s %-10s %7s %7.2fs %7.1f %5.0f%% %11d %8s\n' "$label" "$preset" "$threads" "$w" \
    "$(echo "$(frames_of "$film") / $w" | bc -l)" "$(echo "100 * $c / $w / $cores" | bc -l)" \
    "$(stat -c %s "$work/out-$i.mp4")" "$ssim"
done
