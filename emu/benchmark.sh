#!/usr/bin/env bash
# Figures of the emulated board (not a test), each beside its goal:
# emulation speed of the README's main job in board seconds per wall-clock
# second (with and without the polling fast-forward and the loop
# acceleration), vibrane-emu's speed on a compute-bound image against
# QEMU's on the same image (netduinoplus2, a Cortex-M4), the library's
# instructions per learn and detect call on the Cortex-M4, and the stack
# depth and heap use of a normal run.
#   emu/benchmark.sh [HOST_BUILD_DIR] [LINES] [FIRMWARE_BUILD_DIR]
set -euo pipefail
build=${1:-build/host}
lines=${2:-14}
firmware=${3:-build/firmware}
emu="$build/emu/vibrane-emu"
[[ -x "$emu" ]] || { echo "benchmark: no $emu (build the host preset's vibrane-emu)" >&2; exit 1; }

tmp=$(mktemp)
trap 'rm -f "$tmp"' EXIT
now() { date +%s.%N; }

run() {
  local start end
  start=$(now)
  "$emu" --lines "$lines" "$@" >/dev/null 2>"$tmp"
  end=$(now)
  awk -v a="$start" -v b="$end" 'BEGIN { printf "wall: %.2f s\n", b - a }'
  grep -E 'board time|stack deepest|profile' "$tmp" | sed 's/^vibrane-emu: /  /'
}
speed() { sed -n 's/.*; \([0-9.]*\) board s per wall s.*/\1/p' "$tmp"; }

# This machine's speed moves between runs by up to a factor of 1.7 (other
# guests on its host): the best of three runs counts, each one printed.
echo "== README main job, $lines lines, best of three runs"
best=""
for _ in 1 2 3; do
  run --profile orvo_anomalydetection_learn orvo_anomalydetection_detect
  best=$(awk -v s="$(speed)" -v b="$best" 'BEGIN { print (b == "" || s > b) ? s : b }')
done
echo "  board s per wall s: $best (goal: at least 20)"
echo "== the same without the loop acceleration"
run --no-loop-acceleration
echo "  board s per wall s: $(speed)"
echo "== the same without fast-forward and loop acceleration"
run --no-fast-forward --no-loop-acceleration
echo "  board s per wall s: $(speed)"

# Compute-bound: emu_compute is emu_console with 2000 more detect calls.
# Both programs run both images; the difference of the two runs' wall
# times is the time of the extra instructions alone (start-up, loading
# and the console cancel out). The best of three runs counts.
small="$firmware/tests/emu/target/emu_console"
large="$firmware/tests/emu/target/emu_compute"
qemu=$(command -v qemu-system-arm || true)
if [[ ! -f "$small" || ! -f "$large" ]]; then
  echo "== compute-bound image: no $large (build the firmware preset)"
elif [[ -z "$qemu" ]]; then
  echo "== compute-bound image: qemu-system-arm is not installed (scripts/setup.sh installs it)"
else
  best_wall() {  # best wall time of three runs of a command
    local best=""
    for _ in 1 2 3; do
      local a b
      a=$(now)
      "$@" >/dev/null 2>&1 || { echo "benchmark: failed: $*" >&2; exit 1; }
      b=$(now)
      best=$(awk -v a="$a" -v b="$b" -v best="$best" 'BEGIN { t = b - a; print (best == "" || t < best) ? t : best }')
    done
    echo "$best"
  }
  qemu_run() { timeout 300 "$qemu" -M netduinoplus2 -nographic -monitor none -serial null -serial stdio \
    -semihosting-config enable=on,target=native -kernel "$1"; }
  instructions() {
    "$emu" --lines 19 "$1" 2>&1 >/dev/null | sed -n 's/.*cycles, \([0-9]*\) instructions.*/\1/p'
  }
  extra=$(( $(instructions "$large") - $(instructions "$small") ))
  e_small=$(best_wall "$emu" --quiet --lines 19 "$small")
  e_large=$(best_wall "$emu" --quiet --lines 19 "$large")
  q_small=$(best_wall qemu_run "$small")
  q_large=$(best_wall qemu_run "$large")
  # The engine by itself on the library's detect calls: the image on a
  # bare Unicorn core without a hook (bench/engine_ceiling.cpp), the most
  # vibrane-emu can reach with this engine.
  ceiling="$build/bench/engine_ceiling"
  bare=""
  if [[ -x "$ceiling" ]]; then
    bare=$("$ceiling" "$firmware/firmware/vibrane" | sed -n 's/.*no hooks: \([0-9.]*\) MIPS.*/\1/p')
  fi
  echo "== compute-bound image: $extra more instructions in emu_compute than in emu_console"
  awk -v n="$extra" -v es="$e_small" -v el="$e_large" -v qs="$q_small" -v ql="$q_large" -v bare="$bare" 'BEGIN {
    e = n / (el - es) / 1e6; q = n / (ql - qs) / 1e6
    printf "  vibrane-emu: %.1f MIPS (%.3f s against %.3f s)\n", e, el, es
    printf "  QEMU netduinoplus2: %.1f MIPS (%.3f s against %.3f s)\n", q, ql, qs
    printf "  vibrane-emu / QEMU: %.2f (goal: at least 0.8)\n", e / q
    if (bare != "") printf "  the engine alone, no hooks, on detect calls: %.1f MIPS; / QEMU: %.2f\n", bare, bare / q
  }'
fi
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
