#!/usr/bin/env bash
# Runs every fuzz target for FUZZ_TIME seconds (default 60) on its corpus and prints the
# executions, coverage and crashes of each. Inputs that crash are left in build/native/tests/fuzz/.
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
  # Longer inputs only repeat structures these sizes already hold, and slow every run.
  case $name in
    reply|translit_load|lists) max_len=2048 ;;
    *) max_len=1024 ;;
  esac
  mkdir -p "$dir/corpus-$name"
  log="$dir/fuzz-$name.log"
  "$exe" -max_total_time="$FUZZ_TIME" -max_len=$max_len -timeout=10 -rss_limit_mb=2048 -print_final_stats=1 \
    -artifact_prefix="$dir/" "$dir/corpus-$name" "$root/tests/fuzz/corpus/$seeds" >"$log" 2>&1
  rc=$?
  runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -1)
  cov=$(grep -oE 'cov: [0-9]+ ft: [0-9]+' "$log" | tail -1)
  echo "$name: ${runs:-?} executions in ${FUZZ_TIME} s, ${cov:-no coverage line}, exit $rc$([ $rc -ne 0 ] && echo " (see $log)")"
  [ $rc -eq 0 ] || status=1
done
exit $status
