// One-off measurement, not a test: recordings of the whole virtual screen on the fake display and
// the fake sink writer (Wine has neither duplication nor encoders), with a picture that changes
// every 100 ms and the real device, read-back, buffers, samples and clock. For 30 and 60 fps, with
// an encoder that keeps up and with one that takes one and a half frame intervals per frame, it
// prints how long a pass of the frame loop works before it waits (the recording's own cost per
// frame), how many frames were dropped to keep real time, and whether the video lasted as long as
// the recording. bench/record_pacing.sh runs it at 1920 x 1080 and 3840 x 2160.
//   record_pacing_timing.exe [SECONDS [only-slow]]
#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "base/handoff.h"
#include "base/heap.h"
#include "base/log.h"
#include "record/encoder_probe.h"
#include "record/record.h"
#include "record/record_clock.h"
#include "record/record_state.h"
#include "settings/settings.h"
#include "tests/support/fake_duplication.h"
#include "tests/support/fake_sink_writer.h"
#include "tests/support/win_files.h"

namespace {

const UINT FINISHED = WM_APP + 1;

int g_finished = 0;

LRESULT CALLBACK result_proc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam)
{
    if (message == FINISHED && handoff_take((void*)lparam)) {
        record_take_result((RecordResult*)lparam);
        heap_free((void*)lparam);
        g_finished = 1;
        return 0;
    }
    return DefWindowProcW(hwnd, message, wparam, lparam);
}

void pump(DWORD ms)
{
    ULONGLONG end = GetTickCount64() + ms;
    MSG msg;
    while (GetTickCount64() < end) {
        while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&msg);
        Sleep(5);
    }
}

void record_for(HWND window, DuplicationScript* display, FakeWriterScript* writer, int fps, DWORD write_ms,
                DWORD seconds)
{
    RECT screen = {0, 0, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN)};
    RecordRequest request = {screen, 0, fps};
    writer->samples.clear();
    writer->video_write_ms = write_ms;
    g_finished = 0;
    if (!record_start(window, FINISHED, &request)) {
        printf("%d fps: the recording did not start\n", fps);
        return;
    }
    while (!record_is_active()) pump(5);
    LARGE_INTEGER start, stop, frequency;
    QueryPerformanceFrequency(&frequency);
    QueryPerformanceCounter(&start);
    for (DWORD t = 0; t < seconds * 1000; t += 100) {
        {
            ScriptGuard guard(display);
            display->own_fill[0] = (uint8_t)(t / 100 * 25);  // blue rises, then wraps
            display->own_fill[1] = (uint8_t)(255 - t / 40);  // green falls
            display->steps.push_back({S_OK, 1, nullptr});
        }
        pump(100);
    }
    QueryPerformanceCounter(&stop);
    record_stop();
    while (!g_finished) pump(10);

    const RecordPacing& p = g_recording.pacing;
    int64_t video_end = writer->samples.empty() ? 0 : writer->samples.back().time + writer->samples.back().duration;
    double wall_ms = (double)(stop.QuadPart - start.QuadPart) * 1000.0 / (double)frequency.QuadPart;
    printf("%ldx%ld %2d fps, encoder %3lu ms/frame, %lu s: a pass works %6.2f ms on average (%6.2f at most), "
           "%5llu passes, %5llu frames dropped (%4.1f%%), video %.0f ms for %.0f ms recorded\n",
           screen.right, screen.bottom, fps, (unsigned long)write_ms, (unsigned long)seconds,
           p.passes ? (double)p.work_100ns / 10000.0 / (double)p.passes : 0.0, (double)p.worst_work_100ns / 10000.0,
           (unsigned long long)p.passes, (unsigned long long)p.dropped,
           p.passes ? 100.0 * (double)p.dropped / (double)(p.passes + p.dropped) : 0.0, (double)video_end / 10000.0,
           wall_ms);
}

}  // namespace

int main(int argc, char** argv)
{
    DWORD seconds = argc > 1 ? (DWORD)atoi(argv[1]) : 10;
    int only_slow = argc > 2 && strcmp(argv[2], "only-slow") == 0;
    CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    settings_defaults(&g_settings);
    wchar_t temp[MAX_PATH];
    GetTempPathW(MAX_PATH, temp);
    swprintf(g_settings.VideoFolder, SETTING_TEXT_PATH, L"%lsvistrel-pacing", temp);
    CreateDirectoryW(g_settings.VideoFolder, nullptr);
    g_encoder_table.valid = 1;
    g_encoder_table.usable[CODEC_H264] = 1;
    // The pacing line of each recording goes to the log in the data folder, as a user's would.
    test_data_dir();
    log_set_enabled(1);

    DuplicationScript display;
    display.own_width = (UINT)GetSystemMetrics(SM_CXSCREEN);
    display.own_height = (UINT)GetSystemMetrics(SM_CYSCREEN);
    FakeWriterScript writer;
    writer.keep_bytes = false;
    RecordPlatform platform = *record_platform();
    fake_writer_seam(&platform, &writer);
    fake_duplication_seam(&platform, &display);
    record_platform_replace(&platform);

    WNDCLASSW wc = {};
    wc.lpfnWndProc = result_proc;
    wc.hInstance = GetModuleHandleW(nullptr);
    wc.lpszClassName = L"Vistrel.PacingResults";
    RegisterClassW(&wc);
    HWND window = CreateWindowW(wc.lpszClassName, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, wc.hInstance, nullptr);

    for (int fps : {30, 60}) {
        if (!only_slow) record_for(window, &display, &writer, fps, 0, seconds);
        record_for(window, &display, &writer, fps, 1500 / fps, seconds);  // one and a half frame intervals
    }

    record_platform_replace(nullptr);
    fake_writer_release(&writer);
    DestroyWindow(window);
    return 0;
}
