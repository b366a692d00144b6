// Where a tab strip's tabs are on the screen, laid out as the strip lays them out when it paints:
// its labels measured in its own font, at its window's DPI. Header-only for the Windows tests.
#pragma once
#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <vector>

#include "base/dpi.h"
#include "settings/tab_strip_layout.h"

// The tabs of `strip` showing these labels (each cut to 63 characters, as the strip keeps them).
inline std::vector<RECT> test_tabs_on_screen(HWND strip, const wchar_t* const* labels, int count)
{
    HDC dc = GetDC(strip);
    HFONT font = (HFONT)SendMessageW(strip, WM_GETFONT, 0, 0);
    HGDIOBJ old = font ? SelectObject(dc, font) : nullptr;
    int32_t widths[TAB_STRIP_MAX] = {};
    for (int i = 0; i < count && i < TAB_STRIP_MAX; i++) {
        SIZE extent = {};
        int length = lstrlenW(labels[i]);
        GetTextExtentPoint32W(dc, labels[i], length > TAB_STRIP_LABEL_CAP - 1 ? TAB_STRIP_LABEL_CAP - 1 : length, &extent);
        widths[i] = extent.cx;
    }
    if (old) SelectObject(dc, old);
    ReleaseDC(strip, dc);
    RECT client, tabs[TAB_STRIP_MAX];
    GetClientRect(strip, &client);
    int laid = tab_strip_layout(widths, count, &client, (int)dpi_of_window(strip), tabs);
    std::vector<RECT> out;
    for (int i = 0; i < laid; i++) {
        MapWindowPoints(strip, nullptr, (POINT*)&tabs[i], 2);
        out.push_back(tabs[i]);
    }
    return out;
}
