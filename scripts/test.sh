#!/usr/bin/env bash
# Runs every test: sets up the machine, builds the firmware preset (the
# Cortex-M4 images the host tests run), builds the host tests under
# AddressSanitizer and UndefinedBehaviorSanitizer and runs them with CTest,
# then builds the fuzzers and runs each for a bounded time.
#
# Steps that do not need each other overlap: the firmware builds while the
# host build is configured (the host build uses the images only when its
# tests run); the tests of label early (the emulator's, the longest: the
# image runs for a minute on the sanitized emulator; see tests/CMakeLists.txt)
# start as soon as target early_tests has built what they run, while the
# rest of the host build goes on; the fuzzers build beside the host build
# and run beside the other tests. A step in the background writes to a log
# of its own, shown when the step has ended; the first step that fails ends
# the command with its output and a non-zero status. Each step says when it
# started (seconds from the command's start) and how long it took.
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=$(nproc)
# Job control: each step in the background is a process group of its own,
# so that a failure elsewhere can stop it with all its children.
set -m

logs=$(mktemp -d)
declare -A pids=() began=()
stop_steps() {
  local pid
  for pid in "${pids[@]}"; do kill -- "-$pid" 2>/dev/null || true; done
  for pid in "${pids[@]}"; do wait "$pid" 2>/dev/null || true; done
  rm -rf "$logs"
}
trap stop_steps EXIT

# start NAME COMMAND...: runs the command in the background, output to its log.
start() {
  local name=$1
  shift
  began[$name]=$SECONDS
  (
    status=0
    "$@" || status=$?
    echo "$SECONDS" > "$logs/$name.end"
    exit "$status"
  ) < /dev/null > "$logs/$name.log" 2>&1 &
  pids[$name]=$!
}
# finish NAME: waits for the step and shows its output; ends the command
# with the step's status when it failed.
finish() {
  local name=$1 status=0
  wait "${pids[$name]}" || status=$?
  unset "pids[$name]"
  cat "$logs/$name.log"
  if ((status != 0)); then
    echo "test.sh: $name failed (status $status)" >&2
    exit "$status"
  fi
  local ended
  ended=$(cat "$logs/$name.end")
  echo "test.sh: $name took $((ended - began[$name])) s (started at ${began[$name]} s)" >&2
}
# step NAME COMMAND...: runs the command in the foreground and says how long
# it took.
step() {
  local name=$1 from=$SECONDS
  shift
  "$@"
  echo "test.sh: $name took $((SECONDS - from)) s (started at $from s)" >&2
}

firmware() {
  cmake --preset firmware > /dev/null
  cmake --build --preset firmware -j "$jobs"
}
# In a directory of its own (CTest writes its records where it runs), so
# that it can run beside the other tests.
early_tests() {
  ctest --test-dir build/host-asan/tests -L early -j "$1" --output-on-failure
}
# Niced: the fuzzers run only once the host build has ended, while the
# early tests wait for the early part of the host build; the fuzzers' build
# takes what cores the host build leaves.
fuzz_build() {
  cmake --preset fuzz > /dev/null
  nice -n 10 cmake --build --preset fuzz -j "$jobs" --target fuzzers
}

step setup scripts/setup.sh

# A build tree of another generator (from before the test presets used
# Ninja) cannot be configured again with this one: start it afresh.
for preset in host-asan fuzz; do
  cache=build/$preset/CMakeCache.txt
  if [[ -f $cache ]] && ! grep -qx 'CMAKE_GENERATOR:INTERNAL=Ninja' "$cache"; then
    echo "test.sh: build/$preset was made by another generator; configuring it afresh" >&2
    rm -rf "build/$preset/CMakeCache.txt" "build/$preset/CMakeFiles"
  fi
done

start firmware firmware
# The fuzzers' build (21 sources) starts at once, niced (fuzz_build).
if [[ -d fuzz ]]; then start fuzz_build fuzz_build; fi
step host_configure cmake --preset host-asan > /dev/null
finish firmware

# What the early tests run first, then those tests beside the rest of the
# build: each is one thread, so the build keeps most of the cores.
step early_build cmake --build --preset host-asan -j "$jobs" --target early_tests
start early_tests early_tests 6
step host_build cmake --build --preset host-asan -j "$jobs"

# The fuzzers run, one core each, beside the other tests, which leave them
# those cores.
test_jobs=$jobs
if [[ -d fuzz ]]; then
  finish fuzz_build
  start fuzzers scripts/run-fuzzers.sh build/fuzz
  test_jobs=$((jobs > 6 ? jobs - 3 : jobs))
fi
# Every run is reported before a failure of one ends the command.
status=0
from=$SECONDS
ctest --preset host-asan -LE early -j "$test_jobs" || status=$?
echo "test.sh: host_tests took $((SECONDS - from)) s (started at $from s)" >&2
finish early_tests
if ((status != 0)); then
  echo "test.sh: the host tests failed (status $status)" >&2
  exit "$status"
fi
if [[ -d fuzz ]]; then finish fuzzers; fi
echo "test.sh: every test passed in $SECONDS s" >&2
