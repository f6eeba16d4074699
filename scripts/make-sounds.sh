#!/usr/bin/env bash
# Rebuilds the shipped sounds in start/sounds/: the tunes from tools/midi/tunes.py, the effects
# with sox. Output is repeatable: no dither (-D) and fixed noise seeds (-R).
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
out=${1:-$root/start/sounds}
mkdir -p "$out"

python3 "$root/tools/midi/tunes.py" "$out"

# Mono 16-bit at the output rate (44.1 kHz): the player then only doubles the channel on "Open";
# resampling a lower rate there costs several milliseconds a second of sound.
fx() {
    local name=$1
    shift
    sox -D -R -n -r 44100 -c 1 -b 16 "$out/$name.wav" "$@"
}

# Welcome: a low gong swell with a faint fifth above.
fx dungeon synth 2.2 sine 82 sine 123 fade q 0.05 2.2 1.6 reverb 40 gain -n -3
# A heavy door: a thud and a creak.
fx door synth 0.9 brownnoise synth 0.9 sine amod 7 40 lowpass 900 fade q 0.01 0.9 0.5 gain -n -3
# One footstep on stone.
fx step synth 0.18 pinknoise lowpass 1200 fade q 0.005 0.18 0.15 gain -n -6
# A small bell: two inharmonic partials, decaying.
fx bell synth 1.5 sine 880 sine 2212 fade q 0.002 1.5 1.45 gain -n -4
# A coin: a bright ping and its echo.
fx coin synth 0.35 sine 2637 sine 3520 fade q 0.002 0.35 0.33 echo 0.8 0.7 60 0.4 gain -n -4
# Distant thunder: low noise rolling in and out.
fx thunder synth 2.0 brownnoise lowpass 300 fade q 0.3 2.0 1.2 tremolo 3 60 gain -n -2

ls -l "$out"
