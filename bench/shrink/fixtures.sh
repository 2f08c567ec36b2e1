# Sourced by the shrink benchmarks: makes their films once, in the build folder.
# 60 s of moving test picture with a light grain, H.264 at broadcaster rates, with AAC sound.
# shellcheck disable=SC2034 # the films are for the scripts that source this

# make_film FILE SIZE RATE
make_film() {
  [ -f "$1" ] && return 0
  ffmpeg -nostdin -v error -y \
    -f lavfi -i "testsrc2=size=$2:rate=25,noise=alls=6:allf=t" \
    -f lavfi -i "sine=frequency=440:sample_rate=48000" -t 60 \
    -c:v libx264 -preset fast -b:v "$3" -maxrate "$3" -bufsize "$3" -g 50 -pix_fmt yuv420p \
    -c:a aac -b:a 128k -ac 2 -f mp4 "$1.part"
  mv "$1.part" "$1"
}

# shrink_films BUILD: sets film540, film720 and film1080
shrink_films() {
  local dir="$1/bench/shrink-media"
  mkdir -p "$dir"
  film540="$dir/film-540p.mp4"
  film720="$dir/film-720p.mp4"
  film1080="$dir/film-1080p.mp4"
  make_film "$film540" 960x540 2M
  make_film "$film720" 1280x720 3M
  make_film "$film1080" 1920x1080 5M
}

# timed OUT COMMAND…: runs the command, writes "wall user system" seconds to OUT
timed() {
  local out="$1"; shift
  /usr/bin/time -f "%e %U %S" -o "$out" "$@" >/dev/null
}

median() { sort -g | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }

frames_of() {
  ffprobe -v error -select_streams v:0 -count_packets -show_entries stream=nb_read_packets -of csv=p=0 "$1"
}
# x265 lowers its worker threads' priority (nice 10): on a machine busy with other work the figures
# drop far more than the load suggests. Compare them only from quiet runs.
