// Theming on Wine's real windows. Wine has no dark-mode ordinals, so the tests hand the theme
// recording stand-ins for them (theme_use_system), which is all dark mode needs to be in force;
// the painting itself is read back from the test window's client area.
#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <commctrl.h>
#include <gtest/gtest.h>

#include <stdio.h>

#include <string>
#include <vector>

#include "base/dpi.h"
#include "settings/theme.h"
#include "tests/support/screen_input.h"

namespace {

// ---- stand-ins for the system's entry points: each call is written down ----

std::string g_calls;
HRESULT g_title_result;  // what the attribute-20 call answers

void note(const char* text)
{
    if (!g_calls.empty()) g_calls += " ";
    g_calls += text;
}

bool WINAPI fake_133(HWND, bool dark)
{
    note(dark ? "133:1" : "133:0");
    return true;
}
int WINAPI fake_135_new(int mode)
{
    note(mode == 2 ? "135:2" : mode == 3 ? "135:3" : "135:?");
    return 0;
}
bool WINAPI fake_135_old(bool dark)
{
    note(dark ? "135old:1" : "135old:0");
    return true;
}
void WINAPI fake_104(void) { note("104"); }
void WINAPI fake_136(void) { note("136"); }
bool WINAPI fake_106(HWND)
{
    note("106");
    return false;
}
HRESULT WINAPI fake_dwm(HWND, DWORD attribute, LPCVOID value, DWORD size)
{
    char text[32];
    snprintf(text, sizeof text, "dwm%lu:%d", (unsigned long)attribute, size == 4 ? *(const BOOL*)value : -1);
    note(text);
    return attribute == 20 ? g_title_result : S_OK;
}

ThemeSystem full_system(void)
{
    return {18362, fake_133, fake_135_new, nullptr, fake_104, fake_136, fake_106, fake_dwm};
}

// Fresh theme state with the real detection first (it finds the visual-style setter), then
// the stand-ins in place of the ordinals Wine lacks.
int use_system(const ThemeSystem& system)
{
    theme_release();
    theme_init();
    g_title_result = S_OK;
    int available = theme_use_system(&system);
    g_calls.clear();
    return available;
}

// ---- a small window with one control of each kind ----

enum { ID_BUTTON = 10, ID_DISABLED, ID_CHECKED, ID_UNCHECKED, ID_MIXED, ID_EDIT, ID_LIST, ID_COUNT_ };
const wchar_t CLASS[] = L"Vistrel.ThemeTest";

LRESULT CALLBACK test_proc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp)
{
    switch (msg) {
    case WM_ERASEBKGND: {
        RECT r;
        GetClientRect(hwnd, &r);
        FillRect((HDC)wp, &r, theme_face_brush());
        return 1;
    }
    case WM_CTLCOLOREDIT:
    case WM_CTLCOLORLISTBOX:
    case WM_CTLCOLORSTATIC:
    case WM_CTLCOLORBTN: {
        HBRUSH brush = theme_control_colours(msg, (HDC)wp);
        if (brush) return (LRESULT)brush;
        break;
    }
    case WM_SETTINGCHANGE:
        // As a dialog follows the system: the stand-ins stay, the preference is the test's.
        if (theme_is_colour_change(msg, (const wchar_t*)lp)) {
            theme_set_dark(!theme_is_dark());
            theme_apply_all(hwnd);
        }
        return 0;
    }
    return DefWindowProcW(hwnd, msg, wp, lp);
}

struct TestWindow {
    HWND top;
    HWND control[ID_COUNT_];
};

HWND child(HWND parent, const wchar_t* cls, const wchar_t* text, DWORD style, DWORD ex, int id, RECT r)
{
    return CreateWindowExW(ex, cls, text, WS_CHILD | WS_VISIBLE | style, r.left, r.top, r.right - r.left,
                           r.bottom - r.top, parent, (HMENU)(INT_PTR)id, GetModuleHandleW(nullptr), nullptr);
}

