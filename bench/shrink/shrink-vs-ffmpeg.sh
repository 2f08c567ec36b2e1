#!/usr/bin/env bash
# The re-encoder against the commands a user would run instead, with the same encoder (x265),
# preset, bit rate and key-frame interval and the sound and subtitles copied, each with its own
# threading as a user would run it:
#   ffmpeg     the ffmpeg program (the reference of the ratios)
#   ours       the re-encoder's whole job (ShrinkRun shrink: probe, encode, checks, sync, rename)
#   encoder    the encoding alone (HevcEncoder::encode)
#   HandBrake  HandBrakeCLI with its filters off
# on 60 s films at 540p, 720p and 1080p, as whole processes in rotated rounds (bench/support/fair.sh).
# Each new file's size and its SSIM against the film are printed, and the re-encoder's are checked
# against ffmpeg's (size within 2 %, SSIM within 0.002); a failed check ends with status 1.
# Usage: bench/shrink/shrink-vs-ffmpeg.sh [build folder] [rounds, default 3]
# Installs what it lacks of ffmpeg, handbrake-cli and bc when it runs as root.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
build="$(cd "${1:-$here/build}" && pwd)"
rounds="${2:-3}"
run="$build/bench/ShrinkRun"
source "$here/bench/support/fair.sh"
# shellcheck source=fixtures.sh
source "$here/bench/shrink/fixtures.sh"
fair_need ffmpeg ffmpeg
fair_need bc bc
sides=(ffmpeg ours encoder)
if fair_need handbrake-cli HandBrakeCLI; then sides+=(HandBrake); fi
work="$(mktemp -d /tmp/pelvanor-shrink.XXXXXX)"
trap 'rm -rf "$work"' EXIT
FAIR_DIR="$work"
shrink_films "$build"

film="" rate="" gop="" preset=""
out() { echo "$work/$1.mp4"; }

fair_prepare() {
  rm -f "$(out "$1")"
  if [ "$1" = ours ]; then cp "$film" "$(out ours)"; fi
}

fair_run() {
  case "$1" in
    ffmpeg)
      ffmpeg -nostdin -v error -y -i "$film" -map 0 -c copy \
        -c:v libx265 -preset "$preset" -b:v "$rate" -g "$gop" -tag:v hvc1 -pix_fmt yuv420p \
        -x265-params log-level=error -movflags +faststart "$(out ffmpeg)" ;;
    ours) "$run" shrink "$(out ours)" ;;
    encoder) "$run" encode "$film" "$(out encoder)" "$preset" ;;
    HandBrake)
      HandBrakeCLI -i "$film" -o "$(out HandBrake)" -f av_mp4 -O -e x265 --encoder-preset "$preset" \
        -b $((rate / 1000)) -x "keyint=$gop" --vfr --all-audio -E copy --all-subtitles --crop-mode none \
        --no-comb-detect --no-decomb --no-deinterlace --no-detelecine --no-hqdn3d --no-nlmeans \
        --no-chroma-smooth --no-unsharp --no-lapsharp --no-deblock ;;
  esac
}

# The output of the first round is measured; a later round's must be as long.
fair_check() {
  local new
  new="$(out "$1")"
  [ "$(frames_of "$new")" = "$frames" ] || return 1
  [ -f "$work/$1.quality" ] && return 0
  echo "$(stat -c %s "$new") $(ssim_of "$new")" > "$work/$1.quality"
}

fair_cleanup() { rm -f "$(out "$1")"; }

ssim_of() { # NEW
  ffmpeg -nostdin -i "$1" -i "$film" -lavfi "[0:v][1:v]ssim" -f null - 2>&1 | sed -n 's/.*All:\([0-9.]*\).*/\1/p'
}

status=0
compare() { # LABEL FILM
  film="$2"
  read -r rate gop preset < <("$run" settings "$film" | sed 's/[a-z]*=//g')
  frames=$(frames_of "$film")
  rm -f "$work"/*.quality
  fair_compare "$1: $frames frames, $rate bit/s, key frames every $gop, preset $preset, $(nproc) cores" \
    "$rounds" "${sides[@]}"
  local side size ssim
  for side in "${sides[@]}"; do
    read -r size ssim < "$work/$side.quality"
    printf '  %-22s %11d bytes  SSIM %s\n' "$side" "$size" "$ssim"
  done
  read -r size ssim < "$work/ffmpeg.quality"
  read -r ours_size ours_ssim < "$work/ours.quality"
  awk -v s="$ours_size" -v q="$ours_ssim" -v fs="$size" -v fq="$ssim" 'BEGIN {
    d = s / fs - 1; e = q - fq; ok = (d <= 0.02 && d >= -0.02 && e <= 0.002 && e >= -0.002)
    printf "  re-encoder against ffmpeg: size %+.2f %%, SSIM %+.5f: %s\n", 100 * d, e, ok ? "ok" : "OUT OF BOUNDS"
    exit !ok }' || status=1
}

compare "540p" "$film540"
compare "720p" "$film720"
compare "1080p" "$film1080"
exit $status
