#!/usr/bin/env bash
# Runs a Windows test program against Wine's real sound devices: a PulseAudio server of its own
# with one null sink (Wine sees the sink as the playback device and the sink's monitor as the
# microphone), a generated 1 kHz sine at half of full scale playing into the sink for as long as
# the program runs, and VISTREL_TEST_SOUND=1 so the program knows the server is there. The
# server and the player are stopped by their process ids afterwards, whatever the outcome.
# The tone is started here rather than from the Windows side: Wine cannot start a Linux program
# and wait for it to play, and starting it first means the sound is flowing before capture opens.
#   sound-test.sh STATE EXE [ARGS...]   STATE: the folder of `wine-env.sh up`, which must be up
#   VISTREL_TEST_TONE=0 sound-test.sh ...  the same with a silent sink
set -u
state=${1:?state folder}
shift
here=$(cd "$(dirname "$0")" && pwd)
mkdir -p "$state"
state=$(cd "$state" && pwd)
runtime="$state/sound"

rm -rf "$runtime"
mkdir -p -m 700 "$runtime" "$runtime/home"
# Wine's sound driver finds the server through XDG_RUNTIME_DIR; HOME keeps PulseAudio's own
# files (its cookie and state) out of the home folder of whoever runs the tests.
export XDG_RUNTIME_DIR="$runtime"

server=""
player=""
stop_all() {
    for pid in $player $server; do
        kill "$pid" 2>/dev/null
        for _ in $(seq 1 50); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
        kill -9 "$pid" 2>/dev/null
    done
    player=""
    server=""
}
trap stop_all EXIT

# Without rewinds: a new stream on the sink (Wine probes the devices with one) would otherwise
# rewind the sink's whole buffer, and the monitor would hold back data for as long.
HOME="$runtime/home" pulseaudio -n --daemonize=no --exit-idle-time=-1 --log-target=stderr -v \
    --load="module-null-sink sink_name=nullsink rate=48000 channels=2 norewinds=1" \
    --load="module-native-protocol-unix auth-anonymous=1" >"$runtime/pulseaudio.log" 2>&1 &
server=$!
up=0
for _ in $(seq 1 100); do
    if HOME="$runtime/home" pactl info >/dev/null 2>&1; then up=1; break; fi
    kill -0 "$server" 2>/dev/null || break
    sleep 0.1
done
if [ "$up" -eq 0 ]; then
    echo "sound-test: PulseAudio did not start:" >&2
    cat "$runtime/pulseaudio.log" >&2
    exit 1
fi

# Ten minutes of tone at most, streamed (no file); stopping pacat ends sox with it.
# VISTREL_TEST_TONE=0 leaves the sink silent (for measurements).
if [ "${VISTREL_TEST_TONE:-1}" = 0 ]; then
    VISTREL_TEST_SOUND=1 "$here/wine-env.sh" run "$state" "$@"
    exit $?
fi
sox -q -n -t raw -r 48000 -c 2 -e signed -b 16 - synth 600 sine 1000 vol 0.5 2>/dev/null |
    HOME="$runtime/home" pacat --device=nullsink --format=s16le --rate=48000 --channels=2 &
player=$!
playing=0
for _ in $(seq 1 100); do
    if [ -n "$(HOME="$runtime/home" pactl list short sink-inputs 2>/dev/null)" ]; then playing=1; break; fi
    sleep 0.1
done
if [ "$playing" -eq 0 ]; then
    echo "sound-test: the tone did not start playing" >&2
    exit 1
fi

VISTREL_TEST_SOUND=1 "$here/wine-env.sh" run "$state" "$@"
rc=$?
stop_all
exit $rc