TestWindow open_window(void)
{
    WNDCLASSW wc = {};
    wc.lpfnWndProc = test_proc;
    wc.hInstance = GetModuleHandleW(nullptr);
    wc.lpszClassName = CLASS;
    wc.hCursor = LoadCursorW(nullptr, IDC_ARROW);
    RegisterClassW(&wc);
    TestWindow w = {};
    w.top = CreateWindowExW(0, CLASS, L"Theme", WS_POPUP | WS_CAPTION | WS_VISIBLE, 40, 40, 360, 260, nullptr,
                            nullptr, GetModuleHandleW(nullptr), nullptr);
    w.control[ID_BUTTON] = child(w.top, L"BUTTON", L"&Apply", BS_PUSHBUTTON | WS_TABSTOP, 0, ID_BUTTON, {10, 10, 110, 40});
    w.control[ID_DISABLED] = child(w.top, L"BUTTON", L"Off", BS_PUSHBUTTON | WS_DISABLED, 0, ID_DISABLED, {120, 10, 220, 40});
    w.control[ID_CHECKED] = child(w.top, L"BUTTON", L"On", BS_AUTO3STATE, 0, ID_CHECKED, {10, 50, 200, 70});
    w.control[ID_UNCHECKED] = child(w.top, L"BUTTON", L"Off", BS_AUTO3STATE, 0, ID_UNCHECKED, {10, 75, 200, 95});
    w.control[ID_MIXED] = child(w.top, L"BUTTON", L"Mixed", BS_AUTO3STATE, 0, ID_MIXED, {10, 100, 200, 120});
    w.control[ID_EDIT] = child(w.top, L"EDIT", L"", ES_AUTOHSCROLL, WS_EX_CLIENTEDGE, ID_EDIT, {10, 130, 200, 154});
    w.control[ID_LIST] = child(w.top, L"COMBOBOX", L"", CBS_DROPDOWNLIST, 0, ID_LIST, {10, 165, 200, 265});
    SendMessageW(w.control[ID_CHECKED], BM_SETCHECK, BST_CHECKED, 0);
    SendMessageW(w.control[ID_MIXED], BM_SETCHECK, BST_INDETERMINATE, 0);
    SendMessageW(w.control[ID_LIST], CB_ADDSTRING, 0, (LPARAM)L"");
    SendMessageW(w.control[ID_LIST], CB_SETCURSEL, 0, 0);
    SetFocus(w.top);
    return w;
}

// The window's client area as it is on screen, read through the window's own DC.
struct Capture {
    HWND top;
    long w, h;
    std::vector<uint32_t> px;

    // A pixel of a control, in the control's client coordinates.
    COLORREF at(HWND control, long x, long y) const
    {
        POINT p = {x, y};
        MapWindowPoints(control, top, &p, 1);
        if (p.x < 0 || p.y < 0 || p.x >= w || p.y >= h) return CLR_INVALID;
        uint32_t v = px[(size_t)p.y * (size_t)w + (size_t)p.x];
        return RGB((v >> 16) & 255, (v >> 8) & 255, v & 255);
    }
};

Capture capture(HWND top)
{
    RedrawWindow(top, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN | RDW_UPDATENOW);
    test_pump(100);
    RECT r;
    GetClientRect(top, &r);
    HDC window = GetDC(top);
    Capture c = {top, r.right, r.bottom, test_copy_pixels(window, 0, 0, (int)r.right, (int)r.bottom, SRCCOPY)};
    ReleaseDC(top, window);
    return c;
}

// Where the painted check box puts its square and its mark, at the box's DPI.
ThemeCheckLayout checkbox_layout_of(HWND box)
{
    RECT client;
    GetClientRect(box, &client);
    return theme_checkbox_layout(client, (int)dpi_of_window(box));
}

bool any_pixel(const Capture& c, HWND control, COLORREF colour)
{
    RECT r;
    GetClientRect(control, &r);
    for (long y = 0; y < r.bottom; y++)
        for (long x = 0; x < r.right; x++)
            if (c.at(control, x, y) == colour) return true;
    return false;
}

class ThemeTest : public ::testing::Test {
protected:
    void TearDown() override
    {
        dpi_use_window_query(nullptr);
        theme_release();
        theme_init();
        theme_set_dark(0);
    }
};

// ---- the order of the system calls ----

struct CallCase {
    const char* what;
    ThemeSystem system;
    HRESULT title_result;
    int dark;
    const char* set_calls;     // theme_set_dark
    const char* window_calls;  // theme_window on a hidden window
};

