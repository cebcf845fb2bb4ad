#!/usr/bin/env bash
# Writes sim/include/sim/board_calibration.h: the emulator's cycle figures
# for the firmware image (busy-wait iteration, register access, SysTick)
# and the sample and buffer periods they give, which vibrane-sim is built
# with. Run it after a change to the firmware, the HAL or the library, then
# rebuild the host preset. Usage: scripts/calibrate.sh [HOST_BUILD [FIRMWARE_BUILD]]
# (defaults build/host and build/firmware, both already built).
set -euo pipefail
cd "$(dirname "$0")/.."
host=${1:-build/host}
firmware=${2:-build/firmware}
emu=$host/emu/vibrane-emu
image=$firmware/firmware/vibrane
[[ -x $emu ]] || { echo "calibrate: $emu is missing; build the host preset first" >&2; exit 1; }
[[ -f $image ]] || { echo "calibrate: $image is missing; build the firmware preset first" >&2; exit 1; }
# Greeting, two learning lines and the third: two whole buffers of samples.
"$emu" "$image" --lines 4 --quiet --calibrate sim/include/sim/board_calibration.h > /dev/null
echo "calibrate: wrote sim/include/sim/board_calibration.h; rebuild the host preset" >&2
