// The record bar and the frame on Wine's real windows: read back from the screen, driven with
// SendInput as a user's mouse would, over a green window of the test that holds the focus and
// receives the Stop message. Destroying a topmost window takes Wine a while, so each test shows
// the bar as few times as it can.
#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <gtest/gtest.h>

#include <stdio.h>

#include <string>
#include <vector>

#include "base/dpi.h"
#include "record/record.h"
#include "record/record_state.h"
#include "tests/support/screen_input.h"

namespace {

const wchar_t HOST_CLASS[] = L"Vistrel.RecordBarTest.Host";
const UINT STOP_MESSAGE = WM_APP + 5;
const COLORREF GREEN = RGB(0, 160, 0);  // the host window, under the bar and the area
const COLORREF BACKGROUND = RGB(32, 32, 36);
const COLORREF RED = RGB(224, 48, 48);
const COLORREF HOVER = RGB(58, 58, 66);
enum { WAIT_MS = 10000 };  // the longest a screen change may take to show before a test gives up

struct StopPost {
    WPARAM wp;
    LPARAM lp;
};
std::vector<StopPost> g_stops;

LRESULT CALLBACK host_proc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp)
{
    if (msg == STOP_MESSAGE) {
        g_stops.push_back({wp, lp});
        return 0;
    }
    return DefWindowProcW(hwnd, msg, wp, lp);
}

// Pumps messages until `done` holds for a shot of `at` (true), or gives up (false).
template <typename F> bool wait_for_screen(const RECT& at, F done)
{
    for (ULONGLONG give_up = GetTickCount64() + WAIT_MS; GetTickCount64() < give_up;) {
        test_pump(30);
        if (done(test_shoot(at))) return true;
    }
    return false;
}

std::string rect_text(const RECT& r)
{
    char text[64];
    snprintf(text, sizeof text, "%ld,%ld,%ld,%ld", (long)r.left, (long)r.top, (long)r.right, (long)r.bottom);
    return text;
}

struct Probe {
    const char* what;
    long x, y;  // screen
    COLORREF colour;
};

// Pixels brighter than the bar's background in every channel: the text.
bool is_text(COLORREF c) { return GetRValue(c) > 150 && GetGValue(c) > 150 && GetBValue(c) > 150; }

// The rightmost text column of a shot, or -1.
long text_right_edge(const TestShot& s)
{
    long edge = -1;
    for (long y = s.at.top; y < s.at.bottom; y++)
        for (long x = s.at.left; x < s.at.right; x++)
            if (is_text(s.pixel(x, y)) && x > edge) edge = x;
    return edge;
}

INPUT mouse_button_input(bool down)
{
    INPUT input = {};
    input.type = INPUT_MOUSE;
    input.mi.dwFlags = down ? MOUSEEVENTF_LEFTDOWN : MOUSEEVENTF_LEFTUP;
    return input;
}

// A press at `from`, moves in `steps` to `to` and a release, queued at once: a press on the
// bar's caption part enters the system's modal move loop inside message dispatching, which then
// takes the rest of the gesture from the queue.
void mouse_gesture(POINT from, POINT to, int steps)
{
    std::vector<INPUT> inputs = {test_mouse_move_input(from), mouse_button_input(true)};
    for (int i = 1; i <= steps; i++)
        inputs.push_back(
            test_mouse_move_input({from.x + (to.x - from.x) * i / steps, from.y + (to.y - from.y) * i / steps}));
    inputs.push_back(mouse_button_input(false));
    SendInput((UINT)inputs.size(), inputs.data(), sizeof(INPUT));
}

// Should a move loop miss the release, this ends it, so that the test fails instead of hanging.
void CALLBACK release_stuck_mouse(HWND, UINT, UINT_PTR, DWORD)
{
    INPUT inputs[3] = {mouse_button_input(false)};
    inputs[1].type = inputs[2].type = INPUT_KEYBOARD;
    inputs[1].ki.wVk = inputs[2].ki.wVk = VK_ESCAPE;
    inputs[2].ki.dwFlags = KEYEVENTF_KEYUP;
    SendInput(3, inputs, sizeof(INPUT));
}

