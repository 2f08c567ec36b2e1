#!/usr/bin/env bash
# Carries a 1 GiB film across file systems with Sorter::carry (a checked copy through the part file,
# flushed, renamed, then the source removed) against `cp` followed by `sync` of the copy, and against
# that followed by `rm` of the source (what a move must do), in alternating rounds, both ways between
# tmpfs (/dev/shm) and the disk holding /tmp; then moves 1 MiB and 1 GiB on one file system, which
# must be one rename whatever the size. Prints the medians and carry's share of cp + sync.
# Usage: bench/sorter-carry.sh [build folder] [rounds]
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${1:-$here/build}"
rounds="${2:-5}"
tool="$build/bench/SorterCarryTool"
disk="$(mktemp -d /tmp/pelvanor-carry.XXXXXX)"
shm="$(mktemp -d /dev/shm/pelvanor-carry.XXXXXX)"
trap 'rm -rf "$disk" "$shm"' EXIT

if [ "$(stat -c %d "$disk")" = "$(stat -c %d "$shm")" ]; then
  echo "/tmp and /dev/shm are one file system here: nothing to compare" >&2
  exit 1
fi

head -c $((1024 * 1024 * 1024)) /dev/urandom > "$shm/film.mp4"
head -c $((1024 * 1024)) /dev/urandom > "$disk/small.mp4"
cp "$shm/film.mp4" "$disk/film.mp4"
sync

median() { sort -n | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

now() { date +%s.%N; }

cp_sync() { # source target [rm]: prints seconds; with "rm" a copy of the source is removed as well
  local start end
  if [ "${3:-}" = rm ]; then cp "$1" "$1.rm"; sync "$1.rm"; fi
  start=$(now)
  cp "$1" "$2"
  sync "$2"
  if [ "${3:-}" = rm ]; then rm "$1.rm"; fi
  end=$(now)
  echo "$end - $start" | bc
}

carry() { # source target: prints seconds; the source is carried away, so a copy is made first
  cp "$1" "$1.src"
  sync "$1.src"
  "$tool" "$1.src" "$2" | sed -n 's/^seconds=//p'
}

compare() { # label source target-folder
  local label="$1" source="$2" folder="$3" round
  : > "$disk/cp.times"; : > "$disk/mv.times"; : > "$disk/carry.times"
  for round in $(seq "$rounds"); do
    cp_sync "$source" "$folder/cp.mp4" >> "$disk/cp.times"
    rm -f "$folder/cp.mp4"
    carry "$source" "$folder/carried.mp4" >> "$disk/carry.times"
    rm -f "$folder/carried.mp4"
    cp_sync "$source" "$folder/cp.mp4" rm >> "$disk/mv.times"
    rm -f "$folder/cp.mp4"
  done
  local c m k
  c=$(median < "$disk/cp.times"); m=$(median < "$disk/mv.times"); k=$(median < "$disk/carry.times")
  printf '%-26s cp+sync %6.3f s  cp+sync+rm %6.3f s  carry %6.3f s  carry/(cp+sync) %.2f\n' \
    "$label" "$c" "$m" "$k" "$(echo "$k / $c" | bc -l)"
}

echo "1 GiB across file systems, median of $rounds alternating rounds:"
compare "tmpfs -> disk (/tmp)" "$shm/film.mp4" "$disk"
compare "disk -> tmpfs (/dev/shm)" "$disk/film.mp4" "$shm"

echo "One file system (a rename), median of $rounds rounds:"
for file in small film; do
  : > "$disk/move.times"
  for round in $(seq "$rounds"); do
    mkdir -p "$disk/library"
    "$tool" "$disk/$file.mp4" "$disk/library/$file.mp4" | sed -n 's/^seconds=//p' >> "$disk/move.times"
    mv "$disk/library/$file.mp4" "$disk/$file.mp4"
  done
  size=$(stat -c %s "$disk/$file.mp4")
  printf '%-28s %10.6f s\n' "move $((size / 1024 / 1024)) MiB" "$(median < "$disk/move.times")"
done
