#!/usr/bin/env bash
# Key press to clipboard and to finished file for a whole-screen snip of a realistic desktop (a
# photo-like half and a half of text) under Wine, at the given screen size:
#   bench/snip_latency.sh [WIDTH HEIGHT [RUNS]]      (default 1920 1080 3)
# Builds vistrel.exe, runs it on a private Xvfb and Wine prefix, triggers the snip as PrtScn does
# (whole screen at once) and reads the times from the diagnostic log. Prints one line per run.
set -euo pipefail
cd "$(dirname "$0")/.."
width=${1:-1920}
height=${2:-1080}
runs=${3:-3}
scripts/deps.sh test
cmake --preset win >/dev/null
cmake --build --preset win --target vistrel vistrel-post >/dev/null

state=$(mktemp -d /tmp/vistrel-latency.XXXXXX)
export WINEPREFIX=$state/prefix WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
n=150
while [ -e "/tmp/.X$n-lock" ] || [ -e "/tmp/.X11-unix/X$n" ]; do n=$((n + 1)); done
Xvfb ":$n" -screen 0 "${width}x${height}x24" -nolisten tcp >/dev/null 2>&1 &
xvfb=$!
viewer=""
cleanup() {
    [ -n "$viewer" ] && kill "$viewer" 2>/dev/null || true
    wineserver -k 2>/dev/null || true
    kill "$xvfb" 2>/dev/null || true
    [ -n "${KEEP:-}" ] || rm -rf "$state"
}
trap cleanup EXIT
export DISPLAY=":$n"
for _ in $(seq 1 100); do [ -e "/tmp/.X11-unix/X$n" ] && break; sleep 0.1; done

# The desktop: plasma (smooth and noisy like a photo) on the left, lines of code on the right.
half=$((width / 2))
convert -size "${half}x${height}" -seed 7 plasma:fractal "$state/photo.png"
{ for i in $(seq 1 $((height / 16))); do
    printf '%4d    if (sample->time >= next_tick && frames_written < %d) write_frame(writer, sample, &clock);\n' "$i" "$((i * 37))"
done; } >"$state/text.txt"
ffmpeg -v error -f lavfi -i "color=white:s=${half}x${height}" -frames:v 1 -vf \
    "drawtext=fontfile=/usr/share/fonts/truetype/dejavu/DejaVuSansMono.ttf:textfile=$state/text.txt:fontsize=13:x=8:y=8:fontcolor=0x202020" \
    "$state/text.png"
convert "$state/photo.png" "$state/text.png" +append "$state/desktop.png"
display -geometry +0+0 -borderwidth 0 "$state/desktop.png" &
viewer=$!

wineboot -i >/dev/null 2>&1
wine reg add 'HKCU\Software\Wine' /v Version /d win10 /f >/dev/null 2>&1
data="$WINEPREFIX/drive_c/users/$(id -un)/AppData/Roaming/Vistrel"
mkdir -p "$data"
printf '[Vistrel]\r\nDebugLog=1\r\nPrtScnFullscreen=1\r\nShowToast=0\r\n' >"$data/settings.ini"
wine build/win/vistrel.exe >/dev/null 2>&1 &
for _ in $(seq 1 300); do wine build/win/vistrel-post.exe has-tray-icon >/dev/null 2>&1 && break; sleep 0.2; done
sleep 2

log="$data/Vistrel.log"
ms_of() { awk -F'[:. ]' '{ print ((($1 * 60) + $2) * 60 + $3) * 1000 + $4 }' <<<"$1"; }
for run in $(seq 1 "$runs"); do
    before=$(grep -c "snip: saved" "$log" || true)
    # What the keyboard hook posts for PrtScn (the key itself would go to the picture's window,
    # which is not Wine's, so the hook would never see it).
    wine build/win/vistrel-post.exe trigger 1 >/dev/null 2>&1
    for _ in $(seq 1 600); do
        [ "$(grep -c "snip: saved" "$log" || true)" -gt "$before" ] && break
        sleep 0.1
    done
    trigger=$(grep "snip: trigger" "$log" | tail -1)
    clip=$(grep "save: clipboard" "$log" | tail -1 || true)
    saved=$(grep "snip: saved" "$log" | tail -1)
    t0=$(ms_of "$trigger")
    line="run $run ${width}x${height}: file $(($(ms_of "$saved") - t0)) ms"
    [ -n "$clip" ] && line="$line, clipboard $(($(ms_of "$clip") - t0)) ms"
    echo "$line  ($(grep "save: png" "$log" | tail -1 | sed 's/^[^ ]* *//'))"
    sleep 1
done
wine build/win/vistrel-post.exe command 262 >/dev/null 2>&1 || true
