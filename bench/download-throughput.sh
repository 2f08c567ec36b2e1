#!/usr/bin/env bash
# The download engine against curl and aria2c, all fetching from a local nginx (files in the page
# cache) into one folder on the disk of /tmp: one file at a time (256 MiB, 1 GiB) and four at once
# (4 × 64 MiB, 4 × 256 MiB: four curl processes side by side, one aria2c fetching the four at once, one
# engine process with four downloads). Every side is timed as whole processes from start to exit;
# each output's size is checked against its source. Prints per-round ratios to curl (median, min–max)
# and the load.
# Usage: bench/download-throughput.sh [build folder] [rounds, default 5]
# Installs what it lacks of nginx-light, curl, aria2 and bc when it runs as root.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${1:-$here/build}"
rounds="${2:-5}"
bench="$build/bench/DownloadThroughputBench"
source "$here/bench/support/fair.sh"
fair_need nginx-light nginx
fair_need curl curl
fair_need aria2 aria2c
fair_need bc bc
work="$(mktemp -d /tmp/pelvanor-throughput.XXXXXX)"
trap 'kill "$(cat "$work/nginx.pid" 2>/dev/null)" 2>/dev/null || true; rm -rf "$work"' EXIT
FAIR_DIR="$work"

mkdir -p "$work/www" "$work/logs"
chmod 755 "$work"
make_file() { head -c "$2" /dev/urandom > "$work/www/$1"; }
make_file big.bin $((1024 * 1024 * 1024))
make_file mid.bin $((256 * 1024 * 1024))
for i in 1 2 3 4; do
  make_file "part$i.bin" $((256 * 1024 * 1024))
  make_file "small$i.bin" $((64 * 1024 * 1024))
done
chmod -R a+rX "$work/www"
port=$((20000 + RANDOM % 20000))
cat > "$work/nginx.conf" <<CONF
worker_processes 4;
pid $work/nginx.pid;
error_log $work/logs/error.log;
events { worker_connections 64; }
http {
  access_log off;
  sendfile on;
  client_body_temp_path $work/logs; proxy_temp_path $work/logs; fastcgi_temp_path $work/logs;
  uwsgi_temp_path $work/logs; scgi_temp_path $work/logs;
  server { listen 127.0.0.1:$port; root $work/www; }
}
CONF
nginx -c "$work/nginx.conf" -p "$work"
for _ in $(seq 50); do curl -sf -o /dev/null -r 0-0 "http://127.0.0.1:$port/big.bin" && break; sleep 0.1; done
base="http://127.0.0.1:$port"
files=()

fair_prepare() {
  rm -rf "$work/out"
  mkdir -p "$work/out/$1"
  # The sources are read from the page cache, never from the disk.
  for f in "${files[@]}"; do cat "$work/www/$f" > /dev/null; done
}

fair_run() {
  local out="$work/out/$1" f urls=()
  for f in "${files[@]}"; do urls+=("$base/$f"); done
  case "$1" in
    curl)
      for f in "${files[@]}"; do curl -s -f -o "$out/$f" "$base/$f" & done
      local failed=0
      for f in "${files[@]}"; do wait -n || failed=1; done
      return $failed ;;
    aria2c)
      aria2c -q -Z -j "${#files[@]}" --allow-overwrite=true --auto-file-renaming=false -d "$out" "${urls[@]}" ;;
    engine)
      "$bench" "$out" "${urls[@]}" ;;
  esac
}

# Every source arrived whole: as many files as sources, with the same sizes.
fair_check() {
  local expected got into="$work/out/$1"
  [ "$1" = engine ] && into="$into/films" # beside the engine's store and settings
  expected=$(for f in "${files[@]}"; do stat -c %s "$work/www/$f"; done | sort -n | tr '\n' ' ')
  got=$(find "$into" -type f -print0 | xargs -0 -r stat -c %s | sort -n | tr '\n' ' ')
  [ "$expected" = "$got" ] || { echo "$1: sizes $got, expected $expected" >&2; return 1; }
}

fair_cleanup() { rm -rf "$work/out"; }

compare() { # label, then the files
  local label="$1"
  shift
  files=("$@")
  FAIR_BYTES=0
  for f in "${files[@]}"; do FAIR_BYTES=$((FAIR_BYTES + $(stat -c %s "$work/www/$f"))); done
  fair_compare "$label" "$rounds" curl aria2c engine
}

echo "downloads into $work (disk: $(df --output=fstype "$work" | tail -1)), whole processes, $rounds rotated rounds"
compare "one 256 MiB file" mid.bin
compare "one 1 GiB file" big.bin
compare "four 64 MiB files at once" small1.bin small2.bin small3.bin small4.bin
compare "four 256 MiB files at once" part1.bin part2.bin part3.bin part4.bin
