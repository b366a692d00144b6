#!/usr/bin/env bash
# The Windows layer for tests: a private Wine prefix on a virtual X display of fixed size.
#   wine-env.sh up   STATE          start Xvfb and a persistent wineserver, make the prefix
#                                   (its shell folders are its own, never links to the home)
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

# Xvfb picks a free display number itself and reports it once it accepts connections, so two
# test runs starting at the same moment never end up on one display.
start_display() {
    rm -f "$state/display" "$state/display.fd"
    Xvfb -displayfd 3 -screen 0 "$screen" -nolisten tcp 3>"$state/display.fd" >"$state/xvfb.log" 2>&1 &
    local pid=$!
    echo $pid >"$state/xvfb.pid"
    for _ in $(seq 1 300); do
        local n
        n=$(tr -dc 0-9 <"$state/display.fd" 2>/dev/null)
        if [ -n "$n" ]; then
            echo ":$n" >"$state/display"
            return 0
        fi
        kill -0 "$pid" 2>/dev/null || break
        sleep 0.1
    done
    echo "wine-env: Xvfb did not start:" >&2
    cat "$state/xvfb.log" >&2
    return 1
}

# A new prefix links the user's Desktop, Documents, Downloads, Music, Pictures and Videos to the
# Unix home, so whatever a test saves there would land in the home folder of whoever runs the
# tests. Each such link becomes a folder of the prefix's own (Wine leaves real folders alone).
own_shell_folders() {
    local link
    for link in "$WINEPREFIX"/drive_c/users/*/*; do
        [ -L "$link" ] || continue
        rm -f "$link" && mkdir "$link" || return 1
    done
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
    own_shell_folders || { echo "wine-env: cannot replace the shell folder links in $WINEPREFIX" >&2; exit 1; }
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
