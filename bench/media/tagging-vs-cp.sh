#!/usr/bin/env bash
# Tagging a film against cp of the same file in the same folder, in alternating rounds: a 1 GiB
# and a 100 MiB MP4 with the movie header in front (as the stream downloads are written), and the
# 1 GiB one with the header at the end. Prints the median wall times: cp, cp followed by a sync of
# the copy, and the tagger's own time (TagFilm measures it around the call, without its start-up).
# Usage: bench/media/tagging-vs-cp.sh [build folder] [rounds]
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
build="${1:-$here/build}"
rounds="${2:-5}"
tool="$build/bench/TagFilm"
work="$(mktemp -d "${PELVANOR_BENCH_DIR:-/tmp}/pelvanor-tagging.XXXXXX")"
trap 'rm -rf "$work"' EXIT

# 20 s of 720p MPEG-4 picture and sound, repeated up to the size.
ffmpeg -nostdin -loglevel error -f lavfi -i testsrc2=size=1280x720:rate=25 -f lavfi -i sine=sample_rate=48000 \
  -t 20 -c:v mpeg4 -q:v 2 -g 50 -c:a aac "$work/base.mp4"
make_film() { # name, bytes, movflags
  ffmpeg -nostdin -loglevel error -stream_loop -1 -i "$work/base.mp4" -map 0 -c copy -fs "$2" \
    ${3:+-movflags "$3"} "$work/$1"
}
make_film front-1g.mp4 $((1024 * 1024 * 1024)) +faststart
make_film front-100m.mp4 $((100 * 1024 * 1024)) +faststart
make_film end-1g.mp4 $((1024 * 1024 * 1024)) ""

now() { date +%s.%N; }
median() { sort -n | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

run() { # film
  local film="$work/$1" start end round out
  : > "$work/cp.times"; : > "$work/sync.times"; : > "$work/tag.times"
  for round in $(seq "$rounds"); do
    start=$(now); cp "$film" "$work/copy.mp4"; end=$(now)
    echo "$end - $start" | bc >> "$work/cp.times"
    rm -f "$work/copy.mp4"; sync
    # A copy that is on the disk when it is done, as the tagger's work file is before its rename.
    start=$(now); cp "$film" "$work/copy.mp4"; sync "$work/copy.mp4"; end=$(now)
    echo "$end - $start" | bc >> "$work/sync.times"
    rm -f "$work/copy.mp4"; sync
    out=$("$tool" "$film")
    echo "$out" | sed -n 's/.*wall=\([0-9.]*\).*/\1/p' >> "$work/tag.times"
    sync
  done
  local cp synced tag
  cp=$(median < "$work/cp.times"); synced=$(median < "$work/sync.times"); tag=$(median < "$work/tag.times")
  printf '%-15s %10d bytes  cp %6.3f s  cp+sync %6.3f s  tag %6.3f s  tag/cp %5.2f  tag/(cp+sync) %5.2f\n' \
    "$1" "$(stat -c %s "$film")" "$cp" "$synced" "$tag" "$(echo "$tag / $cp" | bc -l)" "$(echo "$tag / $synced" | bc -l)"
}

echo "median of $rounds alternating rounds, files in $work"
run front-100m.mp4
run front-1g.mp4
run end-1g.mp4
