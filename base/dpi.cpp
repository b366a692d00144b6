#include "base/dpi.h"

namespace {

typedef HRESULT(WINAPI* GetDpiForMonitorFn)(HMONITOR, int, UINT*, UINT*);

// shcore.dll's GetDpiForMonitor arrived with Windows 8.1 and user32's GetDpiForWindow with
// Windows 10 1607, so both are looked up. shcore.dll stays loaded for the process's lifetime.
struct DpiState {
    int resolved;
    GetDpiForMonitorFn for_monitor;
    DpiOfWindowFn for_window;
    DpiOfWindowFn window_stand_in;  // asked instead of for_window when set
};
DpiState g_dpi;

// Two threads resolving at once both find the same addresses, so no lock is needed; the flag
// is set last so that nobody reads a half-filled record.
void dpi_resolve(void)
{
    if (g_dpi.resolved) return;
    HMODULE shcore = LoadLibraryExW(L"shcore.dll", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
    if (shcore) g_dpi.for_monitor = (GetDpiForMonitorFn)(void*)GetProcAddress(shcore, "GetDpiForMonitor");
    HMODULE user32 = GetModuleHandleW(L"user32.dll");
    if (user32) g_dpi.for_window = (DpiOfWindowFn)(void*)GetProcAddress(user32, "GetDpiForWindow");
    g_dpi.resolved = 1;
}

} // namespace

UINT dpi_of_monitor(HMONITOR monitor)
{
    dpi_resolve();
    UINT dpi = 0, dpi_y = 0;
    if (!g_dpi.for_monitor || FAILED(g_dpi.for_monitor(monitor, 0 /* MDT_EFFECTIVE_DPI */, &dpi, &dpi_y)) || dpi == 0)
        return 96;
    return dpi;
}

UINT dpi_of_window(HWND window)
{
    dpi_resolve();
    DpiOfWindowFn query = g_dpi.window_stand_in ? g_dpi.window_stand_in : g_dpi.for_window;
    UINT dpi = query ? query(window) : 0;
    return dpi ? dpi : 96;
}

void dpi_use_window_query(DpiOfWindowFn query) { g_dpi.window_stand_in = query; }

UINT dpi_of_area(const RECT* area, RECT* work)
{
    HMONITOR monitor = MonitorFromRect(area, MONITOR_DEFAULTTONEAREST);
    MONITORINFO info = {};
    info.cbSize = sizeof info;
    *work = monitor && GetMonitorInfoW(monitor, &info) ? info.rcWork : *area;
    return dpi_of_monitor(monitor);
}
