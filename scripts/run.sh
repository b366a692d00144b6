#!/usr/bin/env bash
# Builds vistrel.exe and starts it under Wine: on $DISPLAY when there is one, otherwise on a
# virtual display of its own that ends with the program. Extra arguments are ignored.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh run

cmake --preset win >/dev/null
cmake --build --preset win --target vistrel vistrel-post

export WINEPREFIX=${WINEPREFIX:-$HOME/.wine}
export WINEDEBUG=${WINEDEBUG:--all}
export WINEDLLOVERRIDES="mscoree,mshtml="
xvfb_pid=""
if [ -z "${DISPLAY:-}" ]; then
    n=90
    while [ -e "/tmp/.X$n-lock" ] || [ -e "/tmp/.X11-unix/X$n" ]; do n=$((n + 1)); done
    Xvfb ":$n" -screen 0 1920x1080x24 -nolisten tcp >/dev/null 2>&1 &
    xvfb_pid=$!
    trap 'kill $xvfb_pid 2>/dev/null || true' EXIT
    export DISPLAY=":$n"
    for _ in $(seq 1 100); do [ -e "/tmp/.X11-unix/X$n" ] && break; sleep 0.1; done
    echo "No display: Vistrel runs on the virtual display $DISPLAY."
fi
if [ ! -f "$WINEPREFIX/system.reg" ]; then
    echo "Preparing the Wine prefix $WINEPREFIX (once, about half a minute)..."
    wineboot -i >/dev/null 2>&1
    wine reg add 'HKCU\Software\Wine' /v Version /d win10 /f >/dev/null 2>&1
    wineserver -w
fi

cat <<MSG
Vistrel is running in the notification area (prefix $WINEPREFIX, display $DISPLAY).
Act on it as the tray menu would, from another shell:
  WINEPREFIX=$WINEPREFIX DISPLAY=$DISPLAY wine build/win/vistrel-post.exe command 262   # Exit
(256 New snip, 257 Capture whole screen, 258 Open folder, 259 Start with Windows, 261 About)
MSG
wine build/win/vistrel.exe
