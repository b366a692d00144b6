// One-off measurement, not a test: ten-second recordings at 30 and at 60 fps on the fake display
// and the fake sink writer (Wine has neither duplication nor encoders), with a picture that
// changes every few frames and the real device, read-back, buffers, samples and clock. Prints how
// many passes of the frame loop were late by more than one frame interval, the worst lateness,
// and whether every sample time stayed on the frame grid.
// Given a file name, it also writes the frames of the 30 fps recording there as raw BGRA, for a
// look with ffmpeg (-f rawvideo -pix_fmt bgra -s 640x360 -r 30).
//   scripts/wine-env.sh run build/host/wine build/win/record_pacing_timing.exe [frames.bgra]
#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <stdio.h>

#include "base/handoff.h"
#include "base/heap.h"
#include "record/encoder_probe.h"
#include "record/record.h"
#include "record/record_state.h"
#include "settings/settings.h"
#include "tests/support/fake_duplication.h"
#include "tests/support/fake_sink_writer.h"

namespace {

const UINT FINISHED = WM_APP + 1;
const DWORD SECONDS = 10;

int g_finished = 0;

LRESULT CALLBACK result_proc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam)
{
    if (message == FINISHED && handoff_take((void*)lparam)) {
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

void frames_save(const FakeWriterScript* writer, const char* path)
{
    FILE* out = fopen(path, "wb");
    if (!out) {
        printf("cannot write %s\n", path);
        return;
    }
    for (const FakeSample& s : writer->samples) fwrite(s.bytes.data(), 1, s.bytes.size(), out);
    fclose(out);
    printf("%zu frames written to %s\n", writer->samples.size(), path);
}

void record_for(HWND window, DuplicationScript* display, FakeWriterScript* writer, int fps)
{
    RecordRequest request = {{0, 0, 640, 360}, 0, fps};
    writer->samples.clear();
    g_finished = 0;
    if (!record_start(window, FINISHED, &request)) {
        printf("%d fps: the recording did not start\n", fps);
        return;
    }
    // A new picture every 100 ms.
    for (DWORD t = 0; t < SECONDS * 1000; t += 100) {
        {
            ScriptGuard guard(display);
            display->own_fill[0] = (uint8_t)(t / 100 * 25);  // blue rises, then wraps
            display->own_fill[1] = (uint8_t)(255 - t / 40);      // green falls over the ten seconds
            display->steps.push_back({S_OK, (LONGLONG)t + 1, nullptr});
        }
        pump(100);
    }
    record_stop();
    while (!g_finished) pump(10);

    int on_grid = 1;
    for (size_t i = 1; i < writer->samples.size(); i++) {
        int64_t step = writer->samples[i].time - writer->samples[i - 1].time;
        if (step < 10000000 / fps || step > 10000000 / fps + 1) on_grid = 0;
    }
    const RecordPacing& p = g_recording.pacing;
    printf("%d fps, %lu s: %llu passes, %llu late by more than a frame (%.1f%%), worst %lld ms late; "
           "%zu frames written, sample times %s\n",
           fps, (unsigned long)SECONDS, (unsigned long long)p.passes, (unsigned long long)p.late,
           p.passes ? 100.0 * (double)p.late / (double)p.passes : 0.0, (long long)p.worst_ms, writer->samples.size(),
           on_grid ? "all on the grid" : "OFF THE GRID");
}

}  // namespace

int main(int argc, char** argv)
{
    CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    settings_defaults(&g_settings);
    wchar_t temp[MAX_PATH];
    GetTempPathW(MAX_PATH, temp);
    swprintf(g_settings.VideoFolder, SETTING_TEXT_PATH, L"%lsvistrel-pacing", temp);
    CreateDirectoryW(g_settings.VideoFolder, nullptr);
    g_encoder_table.valid = 1;
    g_encoder_table.usable[CODEC_H264] = 1;

    DuplicationScript display;
    display.own_width = 640;
    display.own_height = 360;
    FakeWriterScript writer;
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

    record_for(window, &display, &writer, 30);
    if (argc > 1) frames_save(&writer, argv[1]);
    record_for(window, &display, &writer, 60);

    record_platform_replace(nullptr);
    fake_writer_release(&writer);
    DestroyWindow(window);
    return 0;
}
