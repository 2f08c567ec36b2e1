#!/usr/bin/env bash
# Tagging a film (TagFilm: the tagger as a whole process, title, description and a cover, its work
# file flushed and renamed over the film) against what a user would run instead, each followed by a
# sync of its result so that every side ends with its data on the disk:
#   cp+sync        cp of the film beside it, then sync of the copy (the reference)
#   AtomicParsley  --overWrite with title, description and the same cover
#   mutagen        python3-mutagen, in place
#   ffmpeg         -c copy with the title into a new file (+faststart for a film with its index in front)
# for films of 100 MiB and 1 GiB with the index in front (as stream downloads are written) and at the
# end, on the disk of /tmp; then, when this runs as root, 1 GiB on btrfs and xfs file systems made in
# a file and loop-mounted in a private mount namespace, where both the tagger and cp clone.
# Every side begins from a fresh copy of the film, made and synced outside the clock.
# Usage: bench/media/tagging-vs-cp.sh [build folder] [rounds, default 5]
# Installs what it lacks of ffmpeg, atomicparsley, python3-mutagen and bc, and of btrfs-progs and
# xfsprogs for the clone rounds, when it runs as root.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
build="$(cd "${1:-$here/build}" && pwd)"
rounds="${2:-5}"
tool="$build/bench/TagFilm"

# The clone rounds mount file systems: in a mount namespace of their own, gone with the script.
if [ "$(id -u)" -eq 0 ] && [ -z "${PELVANOR_BENCH_NS:-}" ] && command -v unshare > /dev/null; then
  exec env PELVANOR_BENCH_NS=1 unshare -m --propagation private bash "$0" "$build" "$rounds"
fi

source "$here/bench/support/fair.sh"
fair_need ffmpeg ffmpeg
fair_need atomicparsley AtomicParsley
fair_need bc bc
# Debian's own python, which python3-mutagen serves.
python=/usr/bin/python3
"$python" -c 'import mutagen' 2> /dev/null || fair_need python3-mutagen mid3v2
"$python" -c 'import mutagen' 2> /dev/null || { echo "missing mutagen for $python: apt-get install -y python3-mutagen" >&2; exit 1; }
command -v mkfs.btrfs > /dev/null || fair_need btrfs-progs mkfs.btrfs || true
command -v mkfs.xfs > /dev/null || fair_need xfsprogs mkfs.xfs || true

work="$(mktemp -d "${PELVANOR_BENCH_DIR:-/tmp}/pelvanor-tagging.XXXXXX")"
mounts=()
cleanup() {
  for m in "${mounts[@]}"; do umount "$m" 2> /dev/null || true; done
  rm -rf "$work"
}
trap cleanup EXIT
FAIR_DIR="$work"
# The tagger sets each film's thumbnail: in here, not in the user's cache.
export XDG_CACHE_HOME="$work/cache"

# 20 s of 720p MPEG-4 picture and sound, repeated up to the size.
ffmpeg -nostdin -loglevel error -f lavfi -i testsrc2=size=1280x720:rate=25 -f lavfi -i sine=sample_rate=48000 \
  -t 20 -c:v mpeg4 -q:v 2 -g 50 -c:a aac "$work/base.mp4"
ffmpeg -nostdin -loglevel error -f lavfi -i color=c=darkblue:size=780x1170 -frames:v 1 -q:v 3 "$work/cover.jpg"
make_film() { # path, bytes, movflags
  ffmpeg -nostdin -loglevel error -stream_loop -1 -i "$work/base.mp4" -map 0 -c copy -fs "$2" \
    ${3:+-movflags "$3"} "$1"
}

summary="$(printf 'x%.0s' $(seq 600))"
film="" dir=""

# Every side starts from a fresh copy, so that each finds the same files in the page cache.
fair_prepare() {
  rm -f "$dir/work.mp4" "$dir/out.mp4"
  cp --reflink=never "$film" "$dir/work.mp4"
}

fair_run() {
  case "$1" in
    cp+sync) cp "$dir/work.mp4" "$dir/out.mp4" && sync "$dir/out.mp4" ;;
    tagger) "$tool" "$dir/work.mp4" && sync "$dir/work.mp4" ;;
    AtomicParsley)
      AtomicParsley "$dir/work.mp4" --overWrite --title Schwanensee --description "$summary" --artist ARD \
        --TVShowName Tatort --TVSeasonNum 12 --TVEpisodeNum 3 --stik "TV Show" --artwork "$work/cover.jpg" > /dev/null &&
        sync "$dir/work.mp4" ;;
    mutagen)
      "$python" - "$dir/work.mp4" "$work/cover.jpg" "$summary" <<'PY' && sync "$dir/work.mp4"
