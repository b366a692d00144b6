// Window picking over real top-level windows made by the test. They are topmost, so nothing
// else on the test display lies above them, and are arranged afresh for each case.
#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <gtest/gtest.h>

#include <vector>

#include "overlay/overlay.h"

namespace {

const wchar_t PICK_CLASS[] = L"Vistrel.PickTest";
// WINDOWS caps how many entries a case may list, since arrange indexes the pool without a check.
// The cases use at most two, which leaves the last window hidden throughout.
enum { WINDOWS = 3, NONE = -1 };

struct Placed {
    RECT rect;         // screen coordinates
    bool clickThrough;
    bool hidden;
};

struct Case {
    const char* name;
    std::vector<Placed> windows;  // bottom of the Z order first
    bool overlayOnTop;            // a stand-in overlay over everything, which is excluded
    RECT desktop;                 // picture = desktop size
    // In screen coordinates: -1000 in the left-monitor case is a real position on that monitor,
    // not an offset into the picture.
    POINT point;
    int expected;                 // index into windows, or NONE
    // The window's rectangle cut to the desktop, then shifted by the desktop's top-left corner;
    // all zeros when nothing is picked.
    RECT pickedRect;              // picture coordinates
};

const RECT SCREEN = {0, 0, 1920, 1080};
const RECT APP = {100, 100, 400, 300};

class WindowPickTest : public ::testing::Test {
protected:
    static HWND windows[WINDOWS];
    static HWND overlay;
    OverlayState saved;

    static HWND make_window()
    {
        // Created without WS_VISIBLE, so it stays hidden until place shows it. A bare popup has no
        // caption to force a minimum width, which the 7-pixel cases depend on.
        return CreateWindowExW(WS_EX_TOPMOST | WS_EX_TOOLWINDOW, PICK_CLASS, L"", WS_POPUP, 0, 0, 10, 10, nullptr,
                               nullptr, GetModuleHandleW(nullptr), nullptr);
    }

    static void SetUpTestSuite()
    {
        WNDCLASSW wc = {};
        wc.lpfnWndProc = DefWindowProcW;
        wc.hInstance = GetModuleHandleW(nullptr);
        wc.lpszClassName = PICK_CLASS;
        RegisterClassW(&wc);
        for (HWND& w : windows) w = make_window();
        overlay = make_window();
    }

    static void TearDownTestSuite()
    {
        // Windows go first, because a class cannot be unregistered while windows of it exist.
        for (HWND& w : windows) DestroyWindow(w);
        DestroyWindow(overlay);
        UnregisterClassW(PICK_CLASS, GetModuleHandleW(nullptr));
    }

    void SetUp() override { saved = g_overlay; }
    void TearDown() override { g_overlay = saved; }

    static void place(HWND w, const RECT& r)
    {
        // HWND_TOPMOST also raises the window above the other topmost ones, so the order of the
        // calls becomes the Z order. The size is derived from the edges: APP gives 300 x 200.
        SetWindowPos(w, HWND_TOPMOST, r.left, r.top, r.right - r.left, r.bottom - r.top,
                     SWP_NOACTIVATE | SWP_SHOWWINDOW);
    }