class RecordBar : public ::testing::Test {
protected:
    static RECT work;  // of the primary monitor
    static HWND host;

    static void SetUpTestSuite()
    {
        MONITORINFO info = {};
        info.cbSize = sizeof info;
        GetMonitorInfoW(MonitorFromPoint({0, 0}, MONITOR_DEFAULTTOPRIMARY), &info);
        work = info.rcWork;
        WNDCLASSW wc = {};
        wc.lpfnWndProc = host_proc;
        wc.hInstance = GetModuleHandleW(nullptr);
        wc.hbrBackground = CreateSolidBrush(GREEN);
        wc.lpszClassName = HOST_CLASS;
        RegisterClassW(&wc);
        // Covers the work area, so the area, the ring's surroundings and the bar's cut-off
        // corners all lie on known green.
        host = CreateWindowExW(0, HOST_CLASS, L"", WS_POPUP | WS_VISIBLE, work.left, work.top, work.right - work.left,
                               work.bottom - work.top, nullptr, nullptr, wc.hInstance, nullptr);
        ASSERT_NE(host, nullptr);
        SetForegroundWindow(host);
        test_pump(200);
    }

    static void TearDownTestSuite()
    {
        record_bar_hide();
        DestroyWindow(host);
        host = nullptr;
    }

    void SetUp() override
    {
        g_stops.clear();
        SetForegroundWindow(host);
        test_pump(50);
        ASSERT_EQ(GetForegroundWindow(), host);
    }

    void TearDown() override
    {
        g_recording.recording = 0;
        g_recording.clock_start = 0;
        g_recording.clock_frequency = 0;
        record_bar_hide();
        EXPECT_EQ(FindWindowW(L"Vistrel.RecordBar", nullptr), nullptr);
        EXPECT_EQ(FindWindowW(L"Vistrel.RecordFrame", nullptr), nullptr);
    }

    // The bar of a show: its window, its rectangle and a shot of it once it shows.
    static HWND bar_shown(RECT* rect)
    {
        HWND bar = FindWindowW(L"Vistrel.RecordBar", nullptr);
        if (!bar) return nullptr;
        GetWindowRect(bar, rect);
        return bar;
    }

    RECT area_at(long left, long top, long right, long bottom)
    {
        return {work.left + left, work.top + top, work.left + right, work.top + bottom};
    }
};

RECT RecordBar::work;
HWND RecordBar::host;