import sys
from mutagen.mp4 import MP4, MP4Cover
film = MP4(sys.argv[1])
if film.tags is None:
    film.add_tags()
film["\xa9nam"] = "Schwanensee"; film["desc"] = sys.argv[3][:250]; film["ldes"] = sys.argv[3]
film["\xa9ART"] = "ARD"; film["tvsh"] = "Tatort"; film["tvsn"] = [12]; film["tves"] = [3]; film["stik"] = [10]
film["covr"] = [MP4Cover(open(sys.argv[2], "rb").read(), MP4Cover.FORMAT_JPEG)]
film.save()
PY
      ;;
    ffmpeg)
      ffmpeg -nostdin -loglevel error -i "$dir/work.mp4" -map 0 -c copy -metadata title=Schwanensee \
        -metadata description="$summary" ${faststart:+-movflags +faststart} "$dir/out.mp4" && sync "$dir/out.mp4" ;;
  esac
}

fair_check() {
  local result="$dir/work.mp4"
  case "$1" in cp+sync | ffmpeg) result="$dir/out.mp4" ;; esac
  local size
  size=$(stat -c %s "$result")
  # Tagged or copied, the film keeps (nearly) its size and stays readable.
  [ "$size" -ge $(($(stat -c %s "$film") * 97 / 100)) ] || return 1
  [ "$1" = cp+sync ] && return 0
  ffprobe -v error -show_entries format_tags=title -of default=nw=1:nk=1 "$result" | grep -q Schwanensee
}

fair_cleanup() { rm -f "$dir/work.mp4" "$dir/out.mp4"; }

compare() { # label, film, movflags of the film
  film="$2" dir="$(dirname "$2")" faststart="$3"
  FAIR_BYTES=$(stat -c %s "$film")
  fair_compare "$1" "$rounds" cp+sync tagger AtomicParsley mutagen ffmpeg
}

echo "tagging on $(df --output=fstype "$work" | tail -1) ($work), whole processes, $rounds rotated rounds, each side synced"
make_film "$work/front-100m.mp4" $((100 * 1024 * 1024)) +faststart
make_film "$work/end-100m.mp4" $((100 * 1024 * 1024)) ""
make_film "$work/front-1g.mp4" $((1024 * 1024 * 1024)) +faststart
make_film "$work/end-1g.mp4" $((1024 * 1024 * 1024)) ""
compare "100 MiB, index in front" "$work/front-100m.mp4" 1
compare "100 MiB, index at the end" "$work/end-100m.mp4" ""
compare "1 GiB, index in front" "$work/front-1g.mp4" 1
compare "1 GiB, index at the end" "$work/end-1g.mp4" ""

# File systems that clone: the tagger clones the film and writes only what changes; cp clones as well
# (its default --reflink=auto), so it is the peer here.
clone_round() { # type, mkfs command…
  local type="$1"
  shift
  if [ "$(id -u)" -ne 0 ] || ! command -v "$1" > /dev/null || ! grep -qw "$type" /proc/filesystems; then
    echo "$type: skipped (needs root, $1 and the kernel's $type)"
    return 0
  fi
  truncate -s 4G "$work/$type.img"
  "$@" "$work/$type.img" > /dev/null
  mkdir -p "$work/$type"
  if ! mount -o loop "$work/$type.img" "$work/$type"; then
    echo "$type: skipped (cannot mount a loop device here)"
    return 0
  fi
  mounts+=("$work/$type")
  cp "$work/front-1g.mp4" "$work/end-1g.mp4" "$work/$type/"
  sync
  fair_prepare() {
    rm -f "$dir/work.mp4" "$dir/out.mp4"
    cp --reflink=always "$film" "$dir/work.mp4"
  }
  film="$work/$type/front-1g.mp4" dir="$work/$type" FAIR_BYTES=$(stat -c %s "$work/front-1g.mp4")
  fair_compare "$type, 1 GiB, index in front" "$rounds" cp+sync tagger
  film="$work/$type/end-1g.mp4"
  fair_compare "$type, 1 GiB, index at the end" "$rounds" cp+sync tagger
  umount "$work/$type"
  rm -f "$work/$type.img"
}
clone_round btrfs mkfs.btrfs -q -f
clone_round xfs mkfs.xfs -q -f
