#!/usr/bin/env bash
# The download engine against curl, both fetching from a local nginx into the same folder: one
# 1 GiB file (the engine against one curl), then four 256 MiB files at once (the engine against
# four curl processes side by side). Both sides are timed alike, as whole processes from their
# start to their exit; deleting the last round's files and syncing them to disk happen before the
# clock starts. The order alternates from round to round. Prints medians with min–max.
# Usage: bench/download-throughput.sh [build folder] [rounds, default 5]
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${1:-$here/build}"
rounds="${2:-5}"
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
# Both sides read from the page cache, never from the disk.
cat "$work"/www/*.bin > /dev/null

now() { date +%s.%N; }

# Clears the output folders and writes back what earlier rounds left in memory.
settle() {
  rm -rf "$work/out"
  mkdir -p "$work/out"
  sync
}

# One side's run: appends "wall cpu" to the file named first; the rest is the command to run as
# one or more processes (a "&&&" separates commands that run side by side).
measure() {
  local into="$1"; shift
  local commands=() current=() pids=() i start end cpu=0 u s
  for arg in "$@"; do
    if [ "$arg" = "&&&" ]; then commands+=("${current[*]@Q}"); current=(); else current+=("$arg"); fi
  done
  commands+=("${current[*]@Q}")
  settle
  start=$(now)
  for i in "${!commands[@]}"; do
    eval "/usr/bin/time -f '%U %S' -o '$work/time.$i' ${commands[$i]}" > "$work/stdout.$i" &
    pids+=($!)
  done
  for i in "${!pids[@]}"; do
    wait "${pids[$i]}" || { echo "failed: ${commands[$i]}" >&2; cat "$work/stdout.$i" >&2; exit 1; }
  done
  end=$(now)
  for i in "${!commands[@]}"; do
    read -r u s < "$work/time.$i"
    cpu=$(echo "$cpu + $u + $s" | bc -l)
  done
  echo "$(echo "$end - $start" | bc -l) $cpu" >> "$into"
}

# "median min max" of one column of a file.
stats() {
  sort -g -k"$2" "$1" | awk -v c="$2" '{ v[NR] = $c } END {
    m = NR % 2 ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2
    printf "%.3f %.3f %.3f", m, v[1], v[NR] }'
}

report() { # label, file, bytes
  local wm wlo whi cm clo chi
  read -r wm wlo whi <<< "$(stats "$2" 1)"
  read -r cm clo chi <<< "$(stats "$2" 2)"
  printf '  %-17s %6.2f s wall (%.2f–%.2f), %6.2f s CPU (%.2f–%.2f), %5.0f MiB/s\n' \
    "$1" "$wm" "$wlo" "$whi" "$cm" "$clo" "$chi" "$(echo "$3 / 1048576 / $wm" | bc -l)"
}

run() { # label, then the file names
  local label="$1"; shift
  local files=("$@") curl=() urls=() engine=("$bench" "$work/out/engine") f total=0 round
  for f in "${files[@]}"; do
    [ ${#curl[@]} -gt 0 ] && curl+=("&&&")
    curl+=(curl -s -f -o "$work/out/$f" "$base/$f")
    urls+=("$base/$f")
    total=$((total + $(stat -c %s "$work/www/$f")))
  done
  : > "$work/curl.times"; : > "$work/engine.times"
  for round in $(seq "$rounds"); do
    if [ $((round % 2)) -eq 1 ]; then
      measure "$work/curl.times" "${curl[@]}"
      measure "$work/engine.times" "${engine[@]}" "${urls[@]}"
    else
      measure "$work/engine.times" "${engine[@]}" "${urls[@]}"
      measure "$work/curl.times" "${curl[@]}"
    fi
  done
  local processes="curl"
  [ ${#files[@]} -gt 1 ] && processes="${#files[@]} curl processes"
  printf '%s (%s rounds; medians, min–max)\n' "$label" "$rounds"
  report "$processes:" "$work/curl.times" "$total"
  report "engine:" "$work/engine.times" "$total"
  read -r cw _ <<< "$(stats "$work/curl.times" 1)"
  read -r ew _ <<< "$(stats "$work/engine.times" 1)"
  read -r cc _ <<< "$(stats "$work/curl.times" 2)"
  read -r ec _ <<< "$(stats "$work/engine.times" 2)"
  printf '  engine throughput %.2f × curl, CPU %.2f × curl\n' "$(echo "$cw / $ew" | bc -l)" "$(echo "$ec / $cc" | bc -l)"
}

run "one 1 GiB file" big.bin
run "four 256 MiB files at once" part1.bin part2.bin part3.bin part4.bin
