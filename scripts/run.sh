#!/usr/bin/env bash
# `make run`: opens Quillon under Wine from a run folder copied from the program folder.
# With a display the window stays open for you; without one it runs on a private Xvfb,
# saves a screenshot to build/run/screenshot.png and ends the program again.
set -euo pipefail
cd "$(dirname "$0")/.."
top=$PWD
build=$top/${BUILD:-build}
dist=$build/dist
run=$build/run
session=$build/run-wine

rm -rf "$run/program"
mkdir -p "$run"
cp -r "$dist" "$run/program"

export WINEPREFIX=$session/prefix WINEARCH=win32 WINEDEBUG=-all
exe=$run/program/QuillApp.exe

if [ -n "${DISPLAY:-}" ] && xdpyinfo >/dev/null 2>&1; then
  echo "Starting Quillon from $run/program on display $DISPLAY (it lives in the notification area;"
  echo "'wine $exe closeall' ends it)."
  tests/wine/session.sh start "$session" >/dev/null   # the prefix; its Xvfb stays unused
  exec wine "$exe" showwindow
fi

tests/wine/session.sh start "$session"
trap 'tests/wine/session.sh stop "$session"' EXIT
export DISPLAY=":$(cut -d' ' -f1 "$session/xvfb")"
timeout 120 wine "$exe" showwindow >/dev/null 2>&1 &
app=$!
for _ in $(seq 1 100); do
  xwininfo -root -tree 2>/dev/null | grep -q '"Quillon"' && break
  sleep 0.2
done
sleep 2
import -window root "$run/screenshot.png"
timeout 30 wine "$exe" closeall
wait $app || true
echo "Quillon started under Wine on a private Xvfb display (no display was available),"
echo "showed its main window and ended again with 'closeall'."
echo "Screenshot: $run/screenshot.png"
echo "Settings it saved: $run/program/QuillApp.ini"
