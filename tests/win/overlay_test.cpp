// The real overlay run in this process over a known picture of the whole virtual screen, driven
// by a scripted user: a thread timer, dispatched by the overlay's own nested message loop, posts
// one input step per tick to the overlay window. The result record and the diagnostic log are
// checked afterwards.
#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <gtest/gtest.h>

#include <stdio.h>
#include <string.h>

#include <string>
#include <vector>

#include "base/handoff.h"
#include "base/heap.h"
#include "base/log.h"
#include "capture/snip_image.h"
#include "overlay/geometry.h"
#include "overlay/overlay.h"
#include "settings/settings.h"
#include "tests/support/wic_files.h"
#include "tests/support/win_files.h"

namespace {

const wchar_t THIEF_CLASS[] = L"Vistrel.OverlayTest.Thief";
enum {
    TICK_MS = 50,
    SAFETY_TICKS = 300,  // an overlay still up after this many ticks gets an Escape...
    LAST_RESORT_TICKS = SAFETY_TICKS + 60,  // ...and then a WM_CLOSE, so no case can hang
};
const POINT PARKED_CURSOR = {1500, 900};  // client point away from every scripted position

enum Op { MOVE, DOWN, UP, RIGHT_UP, KEYS, ALT_F4, STEAL_FOREGROUND, AWAIT_FOREGROUND, EXPECT_CAPTURE };
// Mouse steps are placed at a client point, or relative to the centre of a toolbar button, or
// to the centre of the bar's gap between the record and close buttons.
enum { AT_CLIENT = -1, AT_GAP = -2 };

struct Step {
    Op op;
    int at;    // AT_CLIENT, AT_GAP or a ToolbarButton
    // Point or offset; KEYS: two virtual keys posted together (0 = none); STEAL_FOREGROUND: how
    // long ago the overlay counts as shown, in ms; EXPECT_CAPTURE: 1 when the overlay holds the mouse.
    int x, y;
};

Step move(int x, int y) { return {MOVE, AT_CLIENT, x, y}; }
Step down(int x, int y) { return {DOWN, AT_CLIENT, x, y}; }
Step up(int x, int y) { return {UP, AT_CLIENT, x, y}; }
Step down_on(int at) { return {DOWN, at, 0, 0}; }
Step up_on(int at, int dx = 0, int dy = 0) { return {UP, at, dx, dy}; }
Step right_click() { return {RIGHT_UP, AT_CLIENT, 0, 0}; }
Step key(int vk, int then = 0) { return {KEYS, AT_CLIENT, vk, then}; }
Step alt_f4() { return {ALT_F4, AT_CLIENT, 0, 0}; }
Step steal_after(int ms) { return {STEAL_FOREGROUND, AT_CLIENT, ms, 0}; }
Step await_foreground() { return {AWAIT_FOREGROUND, AT_CLIENT, 0, 0}; }
Step mouse_held(bool held) { return {EXPECT_CAPTURE, AT_CLIENT, held ? 1 : 0, 0}; }

// What the timer callback works from and leaves behind; the callback has no context argument.
struct Driver {
    const std::vector<Step>* script;
    size_t next;
    int ticks;
    HWND overlay;
    HWND thief;
    bool held;  // left button down, for the wParam of moves
    bool needed_rescue;
    std::vector<std::string> downs;  // the "down at" log lines the posted presses must produce
    std::vector<std::string> wrong;  // what EXPECT_CAPTURE steps found amiss
};
Driver g_driver;

POINT client_point(const Step& s)
{
    if (s.at == AT_CLIENT) return {s.x, s.y};
    const ToolbarLayout& t = g_overlay.toolbar;
    RECT r = s.at == AT_GAP ? RECT{t.buttons[BTN_RECORD].right, t.buttons[BTN_RECORD].top, t.buttons[BTN_CLOSE].left,
                                   t.buttons[BTN_CLOSE].bottom}
                            : t.buttons[s.at];
    OffsetRect(&r, -g_overlay.desktop.left, -g_overlay.desktop.top);
    return {(r.left + r.right) / 2 + s.x, (r.top + r.bottom) / 2 + s.y};
}

void post_mouse(UINT msg, POINT p)
{
    // The real cursor goes there too, so any mouse move the system adds lands on the same point.
    SetCursorPos(p.x + g_overlay.desktop.left, p.y + g_overlay.desktop.top);
    WPARAM buttons = g_driver.held ? MK_LBUTTON : 0;
    PostMessageW(g_driver.overlay, msg, buttons, MAKELPARAM(p.x, p.y));
}

// Runs inside overlay_run's loop. Waits for the overlay to be shown and in front, then does one
// step per tick; a step that waits for a condition stays current until it holds.
void CALLBACK driver_tick(HWND, UINT, UINT_PTR, DWORD)
{
    Driver& d = g_driver;
    d.ticks++;
    HWND shown = FindWindowW(L"Vistrel.Overlay", nullptr);
    if (d.ticks >= SAFETY_TICKS && shown) {
        d.needed_rescue = true;
        if (d.ticks == SAFETY_TICKS) PostMessageW(shown, WM_KEYDOWN, VK_ESCAPE, 1);
        if (d.ticks == LAST_RESORT_TICKS) PostMessageW(shown, WM_CLOSE, 0, 0);
        return;
    }
    if (!d.overlay) {
        if (!shown || !IsWindowVisible(shown) || GetForegroundWindow() != shown) return;
        d.overlay = shown;  // and the first step at once
    }
    if (!d.script || d.next >= d.script->size()) return;
    const Step& s = (*d.script)[d.next];
    switch (s.op) {
    case AWAIT_FOREGROUND:
        if (GetForegroundWindow() != d.overlay) return;
        break;
    case STEAL_FOREGROUND:
        // The overlay's clock is set back so that the theft happens that long after it was
        // shown, however long this machine took to get the overlay's loop going.
        g_overlay.shownAt = GetTickCount64() - (ULONGLONG)s.x;
        SetForegroundWindow(d.thief);
        break;
    case EXPECT_CAPTURE:
        if ((GetCapture() == d.overlay) != (s.x != 0))
            d.wrong.push_back("step " + std::to_string(d.next) + (s.x ? ": mouse not held" : ": mouse still held"));
        break;
    case KEYS:
        PostMessageW(d.overlay, WM_KEYDOWN, (WPARAM)s.x, 1);
        if (s.y) PostMessageW(d.overlay, WM_KEYDOWN, (WPARAM)s.y, 1);
        break;
    case ALT_F4: PostMessageW(d.overlay, WM_SYSKEYDOWN, VK_F4, 1 | (KF_ALTDOWN << 16)); break;
    case RIGHT_UP: post_mouse(WM_RBUTTONUP, g_overlay.cursor); break;
    case MOVE: post_mouse(WM_MOUSEMOVE, client_point(s)); break;
    case DOWN: {
        POINT p = client_point(s);
        d.held = true;
        post_mouse(WM_LBUTTONDOWN, p);
        char line[64];
        snprintf(line, sizeof line, "overlay: down at %ld,%ld mode=", (long)p.x, (long)p.y);
        d.downs.push_back(line);
        break;
    }
    case UP:
        d.held = false;
        post_mouse(WM_LBUTTONUP, client_point(s));
        break;
    }
    d.next++;
}

std::wstring log_path() { return test_data_dir() + L"\\Vistrel.log"; }

// How the focus watch names the thief in the log: its class and this program's file name.
std::string thief_text()
{
    char path[MAX_PATH] = "";
    GetModuleFileNameA(nullptr, path, MAX_PATH);
    const char* name = strrchr(path, '\\') ? strrchr(path, '\\') + 1 : path;
    return std::string("to Vistrel.OverlayTest.Thief in ") + name + " after";
}

int count_of(const std::string& text, const std::string& part)
{
    int n = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) n++;
    return n;
}

