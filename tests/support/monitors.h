// The displays of the test machine as the system lists them.
#pragma once
#define WIN32_LEAN_AND_MEAN
#include <windows.h>

inline BOOL CALLBACK test_first_monitor_proc(HMONITOR monitor, HDC, LPRECT, LPARAM out)
{
    MONITORINFOEXW* info = (MONITORINFOEXW*)out;
    info->cbSize = sizeof *info;
    GetMonitorInfoW(monitor, info);
    return FALSE;
}

// The first display (its GDI device name in szDevice); all zero when there is none.
inline MONITORINFOEXW test_first_monitor()
{
    MONITORINFOEXW monitor = {};
    EnumDisplayMonitors(nullptr, nullptr, test_first_monitor_proc, (LPARAM)&monitor);
    return monitor;
}
