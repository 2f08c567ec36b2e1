# Rounds of whole processes against the tools a user would run instead, sourced by the comparison
# scripts. Each round runs every side once, in an order rotated from round to round; what a side
# needs beforehand (fresh copies) and what it leaves (outputs, dirty pages) are dealt with outside
# the clock, followed by a sync. Ratios are taken round by round against the first side, so a burst
# of load from other work on the machine falls on both sides of a ratio.
#
# A script defines four functions taking the side's name, then calls fair_compare:
#   fair_prepare SIDE   untimed, before the side runs
#   fair_run SIDE       timed: the side's whole processes, to their exit
#   fair_check SIDE     untimed: fails (non-zero) when the side's output is wrong
#   fair_cleanup SIDE   untimed, after the check
# FAIR_DIR must name a scratch folder; FAIR_BYTES, when set, adds a throughput column.

fair_load() { cut -d' ' -f1-3 /proc/loadavg; }

# fair_need PACKAGE COMMAND: installs the Debian package of a peer whose command is missing (the
# program's own setup does not carry the peers), or says how when this is no root.
fair_need() {
  command -v "$2" > /dev/null && return 0
  if [ "$(id -u)" -eq 0 ] && command -v apt-get > /dev/null; then
    DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "$1" > /dev/null || true
  fi
  command -v "$2" > /dev/null || { echo "missing $2: apt-get install -y $1" >&2; return 1; }
}

# User + system seconds of the shell's waited-for children, as `times` wrote them to a file: it must
# run in this shell, since a subshell starts with no children of its own.
fair_cpu_of() {
  tail -1 "$1" | awk '{ n = 0; for (i = 1; i <= 2; i++) { split($i, p, /[ms]/); n += p[1] * 60 + p[2] } printf "%.3f", n }'
}

# fair_compare LABEL ROUNDS SIDE…: the first side is the reference of the ratios.
fair_compare() {
  local label="$1" rounds="$2"
  shift 2
  local sides=("$@") n=$# round k side start end before after load
  load="$(fair_load)"
  for side in "${sides[@]}"; do : > "$FAIR_DIR/$side.times"; done
  for ((round = 1; round <= rounds; round++)); do
    for ((k = 0; k < n; k++)); do
      side="${sides[$(((round + k) % n))]}"
      fair_prepare "$side"
      sync
      times > "$FAIR_DIR/cpu.before"
      start=$(date +%s.%N)
      if ! fair_run "$side" > "$FAIR_DIR/$side.out" 2>&1; then
        echo "$label: $side failed:" >&2
        cat "$FAIR_DIR/$side.out" >&2
        return 1
      fi
      end=$(date +%s.%N)
      times > "$FAIR_DIR/cpu.after"
      before=$(fair_cpu_of "$FAIR_DIR/cpu.before")
      after=$(fair_cpu_of "$FAIR_DIR/cpu.after")
      if ! fair_check "$side"; then
        echo "$label: $side left a wrong result" >&2
        return 1
      fi
      fair_cleanup "$side"
      sync
      echo "$round $(echo "$end - $start" | bc -l) $(echo "$after - $before" | bc -l)" >> "$FAIR_DIR/$side.times"
    done
  done
  printf '%s: %d rounds, load %s before, %s after\n' "$label" "$rounds" "$load" "$(fair_load)"
  for side in "${sides[@]}"; do
    awk -v side="$side" -v ref="${sides[0]}" -v bytes="${FAIR_BYTES:-0}" '
      function sorted(a, m,   i, j, t) { for (i = 2; i <= m; i++) for (j = i; j > 1 && a[j - 1] > a[j]; j--) { t = a[j]; a[j] = a[j - 1]; a[j - 1] = t } }
      function median(a, m) { return m % 2 ? a[(m + 1) / 2] : (a[m / 2] + a[m / 2 + 1]) / 2 }
      NR == FNR { rw[$1] = $2; rc[$1] = $3; next }
      { m++; w[m] = $2; c[m] = $3; r[m] = $2 / rw[$1]; q[m] = rc[$1] > 0 ? $3 / rc[$1] : 0 }
      END {
        sorted(w, m); sorted(c, m); sorted(r, m); sorted(q, m)
        printf "  %-22s %7.3f s (%.3f–%.3f)  CPU %6.2f s", side, median(w, m), w[1], w[m], median(c, m)
        if (bytes > 0) printf "  %5.0f MiB/s", bytes / 1048576 / median(w, m)
        if (side != ref) printf "  time %.2f× %s (%.2f–%.2f), CPU %.2f×", median(r, m), ref, r[1], r[m], median(q, m)
        printf "\n"
      }' "$FAIR_DIR/${sides[0]}.times" "$FAIR_DIR/$side.times"
  done
}
