#!/usr/bin/env bash
# Vistrel beside the Linux screenshot tools, on one virtual screen, in one run:
#   bench/snip_side_by_side.sh [RUNS]      (default 5; KEEP=1 keeps the temporary folder)
# At 1920x1080 and then at 3840x2160 (a fresh Xvfb for each) the desktop is a photo-like half and
# a half of text, shown full-screen. Measured there, the median of RUNS runs after one unmeasured
# warm-up run of every tool, the tools taking turns within each run:
#   key to overlay   from the key press (Win+Shift+S to vistrel.exe under Wine) or the launch
#                    (`flameshot gui`) to the moment the X server maps a new window covering the
#                    screen. A small X client of ours waits for that MapNotify, so the moment is
#                    the server's event, not the tick of a polling loop.
#   key to file      from PrtScn (vistrel.exe set to take the whole screen at once) to the finished
#                    PNG, or the whole run of `scrot`, `maim` and `import -window root`.
# A key is sent by starting `xdotool`, whose few milliseconds count against Vistrel as starting
# the process counts against the others. For Win+Shift+S, Win and Shift are held down first and
# the clock starts with the S, the press that completes the chord, as a desktop's shortcut would
# start `flameshot gui` only once its chord is complete. Vistrel's own times from its diagnostic log are printed
# beside them ("overlay: shown in" ends after one more frame drawn once the window is up), with
# the raw log lines of one run. The targets are printed, never asserted: the exit code is nonzero
# only when a measurement failed (no window or no file within 30 s).
#
# Vistrel writes its snip to a temporary name and renames it, so a new *.png name is a finished
# file. The script watches for it with shell built-ins only (a glob, and `read -t` on a pipe
# nobody writes as the pause): a `ls` or `sleep` process per look would take CPU from the program
# being timed on these two cores. Times are taken from $EPOCHREALTIME for the same reason.
#
# Without a window manager, X keyboard input reaches Wine, and so Vistrel's keyboard hook, only
# while a Wine window has the X focus: a small Notepad in the bottom right corner is focused
# before each key.
set -euo pipefail
cd "$(dirname "$0")/.."
runs=${1:-5}
export LC_ALL=C  # a dot in $EPOCHREALTIME
top=$PWD

fail() {
    echo "snip_side_by_side: $*" >&2
    exit 1
}

