#!/usr/bin/env bash
# The speed figures side by side in one run, each beside its goal: the
# emulated board on the README's main job and against QEMU on a
# compute-bound image (emu/benchmark.sh), vibrane-sim (sim_speed.sh),
# orvo-replay against wc -l (replay_speed.sh) and the library's
# instructions per call on the Cortex-M4 (cortex_m4_instructions.sh).
# Each benchmark's full output goes to standard error; the table to
# standard output. Asserts nothing.
#   bench/figures.sh [HOST_BUILD_DIR [FIRMWARE_BUILD_DIR]]
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build/host}
firmware=${2:-build/firmware}

out=$(mktemp)
trap 'rm -f "$out"' EXIT
# Runs one benchmark, its output to standard error and kept for the table.
bench() {
  echo "== $*" >&2
  "$@" 2>&1 | tee -a "$out" >&2
}
bench emu/benchmark.sh "$build" 14 "$firmware"
bench bench/sim_speed.sh "$build"
bench bench/replay_speed.sh "$build"
bench bench/cortex_m4_instructions.sh "$build"

# The first number after the given text in the kept output ("-" if absent).
figure() {
  grep -m1 -e "$1" "$out" | sed -n "s/.*$2.*/\1/p" | head -1 | grep . || echo "-"
}
main_job=$(figure "(goal: at least 20)" 'board s per wall s: \([0-9.]*\)')
qemu=$(figure "vibrane-emu / QEMU:" 'QEMU: \([0-9.]*\)')
engine=$(figure "the engine alone, no hooks" 'no hooks.*QEMU: \([0-9.]*\)')
sim=$(figure "speed:" 'speed: \([0-9.]*\) board')
replay=$(figure "of the speed of wc -l" 'runs at \([0-9.]*\) of')
detect=$(figure "detect: [0-9]* instructions per call" 'detect: \([0-9]*\) instructions')
learn=$(figure "learn: [0-9]* instructions per call" 'learn: \([0-9]*\) instructions')

printf '%-52s %12s %12s\n' "figure" "measured" "goal"
printf '%-52s %12s %12s\n' "vibrane-emu, README main job, board s per wall s" "$main_job" ">= 20"
printf '%-52s %12s %12s\n' "vibrane-emu / QEMU MIPS, compute-bound image" "$qemu" ">= 0.8"
printf '%-52s %12s %12s\n' "  the engine alone, no hooks / QEMU (its ceiling)" "$engine" "-"
printf '%-52s %12s %12s\n' "vibrane-sim, board s per wall s" "$sim" ">= 85"
printf '%-52s %12s %12s\n' "orvo-replay speed / wc -l speed" "$replay" ">= 0.25"
printf '%-52s %12s %12s\n' "Cortex-M4 instructions per detect / learn" "$detect / $learn" "<= 6000"
