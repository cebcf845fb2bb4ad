#!/usr/bin/env bash
# The README's test command (CI's .ci/run) on a clean clone of the current
# commit, timed, with each step's time as the command reports it. Prints
# the figure beside its goal and asserts nothing. Uses every core: run it
# alone. Usage: bench/test_command_time.sh [WORK_DIR] (default: a new
# temporary folder, removed afterwards; ../shared is linked beside the clone).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
goal=150
if [[ $# -gt 1 ]]; then
  echo "usage: bench/test_command_time.sh [WORK_DIR]" >&2
  exit 2
fi
if [[ $# -eq 1 ]]; then
  work=$1
  if [[ -e $work/main ]]; then
    echo "test_command_time: $work/main exists already; give a new folder" >&2
    exit 2
  fi
  mkdir -p "$work"
else
  work=$(mktemp -d)
  trap 'rm -rf "$work"' EXIT
fi
if [[ ! -d $root/../shared ]]; then
  echo "test_command_time: $root/../shared is missing (the recordings the tests read)" >&2
  exit 2
fi
git clone -q "$root" "$work/main"
ln -s "$(cd "$root/../shared" && pwd)" "$work/shared"
start=$SECONDS
status=0
(cd "$work/main" && CI=true .ci/run) > "$work/output.log" 2>&1 || status=$?
took=$((SECONDS - start))
grep '^test.sh: ' "$work/output.log" || true
if ((status != 0)); then
  tail -n 40 "$work/output.log" >&2
  echo "test_command_time: the test command failed (status $status)" >&2
  exit "$status"
fi
echo "test command on a clean clone: $took s (goal: at most $goal s) on $(nproc) cores"