    static void arrange(const Case& c)
    {
        // Hides what the previous case left, as a case may use fewer windows than the one before.
        for (HWND w : windows) ShowWindow(w, SW_HIDE);
        ShowWindow(overlay, SW_HIDE);
        for (size_t i = 0; i < c.windows.size(); i++) {
            const Placed& p = c.windows[i];
            // Writes the whole extended style, so a click-through flag from an earlier case does
            // not linger.
            SetWindowLongPtrW(windows[i], GWL_EXSTYLE,
                              WS_EX_TOPMOST | WS_EX_TOOLWINDOW | (p.clickThrough ? WS_EX_TRANSPARENT : 0));
            place(windows[i], p.rect);
            // Hidden only after being placed, so its rectangle still covers the point and
            // visibility alone rules it out.
            if (p.hidden) ShowWindow(windows[i], SW_HIDE);
        }
        if (c.overlayOnTop) place(overlay, c.desktop);
    }
};

HWND WindowPickTest::windows[WINDOWS];
HWND WindowPickTest::overlay;

TEST_F(WindowPickTest, TakesTheFirstEligibleWindowFromTheTop)
{
    // Two monitors side by side, 3840 x 1080 with the origin at x = -1920. The maximised window is
    // cut to -1920..8 across, which becomes 0..1928 in the picture.
    const RECT left_monitor = {-1920, 0, 1920, 1080};
    const Case cases[] = {
        {"the top window under the point", {{APP, false, false}, {{200, 150, 300, 250}, false, false}}, false, SCREEN,
         {250, 200}, 1, {200, 150, 300, 250}},
        {"beside the top window, the one below", {{APP, false, false}, {{200, 150, 300, 250}, false, false}}, false,
         SCREEN, {120, 120}, 0, APP},
        {"right edge belongs outside", {{APP, false, false}, {{200, 150, 300, 250}, false, false}}, false, SCREEN,
         {300, 200}, 0, APP},
        {"bottom edge belongs outside", {{APP, false, false}, {{200, 150, 300, 250}, false, false}}, false, SCREEN,
         {250, 250}, 0, APP},
        {"click-through window skipped", {{APP, false, false}, {{150, 150, 350, 250}, true, false}}, false, SCREEN,
         {200, 200}, 0, APP},
        {"hidden window skipped", {{APP, false, false}, {{150, 150, 350, 250}, false, true}}, false, SCREEN,
         {200, 200}, 0, APP},
        {"7 pixels high never picked", {{APP, false, false}, {{100, 200, 400, 207}, false, false}}, false, SCREEN,
         {250, 203}, 0, APP},
        {"7 pixels wide never picked", {{APP, false, false}, {{200, 100, 207, 300}, false, false}}, false, SCREEN,
         {203, 250}, 0, APP},
        {"8 x 8 is picked", {{APP, false, false}, {{200, 200, 208, 208}, false, false}}, false, SCREEN, {203, 203}, 1,
         {200, 200, 208, 208}},
        {"the overlay never picks itself", {{APP, false, false}}, true, SCREEN, {200, 200}, 0, APP},
        {"nothing there", {{APP, false, false}}, false, SCREEN, {-5000, -5000}, NONE, {0, 0, 0, 0}},
        // Maximised on a monitor left of the primary one: its borders hang over every edge.
        {"maximised left of the primary, clamped", {{{-1928, -8, 8, 1088}, false, false}}, false, left_monitor,
         {-1000, 500}, 0, {0, 0, 1928, 1080}},
        {"hanging over the right edge of the picture", {{{1800, 1000, 2100, 1200}, false, false}}, false, SCREEN,
         {1850, 1050}, 0, {1800, 1000, 1920, 1080}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        arrange(c);
        SnipImage picture = {};
        picture.width = (uint32_t)(c.desktop.right - c.desktop.left);
        picture.height = (uint32_t)(c.desktop.bottom - c.desktop.top);
        // Points at a local of this loop pass, so g_overlay must not be used with it after the
        // pass ends.
        g_overlay.picture = &picture;
        g_overlay.desktop = c.desktop;
        g_overlay.hwnd = overlay;
        // No case expects this window or the rectangle below, so a pick that leaves either
        // untouched fails, including when nothing is found.
        g_overlay.pickedWindow = windows[WINDOWS - 1];  // stale from an earlier move
        g_overlay.pickedRect = {1, 2, 3, 4};

        pick_window_at(c.point);

        // NONE is tested first because it is -1 and must not index the pool.
        EXPECT_EQ(g_overlay.pickedWindow, c.expected == NONE ? nullptr : windows[c.expected]);
        const RECT& r = g_overlay.pickedRect;
        EXPECT_TRUE(EqualRect(&r, &c.pickedRect)) << r.left << "," << r.top << "," << r.right << "," << r.bottom;
    }
}

} // namespace