class Overlay : public ::testing::Test {
protected:
    static SnipImage picture;
    static RECT desktop;
    static HWND thief;

    static void SetUpTestSuite()
    {
        int x = GetSystemMetrics(SM_XVIRTUALSCREEN), y = GetSystemMetrics(SM_YVIRTUALSCREEN);
        desktop = {x, y, x + GetSystemMetrics(SM_CXVIRTUALSCREEN), y + GetSystemMetrics(SM_CYVIRTUALSCREEN)};
        ASSERT_TRUE(snip_image_alloc_8bit(&picture, (uint32_t)(desktop.right - desktop.left),
                                          (uint32_t)(desktop.bottom - desktop.top)));
        for (uint32_t row = 0; row < picture.height; row++)
            for (uint32_t col = 0; col < picture.width; col++) {
                uint8_t* px = picture.pixels + (size_t)row * picture.stride + (size_t)col * 4;
                px[0] = (uint8_t)col;
                px[1] = (uint8_t)row;
                px[2] = (uint8_t)(col + row);
                px[3] = 255;
            }
        // Another window of this program that can take the foreground from the overlay; it
        // sits below the topmost overlay, as a window raised by another program would.
        WNDCLASSW wc = {};
        wc.lpfnWndProc = DefWindowProcW;
        wc.hInstance = GetModuleHandleW(nullptr);
        wc.lpszClassName = THIEF_CLASS;
        RegisterClassW(&wc);
        thief = CreateWindowExW(0, THIEF_CLASS, L"", WS_POPUP, desktop.left + 40, desktop.top + 300, 60, 60, nullptr,
                                nullptr, wc.hInstance, nullptr);
        ASSERT_NE(thief, nullptr);
        ShowWindow(thief, SW_SHOWNOACTIVATE);
        log_set_enabled(1);
    }

