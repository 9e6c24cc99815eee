#!/usr/bin/env bash
# Starts or stops quillon-server in test mode for a test run: server.sh start|stop STATE_DIR [args].
# start detaches it from the caller (so CTest does not wait on its output), waits until it answers
# and leaves its port in STATE_DIR/port; stop ends it. Binary: $QUILLON_SERVER_BIN.
set -u
cmd=${1:?start|stop}; dir=${2:?state folder}; shift 2
here=$(cd "$(dirname "$0")" && pwd)
bin=${QUILLON_SERVER_BIN:-$here/../../build/native/server/quillon-server}

ours() {  # the pid in the state folder is a running quillon-server
  local pid; pid=$(cat "$dir/pid" 2>/dev/null) || return 1
  [ -n "$pid" ] && tr '\0' ' ' 2>/dev/null <"/proc/$pid/cmdline" | grep -q quillon-server
}

alive() {  # a zombie waiting for its new parent to reap it counts as gone
  local state; state=$(awk '{print $3}' "/proc/$1/stat" 2>/dev/null) || return 1
  [ -n "$state" ] && [ "$state" != Z ]
}

stop() {
  ours || { rm -f "$dir/pid"; return 0; }
  local pid; pid=$(cat "$dir/pid")
  kill -TERM "$pid" 2>/dev/null
  for _ in $(seq 200); do
    alive "$pid" || break
    sleep 0.05
  done
  alive "$pid" && { echo "server.sh: server did not stop, killing it" >&2; kill -KILL "$pid"; }
  rm -f "$dir/pid" "$dir/port"
}

answers() {  # port
  exec 3<>"/dev/tcp/127.0.0.1/$1" 2>/dev/null || return 1
  printf 'GET /_control/count?path=/ HTTP/1.0\r\n\r\n' >&3
  local line; read -r -t 5 line <&3
  exec 3<&-
  [[ $line == HTTP/1.1\ 200* ]]
}

case $cmd in
start)
  [ -x "$bin" ] || { echo "server.sh: no server at $bin" >&2; exit 1; }
  mkdir -p "$dir"
  stop
  rm -f "$dir/port"
  setsid "$bin" --test-mode --port 0 --port-file "$dir/port" "$@" </dev/null >"$dir/server.log" 2>&1 &
  echo $! >"$dir/pid"
  for _ in $(seq 200); do
    if [ -s "$dir/port" ] && answers "$(cat "$dir/port")"; then
      echo "server.sh: quillon-server on port $(cat "$dir/port")"
      exit 0
    fi
    alive "$(cat "$dir/pid")" || break
    sleep 0.05
  done
  echo "server.sh: server did not come up" >&2
  cat "$dir/server.log" >&2
  stop
  exit 1
  ;;
stop) stop ;;
*) echo "usage: server.sh start|stop STATE_DIR [args]" >&2; exit 2 ;;
esac
