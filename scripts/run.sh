#!/usr/bin/env bash
# The main job: sets up the machine, builds the host preset, writes the demo
# recording (a healthy machine turning unbalanced) into build/ and replays it
# through the anomaly detection, printing the firmware's console lines.
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=$(nproc)

scripts/setup.sh

# Build messages go to standard error: standard output carries only the
# console lines.
cmake --preset host >&2
cmake --build --preset host -j "$jobs" --target orvo-replay orvo-demo-recording >&2

build/host/tools/demo-recording/orvo-demo-recording -o build/demo-recording.csv
cmake --build --preset host -j "$jobs" --target vibrane-sim >&2
build/host/sim/vibrane-sim --signal healthy:20,unbalanced --lines 41
