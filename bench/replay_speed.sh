#!/usr/bin/env bash
# Reading speed of orvo-replay on a large recording, side by side in one run
# with `wc -l` on the same file, with orvo-replay reading it from a pipe
# (block by block, not mapped), and with pandas' read_csv where Debian's
# python3 has pandas. Usage: bench/replay_speed.sh [BUILD_DIR [LINES]]
# (default build/host and 10000000 lines). Goal: at least a quarter of the
# speed of wc -l. Prints the figures; asserts nothing.
set -euo pipefail
build=${1:-build/host}
lines=${2:-10000000}
gen=$build/tools/demo-recording/orvo-demo-recording
replay=$build/tools/orvo-replay/orvo-replay
for t in "$gen" "$replay"; do
  [[ -x $t ]] || { echo "replay_speed: $t is missing; build the host preset first" >&2; exit 1; }
done

dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
file=$dir/large.csv
buffers=$(( (lines + 255) / 256 ))
"$gen" --learn 10 --healthy $((buffers - 10)) --unbalanced 0 -o "$file"
# Written back before the timing: the writeback of a file just written
# would otherwise run beside the first readers.
sync "$file"
size=$(stat -c %s "$file")
count=$(wc -l < "$file")

now() { date +%s%N; }
# Best of five runs of a command, in nanoseconds (a shared machine's other
# work only ever adds time); the first run also warms the page cache.
best() {
  local best_ns=0 t0 t1
  for _ in 1 2 3 4 5; do
    t0=$(now)
    "$@" > /dev/null
    t1=$(now)
    if (( best_ns == 0 || t1 - t0 < best_ns )); then best_ns=$((t1 - t0)); fi
  done
  echo "$best_ns"
}

wc_ns=$(best wc -l "$file")
replay_ns=$(best "$replay" "$file")
# Through cat: standard input redirected from the file itself would be the
# file, which is mapped.
pipe_replay() { cat "$1" | "$replay" -; }
pipe_ns=$(best pipe_replay "$file")
pandas_ns=0
if /usr/bin/python3 -c 'import pandas' 2>/dev/null; then
  pandas_ns=$(best /usr/bin/python3 -c 'import sys, pandas; pandas.read_csv(sys.argv[1])' "$file")
fi

awk -v n="$count" -v b="$size" -v w="$wc_ns" -v r="$replay_ns" -v q="$pipe_ns" -v p="$pandas_ns" 'BEGIN {
  printf "recording: %d lines, %.1f MB\n", n, b / 1e6
  printf "wc -l:                %8.3f s  %8.1f MB/s  %6.1f M lines/s\n", w / 1e9, b / w * 1e3, n / w * 1e3
  printf "orvo-replay:          %8.3f s  %8.1f MB/s  %6.1f M lines/s\n", r / 1e9, b / r * 1e3, n / r * 1e3
  printf "orvo-replay, pipe:    %8.3f s  %8.1f MB/s  %6.1f M lines/s\n", q / 1e9, b / q * 1e3, n / q * 1e3
  if (p > 0) printf "pandas read_csv:      %8.3f s  %8.1f MB/s  %6.1f M lines/s\n", p / 1e9, b / p * 1e3, n / p * 1e3
  else print "pandas read_csv:      not measured (no pandas in /usr/bin/python3)"
  printf "orvo-replay runs at %.3f of the speed of wc -l (goal: at least 0.25)\n", w / r
  if (p > 0) printf "orvo-replay runs at %.1f times the speed of pandas read_csv\n", p / r
}'
