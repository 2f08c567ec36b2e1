#!/usr/bin/env bash
# Downloads from a local nginx through the engine and with curl in the same run, both writing files
# into the same folder: one 1 GiB file, then four 256 MiB files at once. Prints wall and CPU times and the engine's share of curl's.
# Usage: bench/download-throughput.sh [build folder]
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${1:-$here/build}"
bench="$build/bench/DownloadThroughputBench"
work="$(mktemp -d /tmp/pelvanor-throughput.XXXXXX)"
trap 'kill "$(cat "$work/nginx.pid" 2>/dev/null)" 2>/dev/null || true; rm -rf "$work"' EXIT

mkdir -p "$work/www" "$work/logs"
chmod 755 "$work"
head -c $((1024 * 1024 * 1024)) /dev/urandom > "$work/www/big.bin"
for i in 1 2 3 4; do head -c $((256 * 1024 * 1024)) /dev/urandom > "$work/www/part$i.bin"; done
chmod -R a+rX "$work/www"
port=$((20000 + RANDOM % 20000))
cat > "$work/nginx.conf" <<CONF
worker_processes 2;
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
sleep 0.5
base="http://127.0.0.1:$port"

measure_curl() { # URLs; prints "wall cpu"
  local start end args=() u
  rm -rf "$work/curl"; mkdir -p "$work/curl"
  for u in "$@"; do args+=(-o "$work/curl/${u##*/}" "$u"); done
  start=$(date +%s.%N)
  /usr/bin/time -f "%U %S" -o "$work/time" curl -s --parallel --parallel-max 4 "${args[@]}"
  rm -rf "$work/curl"
  end=$(date +%s.%N)
  read -r u s < "$work/time"
  echo "$(echo "$end - $start" | bc) $(echo "$u + $s" | bc)"
}

best() { sort -n | head -1; }

run() { # label, then URLs; three alternating rounds each, the best of each kept
  local label="$1"; shift
  local urls=("$@") round cw cc ew ec out
  : > "$work/c.wall"; : > "$work/c.cpu"; : > "$work/e.wall"; : > "$work/e.cpu"
  for round in 1 2 3; do
    read -r cw cc < <(measure_curl "${urls[@]/#/$base/}")
    echo "$cw" >> "$work/c.wall"; echo "$cc" >> "$work/c.cpu"
    rm -rf "$work/curl" "$work/engine"
    out=$("$bench" "$work/engine" "${urls[@]/#/$base/}")
    echo "$out" | sed -n 's/.*wall=\([0-9.]*\).*/\1/p' >> "$work/e.wall"
    echo "$out" | sed -n 's/.*cpu=\([0-9.]*\).*/\1/p' >> "$work/e.cpu"
    rm -rf "$work/engine"
  done
  local cwall ccpu ewall ecpu total=0 f
  cwall=$(best < "$work/c.wall"); ccpu=$(best < "$work/c.cpu")
  ewall=$(best < "$work/e.wall"); ecpu=$(best < "$work/e.cpu")
  for f in "${urls[@]}"; do total=$((total + $(stat -c %s "$work/www/$f"))); done
  printf '%s\n' "$label"
  printf '  curl:   %6.2f s wall, %6.2f s CPU, %7.0f MiB/s\n' "$cwall" "$ccpu" "$(echo "$total / 1048576 / $cwall" | bc -l)"
  printf '  engine: %6.2f s wall, %6.2f s CPU, %7.0f MiB/s\n' "$ewall" "$ecpu" "$(echo "$total / 1048576 / $ewall" | bc -l)"
  printf '  engine throughput %.0f %% of curl, CPU %.2f x curl\n' "$(echo "100 * $cwall / $ewall" | bc -l)" "$(echo "$ecpu / $ccpu" | bc -l)"
}

run "one 1 GiB file" big.bin
run "four 256 MiB files at once" part1.bin part2.bin part3.bin part4.bin