TEST_F(ThemeTest, SystemCallsInOrder)
{
    const ThemeSystem full = full_system();
    ThemeSystem old_form = full;
    old_form.build = 17763;
    old_form.set_app_mode = nullptr;
    old_form.allow_dark_app = fake_135_old;
    ThemeSystem bare = {18362, fake_133, fake_135_new, nullptr, nullptr, nullptr, nullptr, nullptr};
    const CallCase cases[] = {
        {"dark", full, S_OK, 1, "135:2 104 136", "133:1 104 dwm20:1 106"},
        {"light", full, S_OK, 0, "135:3 104 136", "133:0 104 dwm20:0 106"},
        {"title attribute 20 refused: 19", full, E_INVALIDARG, 1, "135:2 104 136", "133:1 104 dwm20:1 dwm19:1 106"},
        {"flag form before build 18362", old_form, S_OK, 1, "135old:1 104 136", "133:1 104 dwm20:1 106"},
        {"only 133 and 135 present", bare, S_OK, 1, "135:2", "133:1"},
    };
    HWND hidden = CreateWindowExW(0, L"STATIC", L"", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
    for (const CallCase& c : cases) {
        ASSERT_TRUE(use_system(c.system)) << c.what;
        g_title_result = c.title_result;
        theme_set_dark(c.dark);
        EXPECT_EQ(g_calls, c.set_calls) << c.what;
        EXPECT_EQ(theme_is_dark(), c.dark) << c.what;
        g_calls.clear();
        theme_window(hidden);
        EXPECT_EQ(g_calls, c.window_calls) << c.what;
    }
    DestroyWindow(hidden);
}

TEST_F(ThemeTest, WithoutBothOrdinalsStaysLightAndCallsNothing)
{
    ThemeSystem no_135 = full_system();
    no_135.set_app_mode = nullptr;
    ThemeSystem no_133 = full_system();
    no_133.allow_dark_window = nullptr;
    for (const ThemeSystem& s : {no_135, no_133}) {
        EXPECT_FALSE(use_system(s));
        theme_set_dark(1);
        EXPECT_FALSE(theme_is_dark());
        EXPECT_EQ(theme_face_colour(), GetSysColor(COLOR_BTNFACE));
        theme_window(GetDesktopWindow());
        EXPECT_EQ(g_calls, "");
    }
    // Wine itself has no dark-mode ordinals: the product's own detection takes the light path.
    theme_release();
    EXPECT_FALSE(theme_init());
    theme_set_dark(1);
    EXPECT_FALSE(theme_is_dark());
}

TEST_F(ThemeTest, BrushesFollowTheModeAndAreDeletedWhenReplaced)
{
    ASSERT_TRUE(use_system(full_system()));
    theme_set_dark(1);
    HBRUSH face = theme_face_brush(), field = theme_field_brush();
    LOGBRUSH lb = {};
    ASSERT_TRUE(GetObjectW(face, sizeof lb, &lb));
    EXPECT_EQ(lb.lbColor, RGB(43, 43, 43));
    ASSERT_TRUE(GetObjectW(field, sizeof lb, &lb));
    EXPECT_EQ(lb.lbColor, RGB(32, 32, 32));

    theme_set_dark(0);
    EXPECT_EQ(GetObjectType(face), 0u) << "the dark face brush was not deleted";
    EXPECT_EQ(GetObjectType(field), 0u) << "the dark field brush was not deleted";
    ASSERT_TRUE(GetObjectW(theme_face_brush(), sizeof lb, &lb));
    EXPECT_EQ(lb.lbColor, GetSysColor(COLOR_BTNFACE));
    HBRUSH light = theme_field_brush();
    theme_release();
    EXPECT_EQ(GetObjectType(light), 0u);
}

// ---- painting, read back ----

struct Expect {
    const char* what;
    int id;
    long x, y;  // control client coordinates; a negative value counts from the right or bottom
    COLORREF dark;
    int light_background;  // a background in light mode: light itself, not only not ours
};

TEST_F(ThemeTest, ControlsPaintDarkAndLight)
{
    ASSERT_TRUE(use_system(full_system()));
    theme_set_dark(1);
    TestWindow w = open_window();
    theme_apply_all(w.top);
    Capture dark = capture(w.top);

    ThemeCheckLayout layout = checkbox_layout_of(w.control[ID_CHECKED]);
    RECT sq = layout.square;
    POINT mark = layout.mark[1];
    const Expect probes[] = {
        {"button border", ID_BUTTON, 0, 0, RGB(85, 85, 85), 0},
        {"button face", ID_BUTTON, 4, 4, RGB(51, 51, 51), 1},
        {"disabled button face", ID_DISABLED, 4, 4, RGB(43, 43, 43), 1},
        {"check box square border", ID_CHECKED, sq.left, sq.top + 5, RGB(85, 85, 85), 0},
        {"check box square", ID_CHECKED, sq.left + 2, sq.top + 2, RGB(32, 32, 32), 1},
        {"check mark", ID_CHECKED, mark.x, mark.y, RGB(108, 160, 232), 0},
        {"beside the square", ID_CHECKED, sq.right + 2, 1, RGB(43, 43, 43), 1},
        {"unchecked: no mark", ID_UNCHECKED, mark.x, mark.y, RGB(32, 32, 32), 1},
        {"third state: no mark", ID_MIXED, mark.x, mark.y, RGB(32, 32, 32), 0},
        {"edit field", ID_EDIT, 2, 2, RGB(32, 32, 32), 1},
        {"drop-down field", ID_LIST, 3, 3, RGB(32, 32, 32), 1},
    };
    for (const Expect& p : probes)
        EXPECT_EQ(test_colour_text(dark.at(w.control[p.id], p.x, p.y)), test_colour_text(p.dark)) << p.what;
    EXPECT_EQ(test_colour_text(dark.at(w.top, 300, 200)), test_colour_text(RGB(43, 43, 43))) << "window background";
    EXPECT_TRUE(any_pixel(dark, w.control[ID_BUTTON], RGB(240, 240, 240))) << "button text";
    EXPECT_TRUE(any_pixel(dark, w.control[ID_DISABLED], RGB(112, 112, 112))) << "disabled button text";
    EXPECT_FALSE(GetWindowLongPtrW(w.control[ID_EDIT], GWL_EXSTYLE) & WS_EX_CLIENTEDGE) << "dark edit keeps its edge";

    // Light: the same places show none of our dark colours, the edit has its edge back.
    theme_set_dark(0);
    theme_apply_all(w.top);
    Capture light = capture(w.top);
    for (const Expect& p : probes) {
        COLORREF seen = light.at(w.control[p.id], p.x, p.y);
        EXPECT_NE(test_colour_text(seen), test_colour_text(p.dark)) << p.what << " stayed dark";
        if (p.light_background)
            EXPECT_GT(GetRValue(seen) + GetGValue(seen) + GetBValue(seen), 3 * 120) << p.what << " " << test_colour_text(seen);
    }
    EXPECT_EQ(test_colour_text(light.at(w.top, 300, 200)), test_colour_text(GetSysColor(COLOR_BTNFACE)));
    EXPECT_TRUE(GetWindowLongPtrW(w.control[ID_EDIT], GWL_EXSTYLE) & WS_EX_CLIENTEDGE);
    DestroyWindow(w.top);
}

// What the stand-in for the system's GetDpiForWindow answers for every window.
UINT g_window_dpi;
UINT WINAPI window_dpi(HWND) { return g_window_dpi; }

// A check box on a monitor whose scale is not the system's: the square, its frame and the gap
// before the text follow the box's own DPI. Wine gives every window the system's DPI (96 here),
// so the window's DPI is handed in through the seam; painting at the system's DPI would put the
// square's right edge at 12 pixels whatever the window's DPI.
TEST_F(ThemeTest, CheckBoxFollowsItsWindowsDpi)
{
    ASSERT_TRUE(use_system(full_system()));
    theme_set_dark(1);
    TestWindow w = open_window();
    HWND box = w.control[ID_UNCHECKED];  // no mark inside the square
    const int system_edge = dpi_scale(13, 96) - 1;
    for (UINT dpi : {120u, 144u, 192u}) {
        SCOPED_TRACE(dpi);
        g_window_dpi = dpi;
        dpi_use_window_query(window_dpi);
        theme_apply_all(w.top);
        Capture c = capture(w.top);
        RECT sq = checkbox_layout_of(box).square;
        ASSERT_EQ(sq.right - sq.left, dpi_scale(13, (int)dpi));
        const long y = sq.top + 2;
        EXPECT_EQ(test_colour_text(c.at(box, sq.right - 1, y)), test_colour_text(RGB(85, 85, 85))) << "right frame";
        EXPECT_EQ(test_colour_text(c.at(box, sq.right, y)), test_colour_text(RGB(43, 43, 43))) << "gap after the square";
        EXPECT_EQ(test_colour_text(c.at(box, sq.left + 3, sq.top)), test_colour_text(RGB(85, 85, 85))) << "top frame";
        EXPECT_EQ(test_colour_text(c.at(box, system_edge, y)), test_colour_text(RGB(32, 32, 32)))
            << "inside the square where the system's DPI would end it";
    }
    DestroyWindow(w.top);
}

} // namespace

