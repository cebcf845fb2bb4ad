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
if command -v gdb-multiarch >/dev/null; then
  # The GDB server with a debugger attached and four breakpoints that are
  # never hit (the fault handlers): the same run, goal: no slower than
  # without the server beyond the wall clock's noise.
  echo "== the same as the first, gdb-multiarch attached, 4 breakpoints not hit"
  image=$("$emu" --help | sed -n 's/^ *image TEXT=\(.*\)$/\1/p' | head -1)
  image=${image:-build/firmware/firmware/vibrane}
  "$emu" --gdb 0 --gdb-wait --lines "$lines" "$image" >/dev/null 2>"$tmp" &
  emu_pid=$!
  port=""
  for _ in $(seq 50); do
    port=$(grep -o '127\.0\.0\.1:[0-9]*' "$tmp" | cut -d: -f2 || true)
    [[ -n "$port" ]] && break
    sleep 0.1
  done
  start=$(date +%s.%N)
  gdb-multiarch -batch -nx "$image" -ex "target remote :$port" -ex "break Error_Handler" \
    -ex "break HardFault_Handler" -ex "break BusFault_Handler" -ex "break UsageFault_Handler" -ex continue \
    </dev/null >/dev/null 2>&1
  wait "$emu_pid" || true
  end=$(date +%s.%N)
  awk -v a="$start" -v b="$end" 'BEGIN { printf "wall: %.2f s\n", b - a }'
  grep -E 'board time' "$tmp" | sed 's/^vibrane-emu: /  /'
fi
