// How long the settings dialog takes to come up and be painted, and the memory the process
// holds before, while and after it is open (run under Wine; prints its figures):
//   settings_open_timing [RUNS]
// The first run is cold (dialog class, fonts, theme data loaded for the first time).
#define WIN32_LEAN_AND_MEAN
#include <windows.h>
#include <objbase.h>
#include <psapi.h>

#include <stdio.h>
#include <stdlib.h>

#include "lang/lang.h"
#include "settings/settings.h"
#include "settings/settings_dialog.h"
#include "settings/theme.h"

namespace {

DWORD WINAPI dialog_thread(void*)
{
    CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    settings_dialog_show(nullptr);
    CoUninitialize();
    return 0;
}

double now_ms(void)
{
    LARGE_INTEGER t, f;
    QueryPerformanceCounter(&t);
    QueryPerformanceFrequency(&f);
    return (double)t.QuadPart * 1000.0 / (double)f.QuadPart;
}

// Wine reports no private bytes and no GDI or USER object counts (0); the working set and the
// committed bytes are what it does report.
void report_objects(const char* when)
{
    PROCESS_MEMORY_COUNTERS counters = {};
    counters.cb = sizeof counters;
    GetProcessMemoryInfo(GetCurrentProcess(), &counters, sizeof counters);
    printf("%s: working set %.2f MB, committed %.2f MB, GDI objects %lu, user objects %lu\n", when,
           (double)counters.WorkingSetSize / 1048576.0, (double)counters.PagefileUsage / 1048576.0,
           GetGuiResources(GetCurrentProcess(), GR_GDIOBJECTS), GetGuiResources(GetCurrentProcess(), GR_USEROBJECTS));
}

}  // namespace

int main(int argc, char** argv)
{
    int runs = argc > 1 ? atoi(argv[1]) : 5;
    CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    settings_load();
    lang_load(g_settings.Language);
    theme_init();
    theme_set_dark(theme_system_prefers_dark());
    report_objects("before");
    for (int run = 1; run <= runs; run++) {
        double start = now_ms();
        HANDLE thread = CreateThread(nullptr, 0, dialog_thread, nullptr, 0, nullptr);
        HWND dlg = nullptr;
        while (!(dlg = settings_dialog_window()) || !IsWindowVisible(dlg)) Sleep(1);
        // Painted: the dialog's thread answers only once its queued paint work is done.
        RedrawWindow(dlg, nullptr, nullptr, RDW_UPDATENOW | RDW_ALLCHILDREN);
        DWORD_PTR answer;
        SendMessageTimeoutW(dlg, WM_NULL, 0, 0, SMTO_BLOCK, 10000, &answer);
        double shown = now_ms() - start;
        printf("run %d: dialog up and painted in %.1f ms\n", run, shown);
        if (run == 1) report_objects("while open");
        PostMessageW(dlg, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), 0);
        WaitForSingleObject(thread, 10000);
        CloseHandle(thread);
    }
    report_objects("after");
    theme_release();
    CoUninitialize();
    return 0;
}
