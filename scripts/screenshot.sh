#!/usr/bin/env bash
# Starts the real client under Xvfb in the shipped start directory and saves a PNG of the main
# window with the connect dialog open: screenshots/main-window.png (or the path given).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
out=${1:-$root/screenshots/main-window.png}
mkdir -p "$(dirname "$out")"
[ -x "$root/build/tessaly" ] || { echo "build the client first (./run or ./test)" >&2; exit 1; }

display=:$((90 + RANDOM % 100))
Xvfb "$display" -screen 0 1280x1024x24 -nolisten tcp >/dev/null 2>&1 &
xvfb=$!
client=
cleanup() { [ -n "$client" ] && kill "$client" 2>/dev/null; kill "$xvfb" 2>/dev/null; true; }
trap cleanup EXIT
for _ in $(seq 50); do xdpyinfo -display "$display" >/dev/null 2>&1 && break; sleep 0.1; done

cd "$root/start"
DISPLAY=$display QT_QPA_PLATFORM=xcb SDL_AUDIODRIVER=dummy "$root/build/tessaly" >/dev/null 2>&1 &
client=$!
# The dialog appears once the main window has been activated; give it a moment to paint.
for _ in $(seq 100); do
    if DISPLAY=$display xwininfo -root -tree 2>/dev/null | grep -q '"Vellmoor Server"'; then break; fi
    sleep 0.1
done
sleep 1
DISPLAY=$display import -window root "$out"
echo "saved $out"
