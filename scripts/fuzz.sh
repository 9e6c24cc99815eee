#!/usr/bin/env bash
# Runs every fuzz target for FUZZ_TIME seconds (default 60) on its corpus and prints the
# executions and crashes of each. Inputs that crash are left in build/native/tests/fuzz/.
set -uo pipefail
BUILD=${BUILD:-build}
FUZZ_TIME=${FUZZ_TIME:-60}
root=$(cd "$(dirname "$0")/.." && pwd)
dir="$BUILD/native/tests/fuzz"
status=0
for exe in "$dir"/fuzz_*; do
  [ -x "$exe" ] && [ -f "$exe" ] || continue
  name=${exe##*/fuzz_}
  seeds=${name%_load}
  mkdir -p "$dir/corpus-$name"
  log="$dir/fuzz-$name.log"
  "$exe" -max_total_time="$FUZZ_TIME" -timeout=10 -rss_limit_mb=2048 -print_final_stats=1 \
    -artifact_prefix="$dir/" "$dir/corpus-$name" "$root/tests/fuzz/corpus/$seeds" >"$log" 2>&1
  rc=$?
  runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -1)
  echo "$name: ${runs:-?} executions in ${FUZZ_TIME} s, exit $rc$([ $rc -ne 0 ] && echo " (see $log)")"
  [ $rc -eq 0 ] || status=1
done
exit $status
