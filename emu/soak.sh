#!/usr/bin/env bash
# The soak run (a benchmark, not a test): HOURS (24) of board time of the
# normal run on the emulated board, one line per board hour with the heap
# break, the deepest stack, the console lines so far and the last
# similarity, then the wall time taken.
#   emu/soak.sh [HOST_BUILD_DIR] [HOURS]
set -euo pipefail
build=${1:-build/host}
hours=${2:-24}
soak="$build/emu/vibrane-emu-soak"
[[ -x "$soak" ]] || { echo "soak: no $soak (build the host preset's vibrane-emu-soak)" >&2; exit 1; }
start=$(date +%s.%N)
"$soak" "" "$hours"
end=$(date +%s.%N)
awk -v a="$start" -v b="$end" -v h="$hours" 'BEGIN { printf "wall: %.0f s for %d board hours (%.1f board s per wall s)\n", b - a, h, h * 3600 / (b - a) }'
