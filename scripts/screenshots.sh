#!/usr/bin/env bash
# Takes the README's pictures of the real client under Xvfb: the main window with the connect
# dialog open (docs/dialog.png), then a session in the demo world showing a room
# (docs/session.png). Needs a build (./run or ./test) and xdotool (./test installs it).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
out=${1:-$root/docs}
mkdir -p "$out"
for b in tessaly tessaly-demo-world; do
    [ -x "$root/build/$b" ] || { echo "build first: $root/build/$b is missing" >&2; exit 1; }
done

display=:$((90 + RANDOM % 100))
pids=()
cleanup() { for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done; }
trap cleanup EXIT
Xvfb "$display" -screen 0 1280x1024x24 -nolisten tcp >/dev/null 2>&1 &
pids+=($!)
export DISPLAY=$display
for _ in $(seq 50); do xdpyinfo >/dev/null 2>&1 && break; sleep 0.1; done

port=$((20000 + RANDOM % 20000))
"$root/build/tessaly-demo-world" --port "$port" >/dev/null 2>&1 &
pids+=($!)

start=$(mktemp -d)
cp -r "$root/start/sounds" "$start/"
{ echo "Demo World|localhost:$port"; echo "Old Keep|192.0.2.10:7000"; echo "Vellmoor|vellmoor.example:4000"; } >"$start/worlds.txt"
(cd "$start" && QT_QPA_PLATFORM=xcb SDL_AUDIODRIVER=dummy exec "$root/build/tessaly") >/dev/null 2>&1 &
pids+=($!)

wait_for_window() {
    for _ in $(seq 100); do
        xdotool search --name "$1" >/dev/null 2>&1 && return 0
        sleep 0.1
    done
    echo "no window named $1" >&2
    return 1
}

wait_for_window "Vellmoor Server"
# Xvfb has no window manager to maximise the main window: make it fill the screen.
main=$(xdotool search --name "^Gravewind$" | head -n 1)
xdotool windowmove "$main" 0 0 windowsize "$main" 1280 1024
sleep 1
import -window root "$out/dialog.png"
echo "saved $out/dialog.png"

# Connect to the demo world; log in; look around the square.
dialog=$(xdotool search --name "Vellmoor Server" | head -n 1)
xdotool windowfocus --sync "$dialog" 2>/dev/null || true
# The world field has the focus with its text selected: type the address over it.
xdotool type --delay 30 localhost
xdotool key Tab ctrl+a
xdotool type --delay 30 "$port"
xdotool key Return
sleep 2
for line in Wanderer secret look; do
    xdotool type --delay 30 "$line"
    sleep 0.3
    xdotool key Return
    sleep 1
done
sleep 1.5
import -window root "$out/session.png"
echo "saved $out/session.png"
rm -rf "$start"