// One show: the two windows with their classes and styles, where they are, what the screen
// shows of them, and the elapsed time following the recording clock.
TEST_F(RecordBar, RingAndBarOnTheScreen)
{
    const RECT area = area_at(400, 300, 1000, 700);
    ASSERT_EQ(record_bar_show(host, &area, STOP_MESSAGE), 1);
    HWND frame = FindWindowW(L"Vistrel.RecordFrame", nullptr);
    RECT bar_rect;
    HWND bar = bar_shown(&bar_rect);
    ASSERT_NE(bar, nullptr);
    ASSERT_NE(frame, nullptr);
    EXPECT_TRUE(IsWindowVisible(bar));
    EXPECT_TRUE(IsWindowVisible(frame));
    const LONG_PTR common = WS_EX_NOACTIVATE | WS_EX_TOOLWINDOW | WS_EX_TOPMOST;
    EXPECT_EQ(GetWindowLongPtrW(bar, GWL_EXSTYLE) & (common | WS_EX_TRANSPARENT), common);
    EXPECT_EQ(GetWindowLongPtrW(frame, GWL_EXSTYLE) & (common | WS_EX_TRANSPARENT), common | WS_EX_TRANSPARENT);

    // At 96 DPI: 160 x 40, centred under the area, 8 pixels below the ring.
    const RECT want_bar = area_at(620, 711, 780, 751), want_frame = area_at(397, 297, 1003, 703);
    EXPECT_TRUE(EqualRect(&bar_rect, &want_bar)) << rect_text(bar_rect);
    RECT frame_rect;
    GetWindowRect(frame, &frame_rect);
    EXPECT_TRUE(EqualRect(&frame_rect, &want_frame)) << rect_text(frame_rect);

    // The ring: three red pixels outside each edge, green inside the area and beyond the ring.
    const RECT around = {area.left - 6, area.top - 6, area.right + 6, area.bottom + 6};
    const long mx = (area.left + area.right) / 2, my = (area.top + area.bottom) / 2;
    const Probe ring[] = {
        {"left ring, outer", area.left - 3, my, RED},      {"left ring, inner", area.left - 1, my, RED},
        {"inside the left edge", area.left, my, GREEN},    {"beyond the left ring", area.left - 4, my, GREEN},
        {"top ring", mx, area.top - 2, RED},               {"inside the top edge", mx, area.top, GREEN},
        {"beyond the top ring", mx, area.top - 4, GREEN},  {"right ring", area.right + 2, my, RED},
        {"inside the right edge", area.right - 1, my, GREEN}, {"beyond the right ring", area.right + 3, my, GREEN},
        {"bottom ring", mx, area.bottom, RED},             {"inside the bottom edge", mx, area.bottom - 1, GREEN},
        {"beyond the bottom ring", mx, area.bottom + 3, GREEN}, {"ring corner", area.left - 3, area.top - 3, RED},
        {"middle of the area", mx, my, GREEN},
    };
    auto ring_shows = [&](const TestShot& s) {
        for (const Probe& p : ring)
            if (s.pixel(p.x, p.y) != p.colour) return false;
        return true;
    };
    if (!wait_for_screen(around, ring_shows)) {
        TestShot s = test_shoot(around);
        for (const Probe& p : ring)
            EXPECT_EQ(test_colour_text(s.pixel(p.x, p.y)), test_colour_text(p.colour)) << p.what;
    }

    // The bar: dark, with the red dot left and the rounded corners showing what lies below.
    const long bx = bar_rect.left, by = bar_rect.top;
    const Probe bar_probes[] = {
        {"background left of the dot", bx + 5, by + 20, BACKGROUND},
        {"the dot's centre", bx + 17, by + 20, RED},
        {"Stop button, not hovered", bx + 100, by + 8, BACKGROUND},
        {"between the time and Stop", bx + 90, by + 4, BACKGROUND},
        {"rounded top-left corner", bx, by, GREEN},
        {"rounded bottom-right corner", bx + 159, by + 39, GREEN},
        {"below the bar", bx + 80, by + 40, GREEN},
    };
    auto bar_shows = [&](const TestShot& s) {
        for (const Probe& p : bar_probes)
            if (s.pixel(p.x, p.y) != p.colour) return false;
        return true;
    };
    const RECT bar_around = {bx, by, bx + 160, by + 41};
    if (!wait_for_screen(bar_around, bar_shows)) {
        TestShot s = test_shoot(bar_around);
        for (const Probe& p : bar_probes)
            EXPECT_EQ(test_colour_text(s.pixel(p.x, p.y)), test_colour_text(p.colour)) << p.what;
    }

    // The time is drawn right of the dot and "Stop" inside its button, in the light text colour.
    const RECT time_rect = {bx + 30, by, bx + 98, by + 40}, stop_rect = {bx + 98, by + 6, bx + 152, by + 34};
    TestShot zero = test_shoot(time_rect);
    long zero_edge = text_right_edge(zero);
    EXPECT_GE(zero_edge, time_rect.left) << "no time text";
    EXPECT_GE(text_right_edge(test_shoot(stop_rect)), stop_rect.left) << "no Stop text";

    // Recording for 1 h 2 min 5.5 s: the timer repaints the longer "62:05" without being asked.
    LARGE_INTEGER now, frequency;
    QueryPerformanceFrequency(&frequency);
    QueryPerformanceCounter(&now);
    g_recording.clock_frequency = frequency.QuadPart;
    g_recording.clock_start = now.QuadPart - frequency.QuadPart * 3725 - frequency.QuadPart / 2;
    InterlockedExchange(&g_recording.recording, 1);
    EXPECT_TRUE(wait_for_screen(time_rect, [&](const TestShot& s) { return text_right_edge(s) > zero_edge; }))
        << "the time did not grow past " << zero_edge;
    // After the recording flag is cleared it shows 0:00 again.
    InterlockedExchange(&g_recording.recording, 0);
    EXPECT_TRUE(wait_for_screen(time_rect, [&](const TestShot& s) { return s.px == zero.px; })) << "not back to 0:00";

    EXPECT_EQ(GetForegroundWindow(), host) << "the bar or the frame took the focus";
    EXPECT_TRUE(g_stops.empty());
}

