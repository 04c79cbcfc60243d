#!/usr/bin/env bash
# Builds the libFuzzer targets with clang and runs each for a bounded time from
# its seed corpus in tests/fuzz/corpus/, two at a time. A crash, a sanitizer
# report, a broken property or an input slower than the time-out fails the run.
#   FUZZ_SECONDS   time per target (default 30)
#   FUZZ_TIMEOUT   seconds one input may take before it counts as a hang (default 10)
#   FUZZ_JOBS      targets run at once (default 2)
# Longer runs: see docs/fuzzing.md.
set -euo pipefail
cd "$(dirname "$0")/../.."
seconds=${FUZZ_SECONDS:-30}
timeout=${FUZZ_TIMEOUT:-10}
jobs=${FUZZ_JOBS:-2}

cmake --preset fuzz >/dev/null
cmake --build build/fuzz --target fuzz_targets

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# Runs one target; its verdict goes to $work/<target>.verdict.
fuzz_one() {
  local seeds=$1 target log
  target=$(basename "$seeds")
  # New inputs go to a scratch folder; the seeds in the repository stay as they are.
  mkdir -p "$work/$target"
  log="$work/$target.log"
  if build/fuzz/tests/fuzz/"$target" -max_total_time="$seconds" -timeout="$timeout" -rss_limit_mb=2048 \
       -close_fd_mask=1 -print_final_stats=1 -artifact_prefix="$work/$target-" \
       "$work/$target" "$seeds" >"$log" 2>&1; then
    runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log")
    echo "fuzz $target: ${runs:-?} executions in ${seconds} s, no finding" >"$work/$target.verdict"
  else
    {
      echo "fuzz $target: FAILED"
      tail -n 60 "$log"
      for artifact in "$work/$target"-*; do
        [ -e "$artifact" ] && { echo "input $artifact:"; od -c "$artifact" | head -20; }
      done
    } >"$work/$target.verdict"
  fi
}

running=0
for seeds in tests/fuzz/corpus/*/; do
  fuzz_one "$seeds" &
  running=$((running + 1))
  if [ "$running" -ge "$jobs" ]; then
    wait -n || true
    running=$((running - 1))
  fi
done
wait

status=0
for seeds in tests/fuzz/corpus/*/; do
  verdict="$work/$(basename "$seeds").verdict"
  cat "$verdict"
  grep -q 'no finding' "$verdict" || status=1
done
exit $status