    static void TearDownTestSuite()
    {
        log_set_enabled(0);
        DeleteFileW(log_path().c_str());
        DestroyWindow(thief);
        thief = nullptr;
        snip_image_free(&picture);
    }

    // One overlay run driven by the script, over `on` (the real virtual screen unless given);
    // the log holds only this run's lines afterwards.
    int run(const std::vector<Step>& script, int initial_mode, OverlayResult* result, std::string* log,
            const RECT* on = nullptr, SnipImage* shown = nullptr)
    {
        DeleteFileW(log_path().c_str());
        if (!on) on = &desktop;
        SetCursorPos(on->left + PARKED_CURSOR.x, on->top + PARKED_CURSOR.y);
        g_driver = Driver();
        g_driver.script = &script;
        g_driver.thief = thief;
        // Ticking until the run returns, past the script's end: the rescue steps need it.
        UINT_PTR timer = SetTimer(nullptr, 0, TICK_MS, driver_tick);
        EXPECT_NE(timer, 0u);
        int ran = overlay_run(shown ? shown : &picture, on, initial_mode, result);
        KillTimer(nullptr, timer);
        // Nothing of this run may reach the next one.
        MSG msg;
        while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&msg);
        EXPECT_FALSE(g_driver.needed_rescue) << "the script did not end the overlay";
        EXPECT_EQ(g_driver.next, script.size()) << "steps left undone";
        for (const std::string& wrong : g_driver.wrong) ADD_FAILURE() << wrong;
        *log = test_read_file(log_path());
        for (const std::string& line : g_driver.downs) EXPECT_NE(log->find(line), std::string::npos) << line;
        return ran;
    }
};

SnipImage Overlay::picture;
RECT Overlay::desktop;
HWND Overlay::thief;

const RECT WHOLE = {-1, -1, -1, -1};  // stands for the whole picture
const RECT DRAGGED = {10, 10, 110, 60};

struct Case {
    const char* name;
    int initial_mode;
    std::vector<Step> script;
    int taken, record, mode;
    RECT rect;  // checked when taken
    std::vector<POINT> poly;
    const char* reason;  // of the one finish line; "a|b" accepts either
    int logged_points;   // the finish line's poly count
    std::vector<std::string> logged, never_logged;
};