// The mouse over the bar: the Stop button lights up under the pointer and goes dark when it
// leaves; a press elsewhere drags the bar (the ring stays) and posts nothing; a click on Stop
// posts the stop message once. The focus stays with the test's window throughout.
TEST_F(RecordBar, PointerHoversDragsAndStops)
{
    const RECT area = area_at(400, 300, 1000, 700);
    ASSERT_EQ(record_bar_show(host, &area, STOP_MESSAGE), 1);
    RECT bar_rect, frame_before;
    ASSERT_NE(bar_shown(&bar_rect), nullptr);
    GetWindowRect(FindWindowW(L"Vistrel.RecordFrame", nullptr), &frame_before);
    test_pump(100);

    auto stop_probe = [](const RECT& bar) { return POINT{bar.left + 100, bar.top + 8}; };
    auto stop_centre = [](const RECT& bar) { return POINT{bar.left + 125, bar.top + 20}; };
    POINT probe = stop_probe(bar_rect);
    const RECT probe_rect = {probe.x, probe.y, probe.x + 1, probe.y + 1};
    test_mouse_to(stop_centre(bar_rect));
    EXPECT_TRUE(wait_for_screen(probe_rect, [&](const TestShot& s) { return s.pixel(probe.x, probe.y) == HOVER; }))
        << "Stop not highlighted: " << test_colour_text(test_shoot(probe_rect).pixel(probe.x, probe.y));
    test_mouse_to({bar_rect.left + 80, bar_rect.bottom + 60});
    EXPECT_TRUE(wait_for_screen(probe_rect, [&](const TestShot& s) { return s.pixel(probe.x, probe.y) == BACKGROUND; }))
        << "Stop still highlighted after the pointer left";
    EXPECT_EQ(GetForegroundWindow(), host) << "hovering took the focus";

    // Dragged by the time text, 150 pixels right and 100 up, in steps as a hand would.
    UINT_PTR safety = SetTimer(nullptr, 0, WAIT_MS, release_stuck_mouse);
    mouse_gesture({bar_rect.left + 50, bar_rect.top + 20}, {bar_rect.left + 200, bar_rect.top - 80}, 5);
    RECT moved = bar_rect;
    OffsetRect(&moved, 150, -100);
    RECT now = {};
    for (ULONGLONG give_up = GetTickCount64() + WAIT_MS; GetTickCount64() < give_up && !EqualRect(&now, &moved);) {
        test_pump(30);
        bar_shown(&now);
    }
    KillTimer(nullptr, safety);
    EXPECT_TRUE(EqualRect(&now, &moved)) << rect_text(now) << " after dragging from " << rect_text(bar_rect);
    RECT frame_after;
    GetWindowRect(FindWindowW(L"Vistrel.RecordFrame", nullptr), &frame_after);
    EXPECT_TRUE(EqualRect(&frame_after, &frame_before)) << "the ring moved: " << rect_text(frame_after);
    test_pump(200);
    EXPECT_TRUE(g_stops.empty()) << "a press outside Stop posted the stop message";
    EXPECT_EQ(GetForegroundWindow(), host) << "dragging took the focus";

    // A click on Stop where the bar now is.
    mouse_gesture(stop_centre(now), stop_centre(now), 0);
    for (ULONGLONG give_up = GetTickCount64() + WAIT_MS; GetTickCount64() < give_up && g_stops.empty();) test_pump(30);
    test_pump(200);
    ASSERT_EQ(g_stops.size(), 1u);
    EXPECT_EQ(g_stops[0].wp, 0u);
    EXPECT_EQ(g_stops[0].lp, 0);
    EXPECT_EQ(GetForegroundWindow(), host) << "clicking Stop took the focus";
    test_mouse_to({work.left + 5, work.top + 5});
}

