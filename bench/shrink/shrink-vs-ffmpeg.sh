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

# side_ours / side_encoder / side_ffmpeg FILM RATE GOP PRESET: one timed run, its figures appended.
side_ours() {
  cp "$1" "$work/ours.mp4"
  timed "$work/time" "$run" shrink "$work/ours.mp4"
  record ours
}
side_encoder() {
  timed "$work/time" "$run" encode "$1" "$work/encoder.mp4" "$4"
  record encoder
}
side_ffmpeg() {
  timed "$work/time" ffmpeg -nostdin -v error -y -i "$1" -map 0 -c copy \
    -c:v libx265 -preset "$4" -b:v "$2" -g "$3" -tag:v hvc1 -pix_fmt yuv420p \
    -x265-params log-level=error -movflags +faststart "$work/ffmpeg.mp4"
  record ffmpeg
}
record() { # SIDE
  local w u s
  read -r w u s < "$work/time"
  echo "$w" >> "$work/$1.wall"; echo "$u + $s" | bc >> "$work/$1.cpu"
  stat -c %s "$work/$1.mp4" >> "$work/$1.size"
}

compare() { # LABEL FILM
  local label="$1" film="$2" rate gop preset frames r w u s side sides=(ours encoder ffmpeg)
  read -r rate gop preset < <("$run" settings "$film" | sed 's/[a-z]*=//g')
  frames=$(frames_of "$film")
  for side in "${sides[@]}"; do : > "$work/$side.wall"; : > "$work/$side.cpu"; : > "$work/$side.size"; done
  for ((r = 0; r < rounds; r++)); do
    # Each round starts with the next side, so that none always runs first.
    for ((i = 0; i < 3; i++)); do
      "side_${sides[(r + i) % 3]}" "$film" "$rate" "$gop" "$preset"
    done
  done
  printf '%s: %d frames, %s bit/s, key frames every %s, preset %s, %d rounds, load %s\n' \
    "$label" "$frames" "$rate" "$gop" "$preset" "$rounds" "$(cut -d' ' -f1-3 /proc/loadavg)"
  local ow fw
  for side in "${sides[@]}"; do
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
