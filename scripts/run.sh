#!/usr/bin/env bash
# `make run`: starts the reference server on loopback with its default engine (Apertium, and the
# dictionary engine where Apertium has no pair) and Quillon under Wine from a run folder copied
# from the program folder, pointed at that server. With a display the window stays open for you;
# without one it runs on a private Xvfb, translates a sample sentence in the pair PAIR (default
# English-Spanish; e.g. `make run PAIR=English-Russian`), prints the lower pane and saves
# build/run/screenshot.png.
set -euo pipefail
cd "$(dirname "$0")/.."
top=$PWD
build=$top/${BUILD:-build}
dist=$build/dist
run=$build/run
session=$build/run-wine
server_bin=$build/native/server/quillon-server
driver=$build/win/tests/e2e/quillon_driver.exe
pair=${PAIR:-English-Spanish}
source_language=${pair%%-*}
case "$source_language" in
  English) sample="Hello, how are you today? I would like a cup of coffee." ;;
  Russian) sample="Привет, как дела? Я хотел бы чашку кофе." ;;
  German) sample="Hallo, wie geht es dir? Ich möchte eine Tasse Kaffee." ;;
  French) sample="Bonjour, comment allez-vous ? Je voudrais une tasse de café." ;;
  Italian) sample="Ciao, come stai? Vorrei una tazza di caffè." ;;
  Spanish) sample="Hola, ¿cómo estás? Me gustaría una taza de café." ;;
  *) sample="" ;;
esac
target_language=${pair#*-}
if [ -z "$sample" ] || [ "$target_language" = "$pair" ] || [ "$target_language" = "$source_language" ] ||
   ! [[ "$target_language" =~ ^(English|Russian|German|French|Italian|Spanish)$ ]]; then
  echo "run: PAIR must be two of English, Russian, German, French, Italian, Spanish, as in English-Russian" >&2
  exit 2
fi

rm -rf "$run/program"
mkdir -p "$run"
cp -r "$dist" "$run/program"

# The server: loopback, a free port, stopped whenever this script ends.
rm -f "$run/server.port"
"$server_bin" --host 127.0.0.1 --port 0 --port-file "$run/server.port" \
  >"$run/server.log" 2>&1 &
server=$!
stop_server() { kill "$server" 2>/dev/null && wait "$server" 2>/dev/null || true; }
trap stop_server EXIT
# The engines load before the port file appears: a few seconds in the sanitizer build.
for _ in $(seq 1 600); do
  [ -s "$run/server.port" ] && break
  kill -0 "$server" 2>/dev/null || { cat "$run/server.log" >&2; echo "quillon-server did not start" >&2; exit 1; }
  sleep 0.1
done
port=$(tr -d '\n' <"$run/server.port")
printf '[List]\r\nServerCount=1\r\n[Server0]\r\nPath=http://127.0.0.1:%s/\r\nRank=1\r\n' "$port" \
  >"$run/program/Servers.ini"
echo "quillon-server listens on http://127.0.0.1:$port/ (log: $run/server.log, which names the engine of"
echo "every request)"

export WINEPREFIX=$session/prefix WINEARCH=win32 WINEDEBUG=-all
exe=$run/program/QuillApp.exe

if [ -n "${DISPLAY:-}" ] && xdpyinfo >/dev/null 2>&1; then
  echo "Starting Quillon from $run/program on display $DISPLAY (it lives in the notification area;"
  echo "its tray menu's Exit ends it, and the server with it)."
  tests/wine/session.sh start "$session" >/dev/null   # the prefix; its Xvfb stays unused
  wine "$exe" showwindow || true
  exit 0
fi

tests/wine/session.sh start "$session"
trap 'tests/wine/session.sh stop "$session"; stop_server' EXIT
export DISPLAY=":$(cut -d' ' -f1 "$session/xvfb")"
timeout 300 wine "$exe" showwindow >/dev/null 2>&1 &
app=$!
status=0
echo "Translating $source_language to $target_language: $sample"
echo "--- lower pane ---"
timeout 150 wine "$driver" "$pair" "$sample" || status=$?
echo "------------------"
import -window root "$run/screenshot.png"
# The main window alone, as the README shows it.
wid=$(xdotool search --name '^Quillon$' 2>/dev/null | head -1 || true)
[ -n "$wid" ] && import -window "$wid" "$run/window.png" 2>/dev/null || true
timeout 30 wine "$exe" closeall || true
wait $app || true
echo "Screenshot: $run/screenshot.png${wid:+ (the window alone: $run/window.png)}"
echo "Settings it saved: $run/program/QuillApp.ini"
exit $status