install_deps() {
    scripts/deps.sh test
    local p missing=()
    for p in flameshot scrot maim imagemagick xdotool libx11-dev gcc ffmpeg fonts-dejavu-core; do
        [ "$(dpkg-query -W -f='${Status}' "$p" 2>/dev/null || true)" = "install ok installed" ] || missing+=("$p")
    done
    [ ${#missing[@]} -eq 0 ] && return 0
    local sudo=""
    [ "$(id -u)" -eq 0 ] || sudo="sudo"
    echo "Installing: ${missing[*]}"
    $sudo env DEBIAN_FRONTEND=noninteractive apt-get update -qq
    $sudo env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "${missing[@]}" >/dev/null
}

build() {
    cmake --preset win >/dev/null
    cmake --build --preset win --target vistrel vistrel-post >/dev/null
}

state=$(mktemp -d /tmp/vistrel-side.XXXXXX)
export WINEPREFIX=$state/prefix WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
data="$WINEPREFIX/drive_c/users/$(id -un)/AppData/Roaming/Vistrel"
log="$data/Vistrel.log"
snips="$WINEPREFIX/drive_c/snips"
xvfb="" viewer="" vistrel="" notepad="" notepad_win="" flameshot="" watcher="" watch_fd=""
overlay_lines="" file_lines="" load_before=""
exec {nap_fd}<> <(:)  # nobody ever writes here: `read -t` on it is a sleep without a process

nap() { read -r -t "$1" -u "$nap_fd" _ || true; }

cleanup() {
    stop_screen || true
    if [ -n "${KEEP:-}" ]; then echo "kept: $state"; else rm -rf "$state"; fi
}
trap cleanup EXIT

# The X client that reports the first new full-screen window: it prints "ready" once it listens,
# then the CLOCK_REALTIME ns of the MapNotify (or of a mapped window growing to the screen).
make_watcher() {
    cat >"$state/map_watch.c" <<'EOF'
#define _POSIX_C_SOURCE 200809L
#include <X11/Xlib.h>
#include <poll.h>
#include <stdio.h>
#include <stdlib.h>
#include <time.h>

#define MAX_WINDOWS 4096
static Window small[MAX_WINDOWS];  /* top-level windows mapped after we started, not yet full size */
static int small_count;

static long long now_ns(void)
{
    struct timespec t;
    clock_gettime(CLOCK_REALTIME, &t);
    return (long long)t.tv_sec * 1000000000LL + t.tv_nsec;
}

static int find(Window w)
{
    for (int i = 0; i < small_count; i++)
        if (small[i] == w) return i;
    return -1;
}

int main(int argc, char** argv)
{
    int timeout_ms = argc > 1 ? atoi(argv[1]) : 30000;
    Display* d = XOpenDisplay(NULL);
    if (!d) return 2;
    Window root = DefaultRootWindow(d);
    int sw = DisplayWidth(d, DefaultScreen(d)), sh = DisplayHeight(d, DefaultScreen(d));
    /* Windows mapped before this point (the desktop picture) send no MapNotify, so they never count. */
    XSelectInput(d, root, SubstructureNotifyMask);
    XSync(d, False);
    printf("ready\n");
    fflush(stdout);
    long long give_up = now_ns() + timeout_ms * 1000000LL;
    for (;;) {
        while (XPending(d)) {
            XEvent e;
            XNextEvent(d, &e);
            long long at = now_ns();
            Window w = 0;
            int width = 0, height = 0;
            if (e.type == MapNotify && e.xmap.event == root) {
                XWindowAttributes a;
                if (!XGetWindowAttributes(d, e.xmap.window, &a)) continue;
                w = e.xmap.window, width = a.width, height = a.height;
                if (find(w) < 0 && small_count < MAX_WINDOWS) small[small_count++] = w;
            } else if (e.type == ConfigureNotify && e.xconfigure.event == root && find(e.xconfigure.window) >= 0) {
                w = e.xconfigure.window, width = e.xconfigure.width, height = e.xconfigure.height;
            } else if (e.type == UnmapNotify && e.xunmap.event == root && find(e.xunmap.window) >= 0) {
                small[find(e.xunmap.window)] = small[--small_count];
            }
            if (w && width * 10 >= sw * 9 && height * 10 >= sh * 9) {
                printf("%lld 0x%lx\n", at, w);
                return 0;
            }
        }
        long long left = (give_up - now_ns()) / 1000000LL;
        if (left <= 0) return 1;
        struct pollfd p = {ConnectionNumber(d), POLLIN, 0};
        poll(&p, 1, (int)left);
    }
}
EOF
    gcc -O2 -Wall -o "$state/map_watch" "$state/map_watch.c" -lX11
    mkfifo "$state/watch.fifo"
}

# Starts the watcher and returns once it listens.
watch_start() {
    "$state/map_watch" 30000 >"$state/watch.fifo" &
    watcher=$!
    exec {watch_fd}<"$state/watch.fifo"
    local line=""
    read -r -u "$watch_fd" line || true
    [ "$line" = ready ] || fail "the window watcher did not start"
}

# Sets mapped_us and mapped_win from the watcher's report, or fails after its 30 s.
watch_result() {
    local ns=""
    read -r -u "$watch_fd" ns mapped_win || true
    exec {watch_fd}<&-
    wait "$watcher" 2>/dev/null || true
    watcher=""
    [ -n "$ns" ] || fail "$1: no full-screen window appeared within 30 s"
    mapped_us=$((ns / 1000))
}

# The desktop: plasma (smooth and noisy like a photo) on the left, lines of code on the right.
make_desktop() {
    local width=$1 height=$2 half=$(($1 / 2)) i
    convert -size "${half}x${height}" -seed 7 plasma:fractal "$state/photo.png"
    for i in $(seq 1 $((height / 16))); do
        printf '%4d    if (sample->time >= next_tick && frames_written < %d) write_frame(writer, sample, &clock);\n' "$i" "$((i * 37))"
    done >"$state/text.txt"
    ffmpeg -v error -y -f lavfi -i "color=white:s=${half}x${height}" -frames:v 1 -vf \
        "drawtext=fontfile=/usr/share/fonts/truetype/dejavu/DejaVuSansMono.ttf:textfile=$state/text.txt:fontsize=13:x=8:y=8:fontcolor=0x202020" \
        "$state/text.png"
    convert "$state/photo.png" "$state/text.png" +append "$state/desktop.png"
}

# A fresh Xvfb of the given size on a display number nobody uses, showing the desktop picture.
start_screen() {
    local width=$1 height=$2 n=150
    while [ -z "$xvfb" ]; do
        while [ -e "/tmp/.X$n-lock" ] || [ -e "/tmp/.X11-unix/X$n" ]; do n=$((n + 1)); done
        [ "$n" -lt 1000 ] || fail "no free X display"
        : >"$state/display.fd"
        # Xvfb writes the display number to fd 3 once it accepts connections.
        Xvfb ":$n" -screen 0 "${width}x${height}x24" -nolisten tcp -displayfd 3 3>"$state/display.fd" >"$state/xvfb.log" 2>&1 &
        xvfb=$!
        while [ ! -s "$state/display.fd" ] && kill -0 "$xvfb" 2>/dev/null; do nap 0.05; done
        if [ ! -s "$state/display.fd" ]; then  # taken by someone starting at the same moment
            wait "$xvfb" 2>/dev/null || true
            xvfb="" n=$((n + 1))
        fi
    done
    export DISPLAY=":$n"
    make_desktop "$width" "$height"
    display -geometry +0+0 -borderwidth 0 "$state/desktop.png" >/dev/null 2>&1 &
    viewer=$!
    timeout 30 xdotool search --sync --onlyvisible --name 'desktop\.png' >/dev/null || fail "the desktop picture did not show"
}

# The prefix is made once and serves both screen sizes. Its shell folders become folders of its
# own rather than links to the home folder.
make_prefix() {
    [ -f "$WINEPREFIX/system.reg" ] && return 0
    wineboot -i >"$state/wineboot.log" 2>&1
    wineserver -w
    wine reg add 'HKCU\Software\Wine' /v Version /d win10 /f >/dev/null 2>&1
    # No window manager runs here: a managed full-screen window that hides would make Wine
    # wait 2 s for one, holding Vistrel's thread after every overlay (Windows has no such wait).
    wine reg add 'HKCU\Software\Wine\X11 Driver' /v Managed /d N /f >/dev/null 2>&1
    wineserver -w
    local link
    for link in "$WINEPREFIX"/drive_c/users/*/*; do
        [ -L "$link" ] && rm -f "$link" && mkdir "$link"
    done
    return 0
}

# Vistrel with its log on, no toast, PrtScn taking the whole screen into C:\snips; and the
# Notepad that holds the X focus for the keys.
start_wine_side() {
    local width=$1 height=$2
    make_prefix
    mkdir -p "$data" "$snips"
    printf '[Vistrel]\r\nDebugLog=1\r\nShowToast=0\r\nPrtScnFullscreen=1\r\nSaveFolder=C:\\snips\r\n' >"$data/settings.ini"
    wine "$top/build/win/vistrel.exe" >>"$state/vistrel.out" 2>&1 &
    vistrel=$!
    local i
    for i in $(seq 1 150); do
        wine "$top/build/win/vistrel-post.exe" has-tray-icon >/dev/null 2>&1 && break
        [ "$i" -lt 150 ] || fail "vistrel.exe did not start"
        sleep 0.2
    done
    wine notepad >/dev/null 2>&1 &
    notepad=$!
    notepad_win=$(timeout 60 xdotool search --sync --onlyvisible --classname notepad.exe | head -1)
    [ -n "$notepad_win" ] || fail "Notepad did not show"
    xdotool windowsize "$notepad_win" 240 120 windowmove "$notepad_win" $((width - 250)) $((height - 130))
    sleep 2  # the program's start-up work (encoder probe) is over before the first key
}

stop_process() {
    local pid=$1 i
    [ -n "$pid" ] || return 0
    for i in $(seq 1 100); do kill -0 "$pid" 2>/dev/null || break; nap 0.1; done
    kill "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
}

stop_screen() {
    local pid
    for pid in $watcher $flameshot; do kill "$pid" 2>/dev/null || true; done
    if [ -n "$vistrel" ]; then
        wine "$top/build/win/vistrel-post.exe" command 262 >/dev/null 2>&1 || true
        stop_process "$vistrel"
    fi
    [ -z "$notepad" ] || kill "$notepad" 2>/dev/null || true
    [ -z "$notepad$vistrel" ] || wineserver -k 2>/dev/null || true
    for pid in $viewer $xvfb; do kill "$pid" 2>/dev/null || true; done
    for pid in $watcher $flameshot $notepad $viewer $xvfb; do wait "$pid" 2>/dev/null || true; done
    watcher="" flameshot="" vistrel="" notepad="" viewer="" xvfb=""
}

log_count() { grep -c "$1" "$log" 2>/dev/null || true; }

# Waits until the log holds more than `before` lines with the pattern.
wait_log() {
    local pattern=$1 before=$2 i
    for i in $(seq 1 600); do
        [ "$(log_count "$pattern")" -gt "$before" ] && return 0
        nap 0.05
    done
    fail "no \"$pattern\" in the log within 30 s"
}

# Milliseconds since midnight of the log's hh:mm:ss.mmm, and of an $EPOCHREALTIME-style
# microsecond time (the log is in local time).
log_ms() { awk -F'[:. ]' '{ print ((($1 * 60) + $2) * 60 + $3) * 1000 + $4 }' <<<"$1"; }
day_ms() {
    local hms
    printf -v hms '%(%H:%M:%S)T' "$(($1 / 1000000))"
    log_ms "$hms.$(printf '%03d' $(($1 / 1000 % 1000)))"
}

declare -A samples
add_sample() { samples[$1]+="$2 "; }
last_ms() {
    local all=()
    read -r -a all <<<"${samples[$1]:-}"
    awk -v v="${all[-1]:-0}" -v div="${2:-1000}" 'BEGIN { printf "%.1f", v / div }'
}
log_from=0
mark_log() { log_from=$(wc -l <"$log"); }
log_since_mark() { tail -n +$((log_from + 1)) "$log" | tr -d '\r'; }

# After the overlay has closed, the program takes it down before it handles the next key: a key
# pressed meanwhile waits, which would be counted against the next measurement. The first log
# line after "overlay: finish" marks the end (a few seconds at most).
wait_teardown() {
    local i
    for i in $(seq 1 200); do
        [ -n "$(log_since_mark | sed -n '/overlay: finish/,$p' | tail -n +2)" ] && return 0
        nap 0.05
    done
}

focus_wine() { xdotool windowfocus --sync "$notepad_win"; }

measure_overlay_vistrel() {
    local shown finished t0
    shown=$(log_count "overlay: shown in")
    finished=$(log_count "overlay: finish")
    mark_log
    focus_wine
    watch_start
    # A hand holds Win and Shift first; the key press is S going down, which completes the chord.
    xdotool keydown super+shift
    t0=${EPOCHREALTIME/./}
    xdotool key s
    watch_result "vistrel.exe after Win+Shift+S"
    xdotool keyup super+shift
    wait_log "overlay: shown in" "$shown"
    # The overlay does not get the X focus by itself under Wine without a window manager.
    xdotool windowfocus --sync "$mapped_win" key Escape
    wait_log "overlay: finish" "$finished"
    wait_teardown
    [ "${1:-}" = warm-up ] && return 0
    add_sample overlay_vistrel $((mapped_us - t0))
    local lines trigger finish after
    lines=$(log_since_mark)
    finish=$(grep "overlay: finish" <<<"$lines" | tail -1)
    after=$(sed -n '/overlay: finish/,$p' <<<"$lines" | sed -n 2p)
    [ -n "$after" ] && add_sample overlay_vistrel_teardown $(($(log_ms "$after") - $(log_ms "$finish")))
    overlay_lines=$lines
    trigger=$(grep "snip: trigger" <<<"$lines" | tail -1)
    add_sample overlay_vistrel_log "$(grep "overlay: shown in" <<<"$lines" | tail -1 | sed 's/.*shown in \([0-9.]*\) ms.*/\1/')"
    [ -n "$trigger" ] && add_sample overlay_vistrel_hook $(($(log_ms "$trigger") - $(day_ms "$t0")))
    return 0
}

measure_overlay_flameshot() {
    local t0
    watch_start
    t0=${EPOCHREALTIME/./}
    HOME=$state/home XDG_CONFIG_HOME=$state/home/.config XDG_RUNTIME_DIR=$state/runtime \
        flameshot gui >>"$state/flameshot.out" 2>&1 &
    flameshot=$!
    watch_result "flameshot gui"
    xdotool windowfocus --sync "$mapped_win" key Escape
    stop_process "$flameshot"
    flameshot=""
    [ "${1:-}" = warm-up ] || add_sample overlay_flameshot $((mapped_us - t0))
}

# No welcome message, help text, tray icon, notification or update check; the user's own
# configuration stays untouched.
configure_flameshot() {
    mkdir -p "$state/home/.config/flameshot" "$state/runtime"
    chmod 700 "$state/runtime"
    printf '[General]\nshowHelp=false\nshowStartupLaunchMessage=false\nshowDesktopNotification=false\ncheckForUpdates=false\ndisabledTrayIcon=true\nstartupLaunch=false\n' \
        >"$state/home/.config/flameshot/flameshot.ini"
}

measure_file_vistrel() {
    shopt -s nullglob
    local before=("$snips"/*.png) now=() saved t0 t1 give_up
    saved=$(log_count "snip: saved")
    mark_log
    focus_wine
    t0=${EPOCHREALTIME/./}
    xdotool key Print
    give_up=$((t0 + 30000000))
    while now=("$snips"/*.png); [ ${#now[@]} -le ${#before[@]} ]; do
        [ "${EPOCHREALTIME/./}" -lt "$give_up" ] || fail "vistrel.exe after PrtScn: no new file within 30 s"
        nap 0.002
    done
    t1=${EPOCHREALTIME/./}
    shopt -u nullglob
    wait_log "snip: saved" "$saved"
    [ "${1:-}" = warm-up ] && return 0
    add_sample file_vistrel $((t1 - t0))
    local lines
    lines=$(log_since_mark)
    file_lines=$lines
    add_sample file_vistrel_log $(($(log_ms "$(grep "snip: saved" <<<"$lines" | tail -1)") - $(log_ms "$(grep "snip: trigger" <<<"$lines" | tail -1)")))
    add_sample file_vistrel_hook $(($(log_ms "$(grep "snip: trigger" <<<"$lines" | tail -1)") - $(day_ms "$t0")))
}

# measure_file_peer NAME [warm-up] -- COMMAND...: the command gets the file name last.
measure_file_peer() {
    local name=$1 warm=$2 t0 t1 file
    shift 3
    file="$state/peers/$name-$EPOCHSECONDS-$RANDOM.png"
    mkdir -p "$state/peers"
    t0=${EPOCHREALTIME/./}
    "$@" "$file" >>"$state/peers.out" 2>&1 || fail "$name failed (see $state/peers.out)"
    t1=${EPOCHREALTIME/./}
    [ -s "$file" ] || fail "$name wrote no file"
    rm -f "$file"
    [ "$warm" = warm-up ] || add_sample "file_$name" $((t1 - t0))
}

run_round() {
    local warm=${1:-}
    measure_overlay_vistrel "$warm"
    nap 0.5
    measure_overlay_flameshot "$warm"
    nap 0.5
    measure_file_vistrel "$warm"
    nap 0.5
    measure_file_peer scrot "$warm" -- scrot
    measure_file_peer maim "$warm" -- maim
    measure_file_peer import "$warm" -- import -window root
    nap 0.5
}

# median and spread take microseconds (or ms from the log) and print the figure in ms.
median() { tr ' ' '\n' <<<"$1" | grep . | sort -n | awk -v div="${2:-1000}" '{ v[NR] = $1 } END { m = NR % 2 ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2; printf "%.1f", m / div }'; }
spread() { tr ' ' '\n' <<<"$1" | grep . | sort -n | awk -v div="${2:-1000}" '{ v[NR] = $1 } END { printf "%.1f-%.1f", v[1] / div, v[NR] / div }'; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", a / b }'; }
verdict() { awk -v r="$1" -v op="$2" -v t="$3" 'BEGIN { ok = op == "<" ? r < t : r <= t; print (ok ? "met" : "MISSED") }'; }

print_table() {
    local size=$1 width=$2 ref r tool
    echo
    echo "== $size: medians of $runs runs (load average $load_before before, $(cut -d' ' -f1 /proc/loadavg) after) =="
    echo "key to overlay visible (MapNotify of a full-screen window)"
    printf '  %-22s %10s %16s %8s\n' tool "median ms" "min-max ms" ratio
    ref=$(median "${samples[overlay_flameshot]}")
    for tool in vistrel flameshot; do
        printf '  %-22s %10s %16s %8s\n' "$tool" "$(median "${samples[overlay_$tool]}")" \
            "$(spread "${samples[overlay_$tool]}")" "$(ratio "$(median "${samples[overlay_$tool]}")" "$ref")"
    done
    r=$(ratio "$(median "${samples[overlay_vistrel]}")" "$ref")
    if [ "$width" -le 1920 ]; then
        echo "  target vistrel / flameshot <= 0.5: $r, $(verdict "$r" "<=" 0.5)"
    else
        echo "  target vistrel / flameshot < 1: $r, $(verdict "$r" "<" 1)"
    fi
    echo "  vistrel's log: \"overlay: shown in\" median $(median "${samples[overlay_vistrel_log]}" 1) ms" \
        "($(spread "${samples[overlay_vistrel_log]}" 1)); key to \"snip: trigger\" median $(median "${samples[overlay_vistrel_hook]:-}" 1) ms;"
    echo "    \"overlay: finish\" to the next line (the overlay taken down) median $(median "${samples[overlay_vistrel_teardown]:-}" 1) ms"
    echo "key to finished file (whole screen)"
    printf '  %-22s %10s %16s %8s\n' tool "median ms" "min-max ms" "/ scrot"
    ref=$(median "${samples[file_scrot]}")
    for tool in vistrel scrot maim import; do
        printf '  %-22s %10s %16s %8s\n' "$tool" "$(median "${samples[file_$tool]}")" \
            "$(spread "${samples[file_$tool]}")" "$(ratio "$(median "${samples[file_$tool]}")" "$ref")"
    done
    r=$(ratio "$(median "${samples[file_vistrel]}")" "$ref")
    echo "  target vistrel / scrot <= 1.25: $r, $(verdict "$r" "<=" 1.25)"
    echo "  vistrel's log: \"snip: trigger\" to \"snip: saved\" median $(median "${samples[file_vistrel_log]}" 1) ms" \
        "($(spread "${samples[file_vistrel_log]}" 1)); key to \"snip: trigger\" median $(median "${samples[file_vistrel_hook]}" 1) ms"
    echo "vistrel's log, last overlay run:"
    sed 's/^/    /' <<<"$overlay_lines"
    echo "vistrel's log, last file run:"
    sed 's/^/    /' <<<"$file_lines"
}

measure_size() {
    local width=$1 height=$2 run
    samples=()
    start_screen "$width" "$height"
    start_wine_side "$width" "$height"
    run_round warm-up
    load_before=$(cut -d' ' -f1 /proc/loadavg)
    for run in $(seq 1 "$runs"); do
        run_round
        echo "${width}x${height} run $run: overlay vistrel $(last_ms overlay_vistrel)" \
            "(log: shown in $(last_ms overlay_vistrel_log 1)), flameshot $(last_ms overlay_flameshot);" \
            "file vistrel $(last_ms file_vistrel), scrot $(last_ms file_scrot), maim $(last_ms file_maim)," \
            "import $(last_ms file_import) ms"
    done
    print_table "${width}x${height}" "$width"
    stop_screen
}

install_deps
build
make_watcher
configure_flameshot
measure_size 1920 1080
measure_size 3840 2160
