#!/usr/bin/env bash
# Instructions per learn and per detect call of the library on the Cortex-M4,
# counted by the emulated board on the firmware's own run (the normal
# signal: ten learning buffers, then detection), with the feature pass on
# its own. Usage: bench/cortex_m4_instructions.sh [HOST_BUILD_DIR [LINES]]
# (default build/host, 16 console lines). Goal: at most 6,000 instructions
# per learn and per detect call. Prints the figures; asserts nothing.
set -euo pipefail
build=${1:-build/host}
lines=${2:-16}
emu="$build/emu/vibrane-emu"
[[ -x "$emu" ]] || { echo "cortex_m4_instructions: no $emu (build the host preset's vibrane-emu)" >&2; exit 1; }

out=$("$emu" --lines "$lines" --profile orvo_anomalydetection_learn orvo_anomalydetection_detect \
  extract_axis_features 2>&1 >/dev/null | grep 'profile ' || true)
[[ -n "$out" ]] || { echo "cortex_m4_instructions: the run printed no profile" >&2; exit 1; }
echo "$out" | sed 's/^vibrane-emu: //'
echo "$out" | awk '
  /profile orvo_anomalydetection_(learn|detect):/ {
    name = $3; sub(":", "", name)
    for (i = 1; i <= NF; ++i) if ($i == "per") { sub("\\(", "", $(i - 1)); per = $(i - 1) }
    for (i = 1; i <= NF; ++i) if ($i == "max") { max = $(i + 1); sub("\\)", "", max) }
    printf "%s: %.0f instructions per call (at most %d) against the goal of at most 6000\n", name, per, max
  }'
