// One-off measurement, not a test: the program side of scripts/audio-cpu.sh, which reads this
// process's CPU time from /proc at each line it prints (and this program keeps going for a
// second after each, so the script finds it still running). Five seconds idle, then ten seconds
// capturing the default microphone through the real audio_capture_start, then what was heard.
// (Its own /proc cannot be read from here: Wine opens files in its server process, so
// /proc/self would be the server.)
#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <stdio.h>
#include <stdlib.h>

#include "record/audio_capture.h"

namespace {

const DWORD IDLE_MS = 5000, CAPTURE_MS = 10000, STOP_GRACE_MS = 1000;

volatile LONG64 g_frames = 0;
volatile LONG g_peak = 0;  // written by the capture thread only

void on_packet(void*, const int16_t* frames, uint32_t count, int64_t)
{
    InterlockedAdd64(&g_frames, count);
    LONG peak = g_peak;
    for (uint32_t i = 0; i < count; i++) {
        LONG v = abs(frames[i]);
        if (v > peak) peak = v;
    }
    g_peak = peak;
}

void mark(const char* phase)
{
    printf("%s\n", phase);
    fflush(stdout);
}

}  // namespace

int main()
{
    CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    AudioFormat format = {0, 0};
    mark("idle");
    Sleep(IDLE_MS);
    mark("capture");
    if (!audio_capture_start(2, 1, &format, on_packet, nullptr)) {
        printf("audio_capture_start failed (is the sound server up?)\n");
        return 1;
    }
    Sleep(CAPTURE_MS);
    mark("stop");
    Sleep(STOP_GRACE_MS);  // still capturing while the script reads /proc
    audio_capture_stop();
    printf("captured %.2f s of sound at %u Hz, %u channel(s), peak %ld\n",
           (double)g_frames / (format.sample_rate ? format.sample_rate : 1), format.sample_rate, format.channels,
           (long)g_peak);
    return 0;
}
