#!/usr/bin/env bash
# Installs the Debian packages Tessaly needs to build, run and test.
# Quiet and quick when everything is already there.
set -euo pipefail

build_packages=(
    cmake g++ make pkg-config
    qt6-base-dev qt6-base-dev-tools qt6-qpa-plugins
    libtelnet-dev zlib1g-dev
    libvterm-dev
    libsdl2-dev libsdl2-mixer-dev libfluidsynth-dev fluidsynth timgm6mb-soundfont
    libx11-dev libxrandr-dev
    fonts-glasstty fonts-dejavu-core
)
test_packages=(
    googletest libgtest-dev libbenchmark-dev clang libclang-rt-14-dev
    xvfb xauth x11-xserver-utils x11-apps imagemagick
    vttest inetutils-telnetd socat sox tmux
    dbus-x11 at-spi2-core python3-pyatspi
    tintin++ tf5 xdotool
    tinymux
)

wanted=("${build_packages[@]}")
if [ "${1:-}" = "--test" ]; then
    wanted+=("${test_packages[@]}")
fi

missing=()
for p in "${wanted[@]}"; do
    if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q '^install ok installed$'; then
        missing+=("$p")
    fi
done
[ ${#missing[@]} -eq 0 ] && exit 0

echo "Installing: ${missing[*]}"
sudo_cmd=()
[ "$(id -u)" -ne 0 ] && sudo_cmd=(sudo)
export DEBIAN_FRONTEND=noninteractive
"${sudo_cmd[@]}" apt-get update -qq
"${sudo_cmd[@]}" apt-get install -y -qq "${missing[@]}" >/dev/null