void check(const Case& c, const OverlayResult& r, const std::string& log, const SnipImage& picture)
{
    EXPECT_EQ(r.taken, c.taken);
    EXPECT_EQ(r.record, c.record);
    EXPECT_EQ(r.mode, c.mode);
    if (c.taken) {
        const RECT whole = {0, 0, (LONG)picture.width, (LONG)picture.height};
        RECT want = EqualRect(&c.rect, &WHOLE) ? whole : c.rect;
        EXPECT_TRUE(EqualRect(&r.rect, &want))
            << r.rect.left << "," << r.rect.top << "," << r.rect.right << "," << r.rect.bottom;
    }
    EXPECT_EQ(r.polyCount, (int32_t)c.poly.size());
    EXPECT_EQ(r.poly != nullptr, !c.poly.empty());
    for (size_t i = 0; i < c.poly.size() && i < (size_t)r.polyCount && r.poly; i++) {
        EXPECT_EQ(r.poly[i].x, c.poly[i].x) << i;
        EXPECT_EQ(r.poly[i].y, c.poly[i].y) << i;
    }

    // A later finish (a second Escape, a focus loss while closing) adds no line.
    EXPECT_EQ(count_of(log, "overlay: finish "), 1) << log;
    EXPECT_EQ(count_of(log, "overlay: shown in "), 1) << log;
    std::string reasons = c.reason;
    bool found = false;
    for (size_t start = 0; start <= reasons.size();) {
        size_t bar = reasons.find('|', start);
        if (bar == std::string::npos) bar = reasons.size();
        char line[160];
        snprintf(line, sizeof line, "overlay: finish taken=%d (%s) mode=%d poly=%d\r\n", c.taken,
                 reasons.substr(start, bar - start).c_str(), c.mode, c.logged_points);
        found = found || log.find(line) != std::string::npos;
        start = bar + 1;
    }
    EXPECT_TRUE(found) << log;
    for (const std::string& part : c.logged) EXPECT_NE(log.find(part), std::string::npos) << part << "\n" << log;
    for (const std::string& part : c.never_logged) EXPECT_EQ(log.find(part), std::string::npos) << part << "\n" << log;
}

