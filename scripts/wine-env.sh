#!/usr/bin/env bash
# The Windows layer for tests: a private Wine prefix on a virtual X display of fixed size.
#   wine-env.sh up   STATE          start Xvfb and a persistent wineserver, make the prefix
#   wine-env.sh run  STATE EXE ...  run a Windows program there; its exit code is ours
#   wine-env.sh down STATE          stop exactly the Xvfb and wineserver that `up` started
# STATE is a folder of the build tree that holds the prefix and the process ids.
set -u
verb=${1:?verb}
state=${2:?state folder}
mkdir -p "$state"
state=$(cd "$state" && pwd)
export WINEPREFIX="$state/prefix"
export WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml="   # no Mono or Gecko installer prompts
screen=${VISTREL_TEST_SCREEN:-1920x1080x24}

start_display() {
    local n=90
    while [ -e "/tmp/.X$n-lock" ] || [ -e "/tmp/.X11-unix/X$n" ]; do n=$((n + 1)); done
    Xvfb ":$n" -screen 0 "$screen" -nolisten tcp >"$state/xvfb.log" 2>&1 &
    echo $! >"$state/xvfb.pid"
    echo ":$n" >"$state/display"
    for _ in $(seq 1 100); do
        [ -e "/tmp/.X11-unix/X$n" ] && return 0
        sleep 0.1
    done
    echo "wine-env: Xvfb did not start" >&2
    return 1
}

case "$verb" in
up)
    start_display || exit 1
    export DISPLAY=$(cat "$state/display")
    if [ ! -f "$WINEPREFIX/system.reg" ]; then
        wineboot -i >"$state/wineboot.log" 2>&1
        wineserver -w
        wine reg add 'HKCU\Software\Wine' /v Version /d win10 /f >/dev/null 2>&1
        wineserver -w
    fi
    wineserver -f -p >"$state/wineserver.log" 2>&1 &
    echo $! >"$state/wineserver.pid"
    # Warm start: the first program of a session also starts Wine's own services.
    wine cmd /c exit 0 >/dev/null 2>&1
    exit 0
    ;;
run)
    shift 2
    export DISPLAY=$(cat "$state/display")
    exec wine "$@"
    ;;
down)
    wineserver -k >/dev/null 2>&1
    for name in wineserver xvfb; do
        if [ -f "$state/$name.pid" ]; then
            pid=$(cat "$state/$name.pid")
            kill "$pid" 2>/dev/null
            for _ in $(seq 1 50); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
            kill -9 "$pid" 2>/dev/null
            rm -f "$state/$name.pid"
        fi
    done
    exit 0
    ;;
*)
    echo "usage: wine-env.sh up|run|down STATE [EXE ARGS...]" >&2
    exit 2
    ;;
esac
