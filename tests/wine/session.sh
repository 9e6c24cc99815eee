#!/usr/bin/env bash
# Wine sessions for tests and `make run`. Usage:
#   session.sh prepare DIR [DPI]  the template prefix DIR/prefix (32-bit, crash dialog off, the
#                                 given screen scaling, default 96); quick when it is ready
#   session.sh clone DIR RUN      RUN/prefix: a private copy of the template for one test
#   session.sh start DIR [DPI]    prepare, then an Xvfb display and a wineserver on DIR/prefix
#   session.sh stop DIR           ends what start began
set -u
cmd=${1:?prepare|clone|start|stop}; dir=${2:?session folder}
mkdir -p "$dir" && dir=$(cd "$dir" && pwd) || exit 1
export WINEPREFIX="$dir/prefix" WINEARCH=win32 WINEDEBUG=${WINEDEBUG:--all}
# Saving a shell link would start Wine's menu builder, which outlives the test and keeps its
# output open.
export WINEDLLOVERRIDES="winemenubuilder.exe=d${WINEDLLOVERRIDES:+;$WINEDLLOVERRIDES}"

prepare() {  # dpi
  local dpi=$1
  (
    flock 9
    if [ "$(cat "$WINEPREFIX/.quillon-ready" 2>/dev/null)" != "dpi $dpi" ]; then
      rm -rf "$WINEPREFIX"
      timeout 300 wineboot -i >/dev/null 2>&1 || { echo "wineboot failed" >&2; exit 1; }
      # A crash must print and exit, never wait for a click on a dialog nobody sees.
      timeout 60 wine reg add 'HKCU\Software\Wine\WineDbg' /v ShowCrashDialog /t REG_DWORD /d 0 /f >/dev/null 2>&1
      if [ "$dpi" != 96 ]; then
        timeout 60 wine reg add 'HKCU\Control Panel\Desktop' /v LogPixels /t REG_DWORD /d "$dpi" /f >/dev/null 2>&1
      fi
      timeout 60 wineserver -k
      timeout 60 wineserver -w
      echo "dpi $dpi" >"$WINEPREFIX/.quillon-ready"
    fi
  ) 9>"$dir/.lock"
}

start_xvfb() {  # dpi; prints the display number and the server's pid
  local dpi=$1 fifo; fifo=$(mktemp -u); mkfifo "$fifo"
  # A scaled session gets a screen as much larger, so windows fit as they would at 96 DPI.
  local width=$((1280 * dpi / 96)) height=$((1024 * dpi / 96))
  Xvfb -displayfd 7 -screen 0 "${width}x${height}x24" -nolisten tcp 7>"$fifo" >/dev/null 2>&1 &
  local pid=$!
  local n; read -r -t 20 n <"$fifo"; rm -f "$fifo"
  [ -n "$n" ] || { kill "$pid" 2>/dev/null; echo "Xvfb did not start" >&2; return 1; }
  echo "$n $pid"
}

case "$cmd" in
  prepare)
    prepare "${3:-96}" ;;
  clone)
    run=${3:?run folder}
    [ -f "$WINEPREFIX/.quillon-ready" ] || { echo "session.sh: no prepared prefix in $dir" >&2; exit 1; }
    mkdir -p "$run/prefix"
    # The system folders (nearly all of the 590 MB) are only read: linked, not copied; the
    # registry and everything a program may write are copied.
    tar -C "$WINEPREFIX" --exclude=./drive_c/windows/system32 --exclude=./drive_c/windows/winsxs \
      --exclude=./wineserver -cf - . | tar -C "$run/prefix" -xf - || exit 1
    cp -al "$WINEPREFIX/drive_c/windows/system32" "$WINEPREFIX/drive_c/windows/winsxs" \
      "$run/prefix/drive_c/windows/" ;;
  start)
    dpi=${3:-96}
    prepare "$dpi" || exit 1
    if [ -f "$dir/xvfb" ] && kill -0 "$(cut -d' ' -f2 "$dir/xvfb")" 2>/dev/null; then exit 0; fi
    info=$(start_xvfb "$dpi") || exit 1
    echo "$info" >"$dir/xvfb"
    # Start the wineserver and Wine's own background processes here, detached from any test's
    # output pipes, so a test ends when its program does.
    export DISPLAY=":${info%% *}"
    wineserver -p >/dev/null 2>&1 </dev/null
    timeout 60 wine cmd /c exit >/dev/null 2>&1 </dev/null
    exit 0 ;;
  stop)
    timeout 30 wineserver -k >/dev/null 2>&1
    if [ -f "$dir/xvfb" ]; then kill "$(cut -d' ' -f2 "$dir/xvfb")" 2>/dev/null; rm -f "$dir/xvfb"; fi
    exit 0 ;;
  *) echo "usage: session.sh prepare|clone|start|stop DIR ..." >&2; exit 2 ;;
esac