// Each case is a whole overlay run. Steps that must leave the overlay up come first in a run;
// its last step ends it, so a wrongly accepted or ignored step shows in the final reason.
TEST_F(Overlay, ScriptedUserEndsWithTheExpectedResult)
{
    const std::vector<Case> cases = {
        {"escape twice", 0, {key(VK_ESCAPE, VK_ESCAPE)}, 0, 0, 0, {}, {}, "escape", 0, {}, {}},
        // Closing the window from outside is a cancel like any other, with its finish line.
        {"Alt+F4 while dragging", 0, {down(10, 10), move(60, 30), alt_f4()}, 0, 0, 0, {}, {}, "window closed", 0, {},
         {}},
        // A drag 1 pixel wide, one 1 pixel high, a drag abandoned with the right button and a
        // press on the bar between two buttons (released far off, where a drag would count)
        // all leave the overlay up.
        {"rejected drags, then right click", 0,
         {down(10, 10), move(11, 60), up(11, 60), down(10, 10), up(110, 11), down(10, 10), move(110, 60),
          right_click(), up(110, 60), down_on(AT_GAP), up_on(AT_GAP, 60, 100), right_click()},
         0, 0, 0, {}, {}, "right click", 0,
         {"overlay: up at 11,60 dragging=1", "overlay: up at 110,11 dragging=1", "overlay: up at 110,60 dragging=0"},
         {}},
        {"drag", 0, {down(10, 10), mouse_held(true), move(60, 30), move(110, 60), up(110, 60)}, 1, 0, 0, DRAGGED,
         {}, "rectangle released", 0, {}, {}},
        // The toolbar is hit before the mode acts on a press; key 1 in rectangle mode leaves the
        // drag alone.
        {"rectangle button in full-screen mode, drag from bottom-right", 3,
         {down_on(BTN_RECTANGLE), up_on(BTN_RECTANGLE), down(110, 60), key('1'), move(10, 10), up(10, 10)}, 1, 0, 0,
         DRAGGED, {}, "rectangle released", 0, {}, {}},
        // Released outside the picture: clamped to 2 x 2, still enough.
        {"2x2 after clamping", 0, {down(2, 2), up(-5, -5)}, 1, 0, 0, {0, 0, 2, 2}, {}, "rectangle released", 0, {},
         {}},
        // Key 2 drops the drag in progress and lets go of the mouse; an outline of 2 points is
        // discarded; the next one, drawn with moves closer than 3 pixels in between, is taken.
        {"freeform", 0,
         {down(10, 10), mouse_held(true), key('2'), mouse_held(false), up(110, 60), down(300, 300), move(302, 302), move(306, 300), up(306, 300),
          down(200, 200), move(201, 201), move(203, 200), move(204, 202), move(203, 206), move(200, 209),
          up(200, 209)},
         1, 0, 1, {200, 200, 204, 210}, {{200, 200}, {203, 200}, {203, 206}, {200, 209}}, "freeform released", 4,
         {"overlay: up at 110,60 dragging=0", "overlay: up at 306,300 dragging=1"}, {}},
        {"click in full-screen mode", 3, {down(500, 500)}, 1, 0, 3, WHOLE, {}, "fullscreen click", 0, {}, {}},
        {"record, then drag", 0, {down_on(BTN_RECORD), up_on(BTN_RECORD), down(10, 10), move(110, 60), up(110, 60)}, 1,
         1, 0, DRAGGED, {}, "rectangle released", 0, {}, {}},
        // The whole desktop is recorded; the Escape right behind key 4 comes too late.
        {"record, then key 4", 0, {down_on(BTN_RECORD), up_on(BTN_RECORD), key('4', VK_ESCAPE)}, 1, 1, 3, WHOLE, {},
         "key 4", 0, {}, {}},
        {"record, key 1 disarms, full-screen button", 0,
         {down_on(BTN_RECORD), up_on(BTN_RECORD), key('1'), down_on(BTN_FULLSCREEN)}, 1, 0, 3, WHOLE, {},
         "toolbar fullscreen", 0, {}, {}},
        {"close button", 0, {down_on(BTN_CLOSE)}, 0, 0, 0, {}, {}, "toolbar close", 0, {}, {}},
        // The thief window lies under the overlay at (40, 300) to (100, 360); the overlay above
        // everything must not pick itself.
        {"window mode click", 2, {move(70, 330), down(70, 330)}, 1, 0, 2, {40, 300, 100, 360}, {}, "window picked", 0,
         {}, {}},
        {"window button, then a click", 0, {down_on(BTN_WINDOW), up_on(BTN_WINDOW), move(60, 310), down(60, 310)}, 1,
         0, 2, {40, 300, 100, 360}, {}, "window picked", 0, {}, {}},
        // Another window taking the foreground soon after the overlay appeared is pushed back
        // and the overlay goes on; later it ends the overlay.
        {"foreground taken right after showing", 0, {steal_after(0), await_foreground(), key(VK_ESCAPE)}, 0, 0, 0, {},
         {}, "escape", 0, {thief_text(), " - taking it back (1)"}, {}},
        {"foreground taken later", 0, {steal_after(1000)}, 0, 0, 0, {}, {}, "lost activation|lost foreground", 0,
         {thief_text()}, {"taking it back"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        OverlayResult r;
        std::string log;
        ASSERT_EQ(run(c.script, c.initial_mode, &r, &log), 1);
        check(c, r, log, picture);
        heap_free(r.poly);
    }
}

// A desktop that starts left of and above the primary monitor, as one with a monitor there
// does: the overlay window starts off the screen's left and top edges, and its client
// coordinates, the toolbar's screen coordinates and the picked window's rectangle all differ.
// The screen points used here lie where the shifted window really covers the screen.
TEST_F(Overlay, DesktopOffTheOrigin)
{
    const RECT shifted = {desktop.left - 641, desktop.top - 357, desktop.right - 641, desktop.bottom - 357};
    // The thief lies at (40, 300) to (100, 360) on the screen.
    const RECT thief_client = {40 + 641, 300 + 357, 100 + 641, 360 + 357};
    const std::vector<Case> cases = {
        {"record button, then a drag", 0,
         {down_on(BTN_RECORD), up_on(BTN_RECORD), down(701, 397), move(750, 420), up(801, 447)}, 1, 1, 0,
         {701, 397, 801, 447}, {}, "rectangle released", 0, {}, {}},
        {"window button, then a click", 0,
         {down_on(BTN_WINDOW), up_on(BTN_WINDOW), move(711, 687), down(711, 687)}, 1, 0, 2, thief_client, {},
         "window picked", 0, {}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        OverlayResult r;
        std::string log;
        ASSERT_EQ(run(c.script, c.initial_mode, &r, &log, &shifted), 1);
        check(c, r, log, picture);
    }
}

// A picture wider or taller than the largest texture cannot be shown: nothing starts, no window
// is left behind, the result says nothing was taken and the log says why.
TEST_F(Overlay, OversizedPictureStartsNothing)
{
    const uint32_t too_big = D3D11_REQ_TEXTURE2D_U_OR_V_DIMENSION + 1;
    const struct {
        uint32_t width, height;
    } sizes[] = {{too_big, 2}, {2, too_big}};
    for (const auto& size : sizes) {
        SnipImage huge = {};
        ASSERT_TRUE(snip_image_alloc_8bit(&huge, size.width, size.height));
        RECT on = {0, 0, (LONG)size.width, (LONG)size.height};
        OverlayResult r;
        memset(&r, 0x5A, sizeof r);
        DeleteFileW(log_path().c_str());
        EXPECT_EQ(overlay_run(&huge, &on, 0, &r), 0);
        EXPECT_EQ(r.taken, 0);
        EXPECT_EQ(r.poly, nullptr);
        EXPECT_EQ(FindWindowW(L"Vistrel.Overlay", nullptr), nullptr);
        char why[128];
        snprintf(why, sizeof why, "overlay: the desktop picture %ux%u is larger than the largest texture (%u)\r\n",
                 size.width, size.height, (unsigned)D3D11_REQ_TEXTURE2D_U_OR_V_DIMENSION);
        std::string log = test_read_file(log_path());
        EXPECT_NE(log.find(why), std::string::npos) << log;
        EXPECT_NE(log.find("overlay: D3D init failed"), std::string::npos) << log;
        EXPECT_EQ(log.find("overlay: shown in"), std::string::npos) << log;
        snip_image_free(&huge);
    }
}

// The outline array grown in one run is the one the next run draws into; the result's outline
// is a copy the receiver owns, and a cancelled outline is not handed out at all.
TEST_F(Overlay, PointBufferIsKeptBetweenRuns)
{
    const Case drawn = {"freeform button", 0,
                        {down_on(BTN_FREEFORM), up_on(BTN_FREEFORM), down(400, 400), move(410, 400), move(410, 410),
                         up(410, 410)},
                        1, 0, 1, {400, 400, 411, 411}, {{400, 400}, {410, 400}, {410, 410}}, "freeform released", 3,
                        {}, {}};
    const Case cancelled = {"escape while drawing", 1, {down(200, 200), move(203, 200), move(206, 206), key(VK_ESCAPE)},
                            0, 0, 1, {}, {}, "escape", 3, {}, {}};
    OverlayResult r;
    std::string log;
    ASSERT_EQ(run(drawn.script, drawn.initial_mode, &r, &log), 1);
    check(drawn, r, log, picture);
    EXPECT_NE(r.poly, g_overlay.points);
    heap_free(r.poly);
    POINT* points = g_overlay.points;
    int32_t capacity = g_overlay.pointCapacity;
    ASSERT_NE(points, nullptr);

    ASSERT_EQ(run(cancelled.script, cancelled.initial_mode, &r, &log), 1);
    check(cancelled, r, log, picture);
    EXPECT_EQ(g_overlay.points, points);
    EXPECT_EQ(g_overlay.pointCapacity, capacity);
    EXPECT_EQ(points[2].x, 206);
    EXPECT_EQ(points[2].y, 206);
}

// Without a picture with pixels, a desktop rectangle and a result, nothing starts and the
// result keeps whatever it held.
TEST_F(Overlay, MissingArgumentsStartNothing)
{
    SnipImage empty = {};
    empty.width = picture.width;
    empty.height = picture.height;
    struct Args {
        SnipImage* picture;
        const RECT* desktop;
        bool result;
    } args[] = {
        {nullptr, &desktop, true},
        {&empty, &desktop, true},
        {&picture, nullptr, true},
        {&picture, &desktop, false},
    };
    for (const Args& a : args) {
        OverlayResult r, before;
        memset(&r, 0x5A, sizeof r);
        before = r;
        EXPECT_EQ(overlay_run(a.picture, a.desktop, 0, a.result ? &r : nullptr), 0);
        EXPECT_EQ(memcmp(&r, &before, sizeof r), 0);
        EXPECT_EQ(FindWindowW(L"Vistrel.Overlay", nullptr), nullptr);
    }
}

// The device and pipeline made ahead on their own thread, delivered to `window` as the host
// window receives them; false when nothing came.
bool warm_made(HWND window)
{
    ULONGLONG give_up = GetTickCount64() + 30000;
    while (GetTickCount64() < give_up) {
        MSG msg;
        if (PeekMessageW(&msg, window, WM_APP + 7, WM_APP + 7, PM_REMOVE)) {
            if (!handoff_take((void*)msg.lParam)) return false;
            overlay_warm_adopt(msg.wParam, (void*)msg.lParam);
            return true;
        }
        MsgWaitForMultipleObjects(0, nullptr, FALSE, 50, QS_POSTMESSAGE);
    }
    return false;
}

HRESULT WINAPI device_removed(ID3D11Device*) { return DXGI_ERROR_DEVICE_REMOVED; }

// Overlays on the kept device: F12 writes the frame on screen, which must show the picture of
// this run, dimmed, at this run's size, whatever the kept objects drew before.
class OverlayWarm : public Overlay {
protected:
    void SetUp() override
    {
        saved = g_settings;
        dir = test_scratch_dir(L"overlay_warm");
        wcscpy(g_settings.SaveFolder, dir.c_str());
        g_settings.DebugLog = 1;
        window = CreateWindowExW(0, L"STATIC", L"warm", 0, 0, 0, 1, 1, HWND_MESSAGE, nullptr, nullptr, nullptr);
        ASSERT_NE(window, nullptr);
        overlay_warm_release(10000);  // whatever earlier tests' runs kept
    }
    void TearDown() override
    {
        overlay_warm_set_removed_query(nullptr);
        overlay_warm_release(10000);
        DestroyWindow(window);
        test_remove_tree(dir);
        g_settings = saved;
    }

    // One overlay over `shown` on `on`, dumped with F12 and left with Escape; its log.
    std::string show_and_dump(SnipImage* shown, const RECT* on)
    {
        OverlayResult r;
        std::string log;
        EXPECT_EQ(run({await_foreground(), key(VK_F12), key(VK_ESCAPE)}, 0, &r, &log, on, shown), 1);
        EXPECT_EQ(r.taken, 0);
        return log;
    }

    // The dump holds `shown` dimmed, at its size (the toolbar's corner left aside).
    void expect_dump_of(const SnipImage& shown)
    {
        TestDecoded d = test_decode(test_read_file(dir + L"\\overlay-debug.png"), GUID_WICPixelFormat32bppBGRA, 4);
        ASSERT_EQ(d.hr, S_OK);
        ASSERT_EQ(d.width, shown.width);
        ASSERT_EQ(d.height, shown.height);
        float dim = overlay_dim_factor(g_settings.DimPercent, 0);
        int wrong = 0;
        for (uint32_t y = shown.height / 2; y < shown.height && wrong < 5; y += 7)
            for (uint32_t x = 0; x < shown.width && wrong < 5; x += 13)
                for (int c = 0; c < 3; c++) {
                    int want = (int)(shown.pixels[(size_t)y * shown.stride + x * 4 + c] * dim + 0.5f);
                    int got = d.pixels[((size_t)y * d.width + x) * 4 + c];
                    if (abs(got - want) > 1 && wrong++ < 5)
                        ADD_FAILURE() << "pixel " << x << "," << y << " channel " << c << ": " << got << ", expected " << want;
                }
        DeleteFileW((dir + L"\\overlay-debug.png").c_str());
    }

    Settings saved;
    std::wstring dir;
    HWND window = nullptr;
};

// Made ahead, the first overlay already runs warm. After a display change the kept objects are
// made again, and the next overlay shows a new picture at the new size; a run in progress
// finishes on what it holds first. After ten minutes away the device goes, and it is made again
// once the user is back.
TEST_F(OverlayWarm, KeptObjectsFollowTheDisplays)
{
    overlay_warm_start(window, WM_APP + 7);
    ASSERT_TRUE(warm_made(window));
    std::string log = show_and_dump(&picture, &desktop);
    EXPECT_NE(log.find("from the trigger, warm"), std::string::npos) << log;
    ASSERT_NO_FATAL_FAILURE(expect_dump_of(picture));

    // The displays change: a smaller desktop, off the origin, with other content.
    RECT smaller = {desktop.left + 100, desktop.top + 50, desktop.left + 100 + 700, desktop.top + 50 + 500};
    SnipImage other = {};
    ASSERT_TRUE(snip_image_alloc_8bit(&other, 700, 500));
    for (uint32_t y = 0; y < 500; y++)
        for (uint32_t x = 0; x < 700; x++) {
            uint8_t* px = other.pixels + (size_t)y * other.stride + (size_t)x * 4;
            px[0] = (uint8_t)(255 - x);
            px[1] = (uint8_t)(y * 3);
            px[2] = (uint8_t)(x ^ y);
            px[3] = 255;
        }
    DeleteFileW(log_path().c_str());
    overlay_warm_invalidate(L"display change");
    ASSERT_TRUE(warm_made(window));
    log = show_and_dump(&other, &smaller);
    EXPECT_NE(log.find("from the trigger, warm"), std::string::npos) << log;
    ASSERT_NO_FATAL_FAILURE(expect_dump_of(other));

    // Away and back: the next overlay makes its own device when none is kept yet, warm again
    // once the new one has come.
    DeleteFileW(log_path().c_str());
    overlay_warm_idle_check(10 * 60 * 1000);
    log = test_read_file(log_path());  // a run starts a log of its own
    EXPECT_NE(log.find("nobody at the computer for 600 s, the kept device released"), std::string::npos) << log;
    log = show_and_dump(&picture, &desktop);
    EXPECT_NE(log.find("from the trigger, cold"), std::string::npos) << log;
    overlay_warm_idle_check(10 * 60 * 1000);  // the cold run's device was kept: away again
    overlay_warm_idle_check(1000);
    ASSERT_TRUE(warm_made(window));
    log = test_read_file(log_path());
    EXPECT_NE(log.find("someone is back, making the device again"), std::string::npos) << log;
    log = show_and_dump(&picture, &desktop);
    EXPECT_NE(log.find("from the trigger, warm"), std::string::npos) << log;
    ASSERT_NO_FATAL_FAILURE(expect_dump_of(picture));
    snip_image_free(&other);
}

// A kept device that was lost meanwhile is not used: that overlay makes its own and shows the
// picture, and keeps the new device for the next one.
TEST_F(OverlayWarm, LostDeviceIsMadeAgain)
{
    overlay_warm_start(window, WM_APP + 7);
    ASSERT_TRUE(warm_made(window));
    overlay_warm_set_removed_query(device_removed);
    std::string log = show_and_dump(&picture, &desktop);
    overlay_warm_set_removed_query(nullptr);
    EXPECT_NE(log.find("overlay: kept device lost hr=0x887A0005, this overlay makes a new one"), std::string::npos)
        << log;
    EXPECT_NE(log.find("from the trigger, cold"), std::string::npos) << log;
    ASSERT_NO_FATAL_FAILURE(expect_dump_of(picture));
    log = show_and_dump(&picture, &desktop);
    EXPECT_NE(log.find("from the trigger, warm"), std::string::npos) << log;
    ASSERT_NO_FATAL_FAILURE(expect_dump_of(picture));
}

} // namespace