namespace {

void mouse_to(POINT p)
{
    INPUT input = {};
    input.type = INPUT_MOUSE;
    int vx = GetSystemMetrics(SM_XVIRTUALSCREEN), vy = GetSystemMetrics(SM_YVIRTUALSCREEN);
    int vw = GetSystemMetrics(SM_CXVIRTUALSCREEN), vh = GetSystemMetrics(SM_CYVIRTUALSCREEN);
    input.mi.dx = (LONG)(((p.x - vx) * 65535LL + vw / 2) / (vw - 1));
    input.mi.dy = (LONG)(((p.y - vy) * 65535LL + vh / 2) / (vh - 1));
    input.mi.dwFlags = MOUSEEVENTF_MOVE | MOUSEEVENTF_ABSOLUTE | MOUSEEVENTF_VIRTUALDESK;
    SendInput(1, &input, sizeof input);
    test_pump(200);
}

// The state a user sees change: the mouse over a button and a check box, a pressed button,
// the keyboard focus; and the system switching to dark and back while the window is open.
TEST_F(ThemeTest, StateChangesAndTheSwitchWhileOpen)
{
    ASSERT_TRUE(use_system(full_system()));
    theme_set_dark(0);
    TestWindow w = open_window();
    theme_apply_all(w.top);

    // The system turns dark: the open window follows at once.
    SendMessageW(w.top, WM_SETTINGCHANGE, 0, (LPARAM)L"immersivecolorset");
    ASSERT_TRUE(theme_is_dark());
    HWND button = w.control[ID_BUTTON], box = w.control[ID_CHECKED];
    EXPECT_EQ(test_colour_text(capture(w.top).at(button, 4, 4)), test_colour_text(RGB(51, 51, 51)));

    RECT sq = checkbox_layout_of(box).square;
    POINT over_button = {50, 15}, over_box = {sq.right + 20, 5};
    ClientToScreen(button, &over_button);
    ClientToScreen(box, &over_box);
    mouse_to(over_button);
    Capture hot = capture(w.top);
    EXPECT_EQ(test_colour_text(hot.at(button, 4, 4)), test_colour_text(RGB(69, 69, 69))) << "button face under the mouse";
    EXPECT_EQ(test_colour_text(hot.at(button, 0, 0)), test_colour_text(RGB(108, 160, 232))) << "button border under the mouse";

    mouse_to(over_box);  // leaves the button
    Capture moved = capture(w.top);
    EXPECT_EQ(test_colour_text(moved.at(button, 4, 4)), test_colour_text(RGB(51, 51, 51))) << "button after the mouse left";
    EXPECT_EQ(test_colour_text(moved.at(box, sq.left, sq.top + 5)), test_colour_text(RGB(108, 160, 232))) << "square border under the mouse";
    mouse_to({5, 5});

    SendMessageW(button, BM_SETSTATE, TRUE, 0);
    EXPECT_EQ(test_colour_text(capture(w.top).at(button, 4, 4)), test_colour_text(RGB(28, 28, 28))) << "pressed";
    SendMessageW(button, BM_SETSTATE, FALSE, 0);

    // Focus: a dotted rectangle 3 pixels inside, over the face.
    SetForegroundWindow(w.top);
    SetFocus(button);
    ASSERT_EQ(GetFocus(), button);
    Capture focused = capture(w.top);
    int dots = 0;
    for (long x = 3; x < 20; x++) dots += focused.at(button, x, 3) != RGB(51, 51, 51);
    EXPECT_GT(dots, 0) << "no focus rectangle";
    EXPECT_EQ(test_colour_text(focused.at(button, 4, 4)), test_colour_text(RGB(51, 51, 51))) << "inside the focus rectangle";
    SetFocus(w.top);
    Capture unfocused = capture(w.top);
    for (long x = 3; x < 20; x++) EXPECT_EQ(unfocused.at(button, x, 3), RGB(51, 51, 51)) << x;

    // And back to light.
    SendMessageW(w.top, WM_SETTINGCHANGE, 0, (LPARAM)L"ImmersiveColorSet");
    EXPECT_FALSE(theme_is_dark());
    EXPECT_NE(test_colour_text(capture(w.top).at(button, 4, 4)), test_colour_text(RGB(51, 51, 51)));
    DestroyWindow(w.top);
}

} // namespace
