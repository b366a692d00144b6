// Display colour against the display configuration this machine reports (no advanced colour
// on a virtual screen): the safe answers, the lookup by GDI device name, and a configuration
// that changes while it is read.
#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <gtest/gtest.h>

#include "capture/display_colour.h"
#include "tests/support/monitors.h"

namespace {

TEST(DisplayColour, SdrDisplayGivesTheSafeAnswers)
{
    EXPECT_EQ(display_any_advanced_colour(), 0);

    MONITORINFOEXW monitor = test_first_monitor();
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

// The real configuration, after it has "changed" a set number of times: each change answers
// as a read between a size query and a display being plugged in does. Past a hundred reads
// the fake fails outright, so an endless retry ends the test instead of hanging it.
struct Changing {
    int changes_left;
    int reads;
};
Changing g_changing;

LONG WINAPI changing_query(UINT32 flags, UINT32* path_count, DISPLAYCONFIG_PATH_INFO* paths, UINT32* mode_count,
                           DISPLAYCONFIG_MODE_INFO* modes, DISPLAYCONFIG_TOPOLOGY_ID* topology)
{
    if (++g_changing.reads > 100) return ERROR_GEN_FAILURE;
    if (g_changing.changes_left > 0) {
        g_changing.changes_left--;
        return ERROR_INSUFFICIENT_BUFFER;
    }
    return QueryDisplayConfig(flags, path_count, paths, mode_count, modes, topology);
}

TEST(DisplayColour, ConfigurationChangingWhileRead)
{
    MONITORINFOEXW monitor = test_first_monitor();
    ASSERT_NE(monitor.szDevice[0], 0);
    struct Case {
        const char* what;
        int changes;
        int expect_found;
    } cases[] = {
        {"no change", 0, 1},
        {"one change is read again", 1, 1},
        {"two changes are read again", 2, 1},
        {"a configuration that never settles is no configuration", 1000, 0},
    };
    display_set_config_query(changing_query);
    for (const Case& c : cases) {
        g_changing = {c.changes, 0};
        DisplayColourInfo info = {1, 1, 5.0f};
        EXPECT_EQ(display_colour_for_device(monitor.szDevice, &info), c.expect_found) << c.what;
        EXPECT_EQ(info.enabled, 0) << c.what;
        EXPECT_LT(g_changing.reads, 100) << c.what << ": gave up instead of reading on and on";
        if (!c.expect_found) EXPECT_FLOAT_EQ(info.sdr_white_nits, 80.0f) << c.what;

        g_changing = {c.changes, 0};
        EXPECT_EQ(display_any_advanced_colour(), 0) << c.what;
        EXPECT_LT(g_changing.reads, 100) << c.what;
    }
    display_set_config_query(nullptr);
}

} // namespace
