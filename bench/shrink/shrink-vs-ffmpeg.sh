#!/usr/bin/env bash
# The re-encoder (Shrinker::run, the whole job: probe, encode, checks, rename) against the ffmpeg
# program with the same encoder, preset, bit rate, key-frame interval and output options, on 60 s
# films at 720p and 1080p; "encoder" is the encoding alone (HevcEncoder::encode, no checks, no sync
# to the disk). Rounds alternate between them; the medians are printed: wall time, frames per
# second, CPU use as a share of all cores, and the new file's size.
# Usage: bench/shrink/shrink-vs-ffmpeg.sh [build folder] [rounds, default 3]
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
build="${1:-$here/build}"
rounds="${2:-3}"
run="$build/bench/ShrinkRun"
# shellcheck source=fixtures.sh
source "$here/bench/shrink/fixtures.sh"
work="$(mktemp -d /tmp/pelvanor-shrink.XXXXXX)"
trap 'rm -rf "$work"' EXIT
cores=$(nproc)
shrink_films "$build"

compare() { # LABEL FILM
  local label="$1" film="$2" rate gop preset frames r w u s side
  read -r rate gop preset < <("$run" settings "$film" | sed 's/[a-z]*=//g')
  frames=$(frames_of "$film")
  for side in ours encoder ffmpeg; do : > "$work/$side.wall"; : > "$work/$side.cpu"; : > "$work/$side.size"; done
  for ((r = 1; r <= rounds; r++)); do
    cp "$film" "$work/ours.mp4"
    timed "$work/time" "$run" shrink "$work/ours.mp4"
    read -r w u s < "$work/time"
    echo "$w" >> "$work/ours.wall"; echo "$u + $s" | bc >> "$work/ours.cpu"
    stat -c %s "$work/ours.mp4" >> "$work/ours.size"

    timed "$work/time" "$run" encode "$film" "$work/encoder.mp4" "$preset"
    read -r w u s < "$work/time"
    echo "$w" >> "$work/encoder.wall"; echo "$u + $s" | bc >> "$work/encoder.cpu"
    stat -c %s "$work/encoder.mp4" >> "$work/encoder.size"

    timed "$work/time" ffmpeg -nostdin -v error -y -i "$film" -map 0 -c copy \
      -c:v libx265 -preset "$preset" -b:v "$rate" -g "$gop" -tag:v hvc1 -pix_fmt yuv420p \
      -x265-params log-level=error -movflags +faststart "$work/ffmpeg.mp4"
    read -r w u s < "$work/time"
    echo "$w" >> "$work/ffmpeg.wall"; echo "$u + $s" | bc >> "$work/ffmpeg.cpu"
    stat -c %s "$work/ffmpeg.mp4" >> "$work/ffmpeg.size"
  done
  printf '%s: %d frames, %s bit/s, key frames every %s, preset %s, %d rounds, load %s\n' \
    "$label" "$frames" "$rate" "$gop" "$preset" "$rounds" "$(cut -d' ' -f1-3 /proc/loadavg)"
  local ow fw
  for side in ours encoder ffmpeg; do
    w=$(median < "$work/$side.wall"); u=$(median < "$work/$side.cpu"); s=$(median < "$work/$side.size")
    printf '  %-7s %7.2f s wall  %6.1f fps  CPU %5.1f %% of %d cores  %10d bytes\n' \
      "$side" "$w" "$(echo "$frames / $w" | bc -l)" "$(echo "100 * $u / $w / $cores" | bc -l)" "$cores" "$s"
  done
  ow=$(median < "$work/ours.wall"); fw=$(median < "$work/ffmpeg.wall")
  printf '  re-encoder time %.3f x ffmpeg (encoder alone %.3f x), size %+.2f %%\n' "$(echo "$ow / $fw" | bc -l)" \
    "$(echo "$(median < "$work/encoder.wall") / $fw" | bc -l)" \
    "$(echo "100 * ($(median < "$work/ours.size") - $(median < "$work/ffmpeg.size")) / $(median < "$work/ffmpeg.size")" | bc -l)"
}

compare "720p" "$film720"
compare "1080p" "$film1080"
