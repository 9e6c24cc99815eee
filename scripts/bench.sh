#!/usr/bin/env bash
# Runs every benchmark of the native build and prints its results.
set -euo pipefail
BUILD=${BUILD:-build}
dir="$BUILD/native/bench"
found=0
for exe in "$dir"/bench_*; do
  [ -x "$exe" ] && [ -f "$exe" ] || continue
  found=1
  echo "== $(basename "$exe")"
  "$exe"
done
[ "$found" -eq 1 ] || { echo "bench: no benchmarks in $dir" >&2; exit 1; }
