#!/usr/bin/env bash
# Runs one Windows program under Wine in a session of its own: a private copy of the build's
# template prefix, its own Xvfb display and wineserver, and, when asked, its own test-mode
# quillon-server, so tests running side by side share no desktop, clipboard, focus, window,
# file or server path. Everything runs under a time limit; all of it is gone afterwards.
# Environment: QUILLON_WINE_DIR (template session folder), QUILLON_WINE_DPI (its scaling, default
# 96), QUILLON_TIMEOUT (seconds for the program, default 120), QUILLON_SERVER=1 with
# QUILLON_SERVER_BIN: start a server and name its port file in QUILLON_SERVER_PORT_FILE.
set -u
here=$(cd "$(dirname "$0")" && pwd)
dir=${QUILLON_WINE_DIR:-$here/../../build/win/wine}
mkdir -p "$dir" && dir=$(cd "$dir" && pwd) || exit 1
dpi=${QUILLON_WINE_DPI:-96}
"$here/session.sh" prepare "$dir" "$dpi" || exit 1
mkdir -p "$dir/runs"
run=$(mktemp -d "$dir/runs/XXXXXXXX")
xvfb_pid=""
cleanup() {
  WINEPREFIX="$run/prefix" timeout 30 wineserver -k >/dev/null 2>&1
  [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null
  [ -d "$run/server" ] && "$here/../server/server.sh" stop "$run/server" >/dev/null
  rm -rf "$run"
}
trap cleanup EXIT
trap 'exit 143' TERM INT

"$here/session.sh" clone "$dir" "$run" || exit 1
export WINEPREFIX="$run/prefix" WINEARCH=win32 WINEDEBUG=${WINEDEBUG:--all}
# Saving a shell link would start Wine's menu builder, which outlives the test and keeps its
# output open.
export WINEDLLOVERRIDES="winemenubuilder.exe=d${WINEDLLOVERRIDES:+;$WINEDLLOVERRIDES}"

fifo="$run/displayfd"; mkfifo "$fifo"
# A scaled session gets a screen as much larger, so windows fit as they would at 96 DPI.
Xvfb -displayfd 7 -screen 0 "$((1280 * dpi / 96))x$((1024 * dpi / 96))x24" -nolisten tcp \
  7>"$fifo" >/dev/null 2>&1 &
xvfb_pid=$!
read -r -t 30 display <"$fifo" || { echo "run.sh: Xvfb did not start" >&2; exit 1; }
export DISPLAY=":$display"

if [ "${QUILLON_SERVER:-0}" = 1 ]; then
  "$here/../server/server.sh" start "$run/server" >/dev/null || exit 1
  export QUILLON_SERVER_PORT_FILE="Z:$run/server/port"
fi

# The wineserver and Wine's own background processes start here, detached from the program's
# output, which goes through a file: they would keep a pipe to the test runner open long after
# the program has ended.
wineserver -p >/dev/null 2>&1 </dev/null
timeout 60 wine cmd /c exit >/dev/null 2>&1 </dev/null
out="$run/output"
timeout -k 5 "${QUILLON_TIMEOUT:-120}" wine "$@" >"$out" 2>&1 </dev/null
rc=$?
cat "$out"
if [ $rc -ne 0 ] && [ -f "$run/server/server.log" ]; then
  echo "--- quillon-server log (last lines) ---"
  tail -n 40 "$run/server/server.log"
fi
exit $rc
