#!/usr/bin/env bash
# What sound capture costs the processor under Wine: runs audio_capture_timing.exe against the
# PulseAudio null sink of sound-test.sh, once silent and once with the tone, and reads the Wine
# process's CPU time (all its threads: ours and Wine's own sound threads) from /proc at each
# phase the program announces. Prints % of one core while idle and while capturing, and the
# threads that were busy while capturing. A measurement to read, not a test.
#   scripts/audio-cpu.sh [STATE]   (default build/host/wine, started and stopped here)
set -u
cd "$(dirname "$0")/.."
state=${1:-build/host/wine}
exe=$PWD/build/win/audio_capture_timing.exe
[ -f "$exe" ] || { echo "audio-cpu: build the win preset first" >&2; exit 1; }
scripts/wine-env.sh up "$state" || exit 1
trap 'scripts/wine-env.sh down "$state"' EXIT

ticks_of() {  # utime + stime of a stat file (fields 14 and 15 after the name)
    sed 's/^.*) //' "$1" 2>/dev/null | awk '{print $12 + $13}'
}
snapshot() {  # "tid name ticks" per thread of process $1
    local t
    for t in /proc/"$1"/task/*; do
        echo "${t##*/} $(tr ' ' '_' <"$t/comm" 2>/dev/null) $(ticks_of "$t/stat")"
    done
}
hz=$(getconf CLK_TCK)

for tone in 0 1; do
    out=$(mktemp)
    VISTREL_TEST_TONE=$tone scripts/sound-test.sh "$state" "$exe" >"$out" 2>&1 &
    runner=$!
    pid=""
    declare -A at=() when=()
    for _ in $(seq 1 600); do
        # Once the program prints, the Wine process that runs it is the child of sound-test.sh
        # named after it (the first 15 characters, as the kernel keeps them).
        if [ -z "$pid" ] && tr -d '\r' <"$out" | grep -qx idle; then
            pid=$(pgrep -P "$runner" -x audio_capture_t || true)
        fi
        for phase in idle capture stop; do
            if [ -z "${at[$phase]:-}" ] && [ -n "$pid" ] && tr -d '\r' <"$out" | grep -qx "$phase"; then
                at[$phase]=$(ticks_of /proc/"$pid"/stat)
                when[$phase]=$(date +%s.%N)
                [ "$phase" = capture ] && snapshot "$pid" >"$out.before"
                [ "$phase" = stop ] && snapshot "$pid" >"$out.after"
            fi
        done
        [ -n "${at[stop]:-}" ] && break
        kill -0 "$runner" 2>/dev/null || break
        sleep 0.05
    done
    wait "$runner"
    label=$([ "$tone" = 1 ] && echo "1 kHz tone" || echo "silence")
    echo "== $label: $(tr -d '\r' <"$out" | grep captured)"
    if [ -n "${at[stop]:-}" ]; then
        # Shares of one core over the wall time between the samples, as this script took them.
        awk -v i="${at[idle]}" -v c="${at[capture]}" -v s="${at[stop]}" -v hz="$hz" \
            -v ti="${when[idle]}" -v tc="${when[capture]}" -v ts="${when[stop]}" 'BEGIN {
            printf "process: idle %.2f%% of a core, capturing %.2f%% of a core (over %.1f s)\n",
                (c - i) / hz / (tc - ti) * 100, (s - c) / hz / (ts - tc) * 100, ts - tc }'
        awk -v hz="$hz" -v tc="${when[capture]}" -v ts="${when[stop]}" 'NR == FNR { before[$1] = $3; span = ts - tc; next }
            { d = $3 - ($1 in before ? before[$1] : 0); if (d > 0) printf "  thread %-8s %-16s %6.2f%%%s\n", $1, $2, d / hz / span * 100, ($1 in before ? "" : " (new)") }' \
            "$out.before" "$out.after"
    else
        echo "audio-cpu: the program did not reach its stop mark:" >&2
        cat "$out" >&2
    fi
    rm -f "$out" "$out.before" "$out.after"
    unset at when
done
