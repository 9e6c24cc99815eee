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

# The reference server under slow, heavy and bursting clients.
if [ -x "$dir/quillon-server-bench" ]; then
  found=1
  echo "== server_abuse"
  python3 "$(dirname "$0")/../bench/server_abuse.py" --server "$dir/quillon-server-bench" ||
    echo "bench: server_abuse failed" >&2
fi

# Windows benchmarks under Wine, against a test-mode reference server started for them.
root=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "$BUILD" && pwd)
for exe in "$build"/win/tests/win_bench/bench_*.exe; do
  [ -f "$exe" ] || continue
  found=1
  state=$(mktemp -d)
  QUILLON_SERVER_BIN="$build/native/server/quillon-server" "$root/tests/server/server.sh" start "$state" >/dev/null
  echo "== $(basename "$exe" .exe) (Wine)"
  QUILLON_SERVER_PORT_FILE="Z:$state/port" QUILLON_WINE_DIR="$build/win/wine" QUILLON_TIMEOUT=900 \
    "$root/tests/wine/run.sh" "$exe" || echo "bench: $(basename "$exe") failed" >&2
  "$root/tests/server/server.sh" stop "$state"
  rm -rf "$state"
done

# The translation benchmark once more with the real engine behind the server.
exe="$build/win/tests/win_bench/bench_translate.exe"
if [ -f "$exe" ]; then
  state=$(mktemp -d)
  if QUILLON_SERVER_BIN="$build/native/server/quillon-server" "$root/tests/server/server.sh" start "$state" --engine apertium >/dev/null; then
    echo "== bench_translate, Apertium (Wine)"
    QUILLON_SERVER_PORT_FILE="Z:$state/port" QUILLON_WINE_DIR="$build/win/wine" QUILLON_TIMEOUT=900 \
      "$root/tests/wine/run.sh" "$exe" Apertium || echo "bench: bench_translate with Apertium failed" >&2
    "$root/tests/server/server.sh" stop "$state"
  fi
  rm -rf "$state"
fi
[ "$found" -eq 1 ] || { echo "bench: no benchmarks in $dir" >&2; exit 1; }
