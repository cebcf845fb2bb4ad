#!/usr/bin/env bash
# Figures of the emulated board (not a test): emulation speed in board
# seconds per wall-clock second with and without the polling fast-forward,
# the library's instructions per learn and detect call on the Cortex-M4,
# and the stack depth and heap use of a normal run.
#   emu/benchmark.sh [HOST_BUILD_DIR] [LINES]
set -euo pipefail
build=${1:-build/host}
lines=${2:-14}
emu="$build/emu/vibrane-emu"
[[ -x "$emu" ]] || { echo "benchmark: no $emu (build the host preset's vibrane-emu)" >&2; exit 1; }

run() {
  local start end
  start=$(date +%s.%N)
  "$emu" --lines "$lines" "$@" >/dev/null 2>"$tmp"
  end=$(date +%s.%N)
  awk -v a="$start" -v b="$end" 'BEGIN { printf "wall: %.2f s\n", b - a }'
  grep -E 'board time|stack deepest|profile' "$tmp" | sed 's/^vibrane-emu: /  /'
}
tmp=$(mktemp)
trap 'rm -f "$tmp"' EXIT
echo "== normal run, $lines lines, fast-forward on"
run --profile orvo_anomalydetection_learn orvo_anomalydetection_detect
echo "== the same without fast-forward"
run --no-fast-forward
