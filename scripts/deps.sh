#!/usr/bin/env bash
# Installs the Debian packages Tessaly needs: to build and run it (no argument), or also to test and
# benchmark it (--test). Silent when everything is already there.
#   --list [--test]   prints the package names one a line and installs nothing
# Needs root or a sudo that may run apt-get; without either it prints the command to run as root.
set -euo pipefail

# What the client and the demo world need to build and run.
run_packages=(
    cmake g++ make pkg-config
    qt6-base-dev qt6-base-dev-tools qt6-qpa-plugins
    libtelnet-dev zlib1g-dev libssl-dev
    libvterm-dev
    libsdl2-dev libsdl2-mixer-dev libfluidsynth-dev fluidsynth timgm6mb-soundfont libasound2-dev
    libx11-dev libxrandr-dev libxcb1-dev
    fonts-glasstty fonts-dejavu-core
)
# What only the tests, the sanitizer and fuzz builds and the benchmarks need.
test_packages=(
    googletest libgtest-dev libgmock-dev libbenchmark-dev clang libclang-rt-14-dev
    xvfb xauth x11-xserver-utils x11-apps imagemagick
    vttest xterm inetutils-telnetd socat openssl sox tmux
    dbus-x11 at-spi2-core python3-pyatspi orca openbox
    python3
    tintin++ tf5 xdotool libxtst-dev libxext-dev
    tinymux
)

list_only=0
with_tests=0
for arg in "$@"; do
    case $arg in
    --list) list_only=1 ;;
    --test) with_tests=1 ;;
    *) echo "deps: unknown argument '$arg' (use --test and/or --list)" >&2; exit 2 ;;
    esac
done

wanted=("${run_packages[@]}")
[ "$with_tests" = 1 ] && wanted+=("${test_packages[@]}")
if [ "$list_only" = 1 ]; then
    printf '%s\n' "${wanted[@]}"
    exit 0
fi

missing=()
for p in "${wanted[@]}"; do
    if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q '^install ok installed$'; then
        missing+=("$p")
    fi
done
[ ${#missing[@]} -eq 0 ] && exit 0

# Decide how to become root before anything is touched, so that a refusal leaves nothing half-done.
as_root=()
if [ "$(id -u)" -ne 0 ]; then
    why=
    if ! command -v sudo >/dev/null 2>&1; then
        why="you are not root, and sudo is not installed"
    elif sudo -n true 2>/dev/null; then
        as_root=(sudo)
    elif [ ! -t 0 ]; then
        why="you are not root, and sudo wants a password but there is no terminal to ask for it"
    elif sudo -v; then
        as_root=(sudo)
    else
        why="you are not root, and sudo did not let you run commands as root"
    fi
    if [ -n "$why" ]; then
        {
            echo "deps: Tessaly needs ${#missing[@]} Debian packages that are not installed, and installing"
            echo "them needs root ($why)."
            echo "Run this as root (for example after 'su -'), then run this command again:"
            echo
            echo "    apt-get update && apt-get install -y ${missing[*]}"
        } >&2
        exit 1
    fi
fi

log=$(mktemp "${TMPDIR:-/tmp}/tessaly-deps.XXXXXX.log")
fail() {
    echo "deps: $1; apt's full output is in $log" >&2
    tail -n 15 "$log" >&2
    exit 1
}

# apt's own output is long; this prints one line every few seconds of how far it has come, and
# every error and warning as it comes.
progress() {
    local total=0 got=0 unpacked=0 done=0 last=$SECONDS line
    while IFS= read -r line; do
        printf '%s\n' "$line" >>"$log"
        case $line in
        *" newly installed, "*) total=${line%% newly installed*}; total=${total##* } ;;
        Get:*) got=$((got + 1)) ;;
        "Unpacking "*) unpacked=$((unpacked + 1)) ;;
        "Setting up "*) done=$((done + 1)) ;;
        E:* | W:* | dpkg:*) printf '  %s\n' "$line" >&2 ;;
        esac
        if [ $((SECONDS - last)) -ge 5 ]; then
            last=$SECONDS
            echo "deps: of $total packages, $got downloaded, $unpacked unpacked, $done set up"
        fi
    done
    echo "deps: of $total packages, $got downloaded, $unpacked unpacked, $done set up"
}

echo "deps: installing ${missing[*]}"
echo "deps: reading the package lists"
"${as_root[@]}" env DEBIAN_FRONTEND=noninteractive apt-get update -q >>"$log" 2>&1 ||
    fail "could not update the package lists"
"${as_root[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y -q -o Dpkg::Use-Pty=0 \
    "${missing[@]}" 2>&1 | progress
[ "${PIPESTATUS[0]}" -eq 0 ] || fail "apt-get install failed"
rm -f "$log"
