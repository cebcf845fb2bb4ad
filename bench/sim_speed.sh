#!/usr/bin/env bash
# Speed of vibrane-sim: board seconds simulated per wall-clock second on a
# normal run (a healthy machine turning unbalanced). Usage:
# bench/sim_speed.sh [BUILD_DIR [LINES]] (default build/host and 60 lines).
# Goal: at least 85. Prints the figures; asserts nothing.
set -euo pipefail
build=${1:-build/host}
lines=${2:-60}
sim=$build/sim/vibrane-sim
[[ -x $sim ]] || { echo "sim_speed: $sim is missing; build the host preset first" >&2; exit 1; }

dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
now() { date +%s%N; }

best_ns=0
for _ in 1 2 3; do
  t0=$(now)
  "$sim" --signal healthy:20,unbalanced --lines "$lines" > "$dir/out" 2> "$dir/err"
  t1=$(now)
  ns=$((t1 - t0))
  if ((best_ns == 0 || ns < best_ns)); then best_ns=$ns; fi
done

# "vibrane-sim: board time 46.123456 s (...)"
board=$(sed -n 's/^vibrane-sim: board time \([0-9.]*\) s .*/\1/p' "$dir/err")
[[ -n $board ]] || { echo "sim_speed: no summary from vibrane-sim:" >&2; cat "$dir/err" >&2; exit 1; }
awk -v board="$board" -v ns="$best_ns" -v lines="$lines" 'BEGIN {
  wall = ns / 1e9
  printf "vibrane-sim, %d console lines: %.3f s of board time in %.3f s of wall time (best of 3)\n", lines, board, wall
  printf "speed: %.1f board seconds per wall-clock second (goal: at least 85)\n", board / wall
}'
