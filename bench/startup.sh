#!/usr/bin/env bash
# Start-up time: launch to the page's first script, for the program and for a
# bare WebKitGTK window (the floor). Medians of 5 runs each, and their ratio.
#
#   bench/startup.sh [program]      (default build/quorvale)
#
# Runs itself under Xvfb and one private session bus. Each run gets the same
# scratch home (warmed by one untimed run), so profile creation is not timed.
set -euo pipefail
cd "$(dirname "$0")/.."

RUNS=${RUNS:-5}
PROGRAM=${1:-build/quorvale}

if [ -z "${QV_BENCH_INNER:-}" ]; then
  export QV_BENCH_INNER=1
  exec xvfb-run -a dbus-run-session -- "$0" "$@"
fi

if [ ! -x "$PROGRAM" ]; then
  echo "no program at $PROGRAM (build it first, or pass another one)" >&2
  exit 2
fi

mkdir -p build/bench
BARE=build/bench/bare_webview
if [ ! -x "$BARE" ] || [ bench/bare_webview.c -nt "$BARE" ]; then
  cc -O2 -o "$BARE" bench/bare_webview.c $(pkg-config --cflags --libs webkit2gtk-4.1)
fi

SCRATCH=$(mktemp -d)
trap 'rm -rf "$SCRATCH"' EXIT
export HOME=$SCRATCH/home
mkdir -p "$HOME"
unset XDG_DATA_HOME LOCALAPPDATA
export QUORVALE_TRACE_STARTUP=1

# One launch: seconds from exec to the "first script" line on stderr.
measure() {
  local log=$SCRATCH/run.log
  : >"$log"
  local start
  start=$(date +%s.%N)
  "$@" 2>"$log" >/dev/null &
  local pid=$!
  local line=""
  for _ in $(seq 1 2000); do
    line=$(grep -m1 'quorvale: first script' "$log" || true)
    [ -n "$line" ] && break
    sleep 0.01
  done
  kill "$pid" 2>/dev/null || true
  wait "$pid" 2>/dev/null || true
  if [ -z "$line" ]; then
    echo "no first script from $1" >&2
    return 1
  fi
  awk -v s="$start" -v l="$line" 'BEGIN { split(l, a, " "); printf "%.3f\n", a[4] - s }'
}

median() { sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }

series() {
  measure "$@" >/dev/null  # warm-up: profile folders, caches
  for _ in $(seq 1 "$RUNS"); do measure "$@"; done
}

program_times=$(series "$PROGRAM")
bare_times=$(series "$BARE")
program_median=$(echo "$program_times" | median)
bare_median=$(echo "$bare_times" | median)

echo "launch to first script, seconds ($RUNS runs each)"
printf '  %-8s median %s   runs %s\n' "program" "$program_median" "$(echo $program_times)"
printf '  %-8s median %s   runs %s\n' "bare" "$bare_median" "$(echo $bare_times)"
awk -v p="$program_median" -v b="$bare_median" 'BEGIN { printf "ratio program/bare: %.2f\n", p / b }'