// Areas that leave no room below: the bar above the ring, or inside the work area's top over
// the picture when there is no room above either. Each show replaces the bar before it.
TEST_F(RecordBar, PlacedWhereThereIsRoom)
{
    const long w = work.right - work.left, h = work.bottom - work.top;
    struct Case {
        const char* name;
        RECT area, bar;
    } cases[] = {
        {"on the work area's bottom", area_at(400, h - 300, 1000, h), area_at(620, h - 351, 780, h - 311)},
        {"the whole work area", area_at(0, 0, w, h), area_at(w / 2 - 80, 8, w / 2 + 80, 48)},
    };
    for (const Case& c : cases) {
        ASSERT_EQ(record_bar_show(host, &c.area, STOP_MESSAGE), 1) << c.name;
        RECT bar_rect;
        ASSERT_NE(bar_shown(&bar_rect), nullptr);
        EXPECT_TRUE(EqualRect(&bar_rect, &c.bar)) << c.name << ": " << rect_text(bar_rect);
    }
    // A call without an area is refused and leaves the bar shown alone.
    HWND bar = FindWindowW(L"Vistrel.RecordBar", nullptr);
    EXPECT_EQ(record_bar_show(host, nullptr, STOP_MESSAGE), 0);
    EXPECT_EQ(FindWindowW(L"Vistrel.RecordBar", nullptr), bar);
    record_bar_hide();
    record_bar_hide();  // a second time, with nothing shown
    EXPECT_EQ(FindWindowW(L"Vistrel.RecordBar", nullptr), nullptr);
}

// Wine reads the DPI from the user's LogPixels once per process, so the bar at 144 DPI is shown
// by a second run of this program started after the setting changed; the setting is put back
// afterwards. The child's results are printed with this run's.
TEST(RecordBarDpi, ScaledOnA144DpiMonitor)
{
    HKEY desktop = nullptr;
    ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, L"Control Panel\\Desktop", 0, nullptr, 0, KEY_QUERY_VALUE | KEY_SET_VALUE,
                              nullptr, &desktop, nullptr),
              ERROR_SUCCESS);
    DWORD before = 0, size = sizeof before, type = 0;
    bool had = RegQueryValueExW(desktop, L"LogPixels", nullptr, &type, (BYTE*)&before, &size) == ERROR_SUCCESS &&
               type == REG_DWORD;
    DWORD dpi = 144;
    ASSERT_EQ(RegSetValueExW(desktop, L"LogPixels", 0, REG_DWORD, (const BYTE*)&dpi, sizeof dpi), ERROR_SUCCESS);

    wchar_t exe[MAX_PATH];
    GetModuleFileNameW(nullptr, exe, MAX_PATH);
    std::wstring command = L"\"" + std::wstring(exe) + L"\" --gtest_filter=RecordBarDpi.ShownAtTheMonitorsDpi";
    SetEnvironmentVariableW(L"VISTREL_TEST_DPI", L"144");
    STARTUPINFOW startup = {};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION child = {};
    BOOL started = CreateProcessW(nullptr, &command[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &child);
    SetEnvironmentVariableW(L"VISTREL_TEST_DPI", nullptr);
    DWORD code = 1;
    if (started) {
        if (WaitForSingleObject(child.hProcess, 180000) != WAIT_OBJECT_0) TerminateProcess(child.hProcess, 1);
        GetExitCodeProcess(child.hProcess, &code);
        CloseHandle(child.hThread);
        CloseHandle(child.hProcess);
    }
    if (had) RegSetValueExW(desktop, L"LogPixels", 0, REG_DWORD, (const BYTE*)&before, sizeof before);
    else RegDeleteValueW(desktop, L"LogPixels");
    RegCloseKey(desktop);
    ASSERT_TRUE(started) << GetLastError();
    EXPECT_EQ(code, 0u) << "the run at 144 DPI failed";
}

