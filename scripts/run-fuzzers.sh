#!/usr/bin/env bash
# Runs each fuzzer of a fuzz build for a bounded time (FUZZ_SECONDS, default
# 20 each), starting from the seeds in fuzz/corpus/<name> when there are
# any. Fails on the first crash or failed check and names the input that
# caused it. Usage: scripts/run-fuzzers.sh BUILD_DIR
set -euo pipefail
if [[ $# -ne 1 ]]; then
  echo "usage: scripts/run-fuzzers.sh BUILD_DIR" >&2
  exit 2
fi
build=$(cd "$1" && pwd)
root=$(cd "$(dirname "$0")/.." && pwd)
seconds=${FUZZ_SECONDS:-20}

fuzzers=(orvolib_fuzzer recording_fuzzer plain_lines_fuzzer)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
artifacts=$build/fuzz-artifacts
mkdir -p "$artifacts"

for name in "${fuzzers[@]}"; do
  if [[ ! -x $build/fuzz/$name ]]; then
    echo "run-fuzzers: $build/fuzz/$name is missing; build the fuzz preset first" >&2
    exit 1
  fi
done

# The fuzzers run side by side, each on one core, so the whole takes the
# time of one.
pids=()
for name in "${fuzzers[@]}"; do
  corpus=$work/${name%_fuzzer}
  mkdir -p "$corpus"
  seeds=()
  if [[ -d $root/fuzz/corpus/${name%_fuzzer} ]]; then seeds=("$root/fuzz/corpus/${name%_fuzzer}"); fi
  echo "run-fuzzers: $name for ${seconds} s" >&2
  # New inputs go to the scratch corpus (the first folder), never into the
  # seeds kept in the repository.
  "$build/fuzz/$name" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -print_final_stats=1 \
    -artifact_prefix="$artifacts/$name-" "$corpus" "${seeds[@]}" > "$work/$name.log" 2>&1 &
  pids+=($!)
done

failed=0
for i in "${!fuzzers[@]}"; do
  name=${fuzzers[$i]}
  if ! wait "${pids[$i]}"; then
    tail -n 40 "$work/$name.log" >&2
    echo "run-fuzzers: $name failed; the input is in $artifacts" >&2
    failed=1
    continue
  fi
  grep -E '^stat::number_of_executed_units|^stat::peak_rss_mb' "$work/$name.log" | sed "s/^/run-fuzzers: $name /" >&2 || true
done
if (( failed )); then exit 1; fi
echo "run-fuzzers: all fuzzers ran without a failure" >&2
