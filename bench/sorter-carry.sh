#!/usr/bin/env bash
# Carrying a film to another file system (SorterCarryTool: Sorter::carry as a whole process, a checked
# copy through the part file, flushed, renamed, the folder flushed, then the source removed) against
# what a user would run instead, both ways between tmpfs (/dev/shm) and the disk of /tmp, at 256 MiB
# and 1 GiB:
#   cp+sync+rm   cp, sync of the copy, rm of the source (the reference)
#   mv+sync      mv, then sync of the moved file
# Each round begins from a fresh source, made and synced outside the clock. Then moves of 1 MiB and
# 1 GiB on one file system, which must be one rename whatever the size.
# Usage: bench/sorter-carry.sh [build folder] [rounds, default 5]
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${1:-$here/build}"
rounds="${2:-5}"
tool="$build/bench/SorterCarryTool"
source "$here/bench/support/fair.sh"
fair_need bc bc
disk="$(mktemp -d /tmp/pelvanor-carry.XXXXXX)"
shm="$(mktemp -d /dev/shm/pelvanor-carry.XXXXXX)"
trap 'rm -rf "$disk" "$shm"' EXIT
FAIR_DIR="$disk"

if [ "$(stat -c %d "$disk")" = "$(stat -c %d "$shm")" ]; then
  echo "/tmp and /dev/shm are one file system here: nothing to compare" >&2
  exit 1
fi

source="" folder=""

fair_prepare() {
  rm -f "$folder/film.mp4"
  cp "$source" "$source.src"
}

fair_run() {
  case "$1" in
    cp+sync+rm) cp "$source.src" "$folder/film.mp4" && sync "$folder/film.mp4" && rm "$source.src" ;;
    mv+sync) mv "$source.src" "$folder/film.mp4" && sync "$folder/film.mp4" ;;
    carry) "$tool" "$source.src" "$folder/film.mp4" > /dev/null ;;
  esac
}

# The film arrived whole and its source is gone.
fair_check() {
  [ ! -e "$source.src" ] && [ "$(stat -c %s "$folder/film.mp4")" = "$(stat -c %s "$source")" ]
}

fair_cleanup() { rm -f "$folder/film.mp4"; }

compare() { # label, source, target folder
  source="$2" folder="$3" FAIR_BYTES=$(stat -c %s "$2")
  fair_compare "$1" "$rounds" cp+sync+rm carry mv+sync
}

for size in 256 1024; do
  head -c $((size * 1024 * 1024)) /dev/urandom > "$shm/film-$size.mp4"
  cp "$shm/film-$size.mp4" "$disk/film-$size.mp4"
done
sync

echo "carrying across file systems, whole processes, $rounds rotated rounds, each side synced"
for size in 256 1024; do
  compare "$size MiB, tmpfs -> disk" "$shm/film-$size.mp4" "$disk"
  compare "$size MiB, disk -> tmpfs" "$disk/film-$size.mp4" "$shm"
done

echo "one file system (a rename), $rounds rounds, load $(fair_load):"
head -c $((1024 * 1024)) /dev/urandom > "$disk/small.mp4"
for file in small film-1024; do
  : > "$disk/move.times"
  for round in $(seq "$rounds"); do
    mkdir -p "$disk/library"
    start=$(date +%s.%N)
    "$tool" "$disk/$file.mp4" "$disk/library/$file.mp4" > /dev/null
    end=$(date +%s.%N)
    echo "$end - $start" | bc -l >> "$disk/move.times"
    mv "$disk/library/$file.mp4" "$disk/$file.mp4"
  done
  size=$(stat -c %s "$disk/$file.mp4")
  printf '  move %4d MiB %8.4f s (median, whole process)\n' "$((size / 1024 / 1024))" \
    "$(sort -g "$disk/move.times" | awk '{ v[NR] = $1 } END { print NR % 2 ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }')"
done