// Only in the run that ScaledOnA144DpiMonitor starts: the bar 240 x 60 with its parts scaled,
// the ring still 3 pixels.
TEST(RecordBarDpi, ShownAtTheMonitorsDpi)
{
    if (!GetEnvironmentVariableW(L"VISTREL_TEST_DPI", nullptr, 0)) GTEST_SKIP() << "started by ScaledOnA144DpiMonitor";
    MONITORINFO info = {};
    info.cbSize = sizeof info;
    HMONITOR primary = MonitorFromPoint({0, 0}, MONITOR_DEFAULTTOPRIMARY);
    GetMonitorInfoW(primary, &info);
    ASSERT_EQ(dpi_of_monitor(primary), 144u) << "the DPI setting did not apply";
    const RECT& work = info.rcWork;
    const RECT area = {work.left + 400, work.top + 300, work.left + 1000, work.top + 700};
    ASSERT_EQ(record_bar_show(nullptr, &area, STOP_MESSAGE), 1);
    HWND bar = FindWindowW(L"Vistrel.RecordBar", nullptr);
    ASSERT_NE(bar, nullptr);
    RECT r;
    GetWindowRect(bar, &r);
    const RECT want = {work.left + 580, work.top + 715, work.left + 820, work.top + 775};  // 12 pixels below
    EXPECT_TRUE(EqualRect(&r, &want)) << rect_text(r);

    // Stop spans x 147 to 228 and y 9 to 51 of the bar; around it the bar is dragged.
    struct Hit {
        long x, y;
        LRESULT hit;
    } hits[] = {
        {147, 9, HTCLIENT},   {227, 50, HTCLIENT},  {146, 30, HTCAPTION}, {228, 30, HTCAPTION},
        {180, 8, HTCAPTION},  {180, 51, HTCAPTION}, {30, 30, HTCAPTION},
    };
    for (const Hit& h : hits)
        EXPECT_EQ(SendMessageW(bar, WM_NCHITTEST, 0, MAKELPARAM(r.left + h.x, r.top + h.y)), h.hit) << h.x << "," << h.y;

    // The dot: 15 pixels wide from x 18, vertically centred; the ring 3 pixels outside the area.
    const Probe probes[] = {
        {"the dot's centre", r.left + 25, r.top + 30, RED},
        {"background right of the dot", r.left + 36, r.top + 30, BACKGROUND},
        {"left ring, outer", area.left - 3, area.top + 100, RED},
    };
    const RECT around = {area.left - 3, area.top, r.right, r.bottom};
    auto shows = [&](const TestShot& s) {
        for (const Probe& p : probes)
            if (s.pixel(p.x, p.y) != p.colour) return false;
        return true;
    };
    if (!wait_for_screen(around, shows)) {
        TestShot s = test_shoot(around);
        for (const Probe& p : probes) EXPECT_EQ(test_colour_text(s.pixel(p.x, p.y)), test_colour_text(p.colour)) << p.what;
    }
    record_bar_hide();
}

} // namespace
