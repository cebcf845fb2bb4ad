#!/usr/bin/env bash
# Runs every test: sets up the machine, builds the firmware preset (the
# Cortex-M4 images the host tests run), builds the host tests under
# AddressSanitizer and UndefinedBehaviorSanitizer and runs them with CTest,
# then builds the fuzzers and runs each for a bounded time.
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=$(nproc)

scripts/setup.sh

cmake --preset firmware >/dev/null
cmake --build --preset firmware -j "$jobs"

cmake --preset host-asan >/dev/null
cmake --build --preset host-asan -j "$jobs"
ctest --preset host-asan -j "$jobs"

if [[ -d fuzz ]]; then
  cmake --preset fuzz >/dev/null
  cmake --build --preset fuzz -j "$jobs" --target fuzzers
  scripts/run-fuzzers.sh build/fuzz
fi
