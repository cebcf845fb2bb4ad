#!/usr/bin/env bash
# The main job: sets up the machine, builds the firmware image and the
# emulated board, and runs the real image on it: a healthy machine that
# turns unbalanced after 20 buffers, so the console shows the greeting, the
# ten learning buffers, high similarities, then the drop. Standard output
# carries exactly the bytes USART2 sends; the emulator's summary goes to
# standard error.
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=$(nproc)

scripts/setup.sh

# Build messages go to standard error: standard output carries only the
# console bytes.
cmake --preset firmware >&2
cmake --build --preset firmware -j "$jobs" >&2
cmake --preset host >&2
cmake --build --preset host -j "$jobs" --target vibrane-emu >&2

build/host/emu/vibrane-emu build/firmware/firmware/vibrane --signal healthy:20,unbalanced --lines 41
