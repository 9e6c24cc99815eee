#!/usr/bin/env bash
# Runs a Windows program under the build's own Wine prefix on the session's Xvfb display, with a
# time limit, so a hung program fails its test instead of hanging the run.
# Environment: QUILLON_WINE_DIR (session folder), QUILLON_TIMEOUT (seconds, default 120),
# QUILLON_WINE_DPI (screen scaling of a session started here, default 96).
set -u
here=$(cd "$(dirname "$0")" && pwd)
dir=${QUILLON_WINE_DIR:-$here/../../build/win/wine}
export WINEPREFIX="$dir/prefix" WINEARCH=win32 WINEDEBUG=${WINEDEBUG:--all}
# Saving a shell link would start Wine's menu builder, which outlives the test and keeps its
# output open.
export WINEDLLOVERRIDES="winemenubuilder.exe=d${WINEDLLOVERRIDES:+;$WINEDLLOVERRIDES}"
private=0
if [ ! -f "$dir/xvfb" ] || ! kill -0 "$(cut -d' ' -f2 "$dir/xvfb")" 2>/dev/null; then
  "$here/session.sh" start "$dir" "${QUILLON_WINE_DPI:-96}" || exit 1
  private=1
fi
export DISPLAY=":$(cut -d' ' -f1 "$dir/xvfb")"
# The program's output goes through a file: Wine starts its own background processes (the
# desktop, the menu builder) from the first program that needs them, and they would keep a pipe
# to the test runner open long after the program has ended.
out=$(mktemp)
timeout -k 5 "${QUILLON_TIMEOUT:-120}" wine "$@" >"$out" 2>&1 </dev/null
rc=$?
cat "$out"
rm -f "$out"
[ $private = 1 ] && "$here/session.sh" stop "$dir"
exit $rc
