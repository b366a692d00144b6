#!/usr/bin/env bash
# Installs the Debian packages a command needs when they are missing.
#   deps.sh run    what building and starting the program needs
#   deps.sh test   that plus what the tests need
#   deps.sh release  what building the release needs
set -euo pipefail
what=${1:-test}

packages=(cmake ninja-build g++ g++-mingw-w64-x86-64-win32 wine wine64 xvfb xauth)
if [ "$what" = release ]; then
    packages+=(python3)
fi
if [ "$what" = test ]; then
    packages+=(googletest libgtest-dev xdotool ffmpeg sox pulseaudio pulseaudio-utils zlib1g-dev pngcheck imagemagick python3
              fonts-wine fonts-wqy-microhei fonts-ipafont-gothic fonts-nanum)
fi

missing=()
for p in "${packages[@]}"; do
    status=$(dpkg-query -W -f='${Status}' "$p" 2>/dev/null || true)
    [ "$status" = "install ok installed" ] || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

echo "Installing: ${missing[*]}"
sudo=""
[ "$(id -u)" -eq 0 ] || sudo="sudo"
export DEBIAN_FRONTEND=noninteractive
$sudo apt-get update -qq
$sudo apt-get install -y -qq "${missing[@]}" >/dev/null
