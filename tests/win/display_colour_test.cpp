// Display colour against the display configuration this machine reports (no advanced colour
// on a virtual screen): the safe answers, and the lookup by GDI device name.
#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <gtest/gtest.h>

#include "capture/display_colour.h"

namespace {

BOOL CALLBACK first_monitor(HMONITOR monitor, HDC, LPRECT, LPARAM out)
{
    MONITORINFOEXW* info = (MONITORINFOEXW*)out;
    info->cbSize = sizeof *info;
    GetMonitorInfoW(monitor, info);
    return FALSE;
}

TEST(DisplayColour, SdrDisplayGivesTheSafeAnswers)
{
    EXPECT_EQ(display_any_advanced_colour(), 0);

    MONITORINFOEXW monitor = {};
    EnumDisplayMonitors(nullptr, nullptr, first_monitor, (LPARAM)&monitor);
    ASSERT_NE(monitor.szDevice[0], 0);
    DisplayColourInfo info = {1, 1, 5.0f};
    int found = display_colour_for_device(monitor.szDevice, &info);
    EXPECT_EQ(info.enabled, 0);
    EXPECT_GE(info.sdr_white_nits, 80.0f) << "an SDR display has no white below scRGB 1.0";
    EXPECT_EQ(found, 1) << "the display configuration names the source of every active monitor";

    struct Case {
        const wchar_t* name;
    } unknown[] = {{L"\\\\.\\DISPLAY99"}, {L""}, {nullptr}};
    for (const Case& c : unknown) {
        DisplayColourInfo reset = {1, 1, 5.0f};
        EXPECT_EQ(display_colour_for_device(c.name, &reset), 0);
        EXPECT_EQ(reset.supported, 0);
        EXPECT_EQ(reset.enabled, 0);
        EXPECT_FLOAT_EQ(reset.sdr_white_nits, 80.0f);
    }
}

} // namespace
