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

fuzzers=(orvolib_fuzzer recording_fuzzer)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
artifacts=$build/fuzz-artifacts
mkdir -p "$artifacts"

for name in "${fuzzers[@]}"; do
  exe=$build/fuzz/$name
  if [[ ! -x $exe ]]; then
    echo "run-fuzzers: $exe is missing; build the fuzz preset first" >&2
    exit 1
  fi
  corpus=$work/${name%_fuzzer}
  mkdir -p "$corpus"
  seeds=()
  if [[ -d $root/fuzz/corpus/${name%_fuzzer} ]]; then seeds=("$root/fuzz/corpus/${name%_fuzzer}"); fi
  echo "run-fuzzers: $name for ${seconds} s" >&2
  # New inputs go to the scratch corpus (the first folder), never into the
  # seeds kept in the repository.
  if ! "$exe" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -print_final_stats=1 \
      -artifact_prefix="$artifacts/$name-" "$corpus" "${seeds[@]}" > "$work/$name.log" 2>&1; then
    tail -n 40 "$work/$name.log" >&2
    echo "run-fuzzers: $name failed; the input is in $artifacts" >&2
    exit 1
  fi
  grep -E '^stat::number_of_executed_units|^stat::peak_rss_mb' "$work/$name.log" | sed "s/^/run-fuzzers: $name /" >&2 || true
done
echo "run-fuzzers: all fuzzers ran without a failure" >&2
