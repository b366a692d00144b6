// The tab strip on Wine's real windows: a child of a test window that records the strip's
// notifications, driven with SendInput as a user's mouse and keyboard would, and read back from
// the screen. Wine has no dark mode, so the strip paints in the light colours.
#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "settings/tab_strip.h"
#include "settings/theme.h"
#include "tests/support/screen_input.h"
#include "tests/support/tab_strip_screen.h"

namespace {

const wchar_t HOST_CLASS[] = L"Vistrel.TabStripTest.Host";
enum { STRIP_ID = 1080, STRIP_WIDTH = 900, STRIP_HEIGHT = 30, WAIT_MS = 10000 };
const wchar_t* const LABELS[] = {L"General", L"HDR", L"Recording", L"Hotkeys", L"Advanced"};
const COLORREF ACCENT = RGB(0, 103, 192);

struct Notice {
    WPARAM wp;
    LPARAM lp;
    int current;  // what the strip reported while the parent handled the notice
};
std::vector<Notice> g_notices;
// What the test window answers for its keyboard cues: Wine's own windows keep none.
LRESULT g_ui_state;

LRESULT CALLBACK host_proc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp)
{
    if (msg == WM_COMMAND) {
        g_notices.push_back({wp, lp, tab_strip_current((HWND)lp)});
        return 0;
    }
    if (msg == WM_QUERYUISTATE) return g_ui_state;
    return DefWindowProcW(hwnd, msg, wp, lp);
}

class TabStripWindow : public ::testing::Test {
protected:
    static HWND host, strip;
    static HFONT font;

    static void SetUpTestSuite()
    {
        ASSERT_EQ(tab_strip_register(), 1);
        ASSERT_EQ(tab_strip_register(), 1) << "a second registration counts as success";
        WNDCLASSW wc = {};
        wc.lpfnWndProc = host_proc;
        wc.hInstance = GetModuleHandleW(nullptr);
        wc.hbrBackground = (HBRUSH)GetStockObject(WHITE_BRUSH);
        wc.lpszClassName = HOST_CLASS;
        RegisterClassW(&wc);
        host = CreateWindowExW(WS_EX_TOPMOST, HOST_CLASS, L"", WS_POPUP | WS_VISIBLE, 100, 100, STRIP_WIDTH + 40,
                               STRIP_HEIGHT + 40, nullptr, nullptr, wc.hInstance, nullptr);
        ASSERT_NE(host, nullptr);
        strip = CreateWindowExW(0, TAB_STRIP_CLASS, L"", WS_CHILD | WS_VISIBLE | WS_TABSTOP, 20, 20, STRIP_WIDTH,
                                STRIP_HEIGHT, host, (HMENU)(INT_PTR)STRIP_ID, wc.hInstance, nullptr);
        ASSERT_NE(strip, nullptr);
        font = (HFONT)GetStockObject(DEFAULT_GUI_FONT);
        SendMessageW(strip, WM_SETFONT, (WPARAM)font, TRUE);
        SetForegroundWindow(host);
        test_pump(200);
    }

    static void TearDownTestSuite()
    {
        DestroyWindow(host);
        host = strip = nullptr;
    }

    void SetUp() override
    {
        tab_strip_set_labels(strip, LABELS, 5);
        tab_strip_select(strip, 0);
        SetForegroundWindow(host);
        SetFocus(strip);
        // Park the pointer away from the strip so no tab starts out hot.
        test_mouse_to({50, 50});
        test_pump(100);
        g_notices.clear();
    }

    // The tabs where the strip lays them out, in screen coordinates.
    static std::vector<RECT> tabs_on_screen(const wchar_t* const* labels, int count)
    {
        return test_tabs_on_screen(strip, labels, count);
    }

    static RECT strip_on_screen()
    {
        RECT r;
        GetWindowRect(strip, &r);
        return r;
    }

    // Pumps until the screen over the strip satisfies `done`, or gives up.
    template <typename F> static bool wait_for_strip(F done)
    {
        for (ULONGLONG give_up = GetTickCount64() + WAIT_MS; GetTickCount64() < give_up;) {
            test_pump(30);
            if (done(test_shoot(strip_on_screen()))) return true;
        }
        return false;
    }
};

HWND TabStripWindow::host;
HWND TabStripWindow::strip;
HFONT TabStripWindow::font;

POINT centre(const RECT& r) { return {(r.left + r.right) / 2, (r.top + r.bottom) / 2}; }

// Pixels of exactly `colour` inside a rectangle of the screen.
int count_colour(const TestShot& shot, RECT r, COLORREF colour)
{
    int n = 0;
    for (long y = r.top; y < r.bottom; y++)
        for (long x = r.left; x < r.right; x++)
            if (shot.pixel(x, y) == colour) n++;
    return n;
}

// The columns of the accent colour along the strip's second row from the bottom.
int accent_columns(const TestShot& shot)
{
    return count_colour(shot, {shot.at.left, shot.at.bottom - 2, shot.at.right, shot.at.bottom - 1}, ACCENT);
}

TEST_F(TabStripWindow, MouseAndKeysSelectAndNotifyTheParent)
{
    std::vector<RECT> tabs = tabs_on_screen(LABELS, 5);
    RECT whole = strip_on_screen();
    struct Step {
        const char* what;
        int click;  // tab to click, -1 for a key, -2 for the empty space right of the last tab
        WORD key;
        int current;
        size_t notices;  // 0 or 1
    } steps[] = {
        {"click the third tab", 2, 0, 2, 1},
        {"click the current tab again", 2, 0, 2, 1},
        {"click right of the tabs", -2, 0, 2, 0},
        {"Right", -1, VK_RIGHT, 3, 1},
        {"Right", -1, VK_RIGHT, 4, 1},
        {"Right on the last wraps", -1, VK_RIGHT, 0, 1},
        {"Left on the first wraps", -1, VK_LEFT, 4, 1},
        {"Left", -1, VK_LEFT, 3, 1},
        {"Home", -1, VK_HOME, 0, 1},
        {"Home on the first still notifies", -1, VK_HOME, 0, 1},
        {"End", -1, VK_END, 4, 1},
        {"Down is not the strip's", -1, VK_DOWN, 4, 0},
        {"click the first tab", 0, 0, 0, 1},
    };
    for (const Step& s : steps) {
        g_notices.clear();
        if (s.click >= 0)
            test_click(centre(tabs[(size_t)s.click]));
        else if (s.click == -2)
            test_click({(tabs.back().right + whole.right) / 2, (whole.top + whole.bottom) / 2});
        else
            test_key(s.key);
        test_pump(150);
        EXPECT_EQ(tab_strip_current(strip), s.current) << s.what;
        ASSERT_EQ(g_notices.size(), s.notices) << s.what;
        EXPECT_EQ(GetFocus(), strip) << s.what << ": the strip keeps the keyboard focus";
        if (!s.notices) continue;
        const Notice& n = g_notices[0];
        EXPECT_EQ(LOWORD(n.wp), STRIP_ID) << s.what;
        EXPECT_EQ(HIWORD(n.wp), TAB_STRIP_CHANGED) << s.what;
        EXPECT_EQ((HWND)n.lp, strip) << s.what;
        EXPECT_EQ(n.current, s.current) << s.what << ": the notice comes after the change";
    }
}

// A click on a tab leaves the keyboard focus where it was, for the parent to place; a click
// beside the tabs takes it.
TEST_F(TabStripWindow, ClickOnATabLeavesTheFocusToTheParent)
{
    std::vector<RECT> tabs = tabs_on_screen(LABELS, 5);
    RECT whole = strip_on_screen();
    const POINT beside = {(tabs.back().right + whole.right) / 2, (whole.top + whole.bottom) / 2};
    struct Case {
        const char* what;
        bool focus_on_strip;
        int click;  // the tab clicked, -1 beside the tabs
        bool strip_has_focus;
    } cases[] = {
        {"a tab, the focus elsewhere", false, 2, false},
        {"beside the tabs, the focus elsewhere", false, -1, true},
        {"a tab, the focus on the strip", true, 3, true},
    };
    for (const Case& c : cases) {
        SetFocus(c.focus_on_strip ? strip : host);
        g_notices.clear();
        test_click(c.click >= 0 ? centre(tabs[(size_t)c.click]) : beside);
        const size_t notices = c.click >= 0 ? 1 : 0;
        for (ULONGLONG give_up = GetTickCount64() + WAIT_MS; GetTickCount64() < give_up;) {
            test_pump(20);
            if (g_notices.size() == notices && (GetFocus() == strip) == c.strip_has_focus) break;
        }
        EXPECT_EQ(g_notices.size(), notices) << c.what;
        EXPECT_EQ(GetFocus(), c.strip_has_focus ? strip : host) << c.what;
    }
}

TEST_F(TabStripWindow, SelectAndLabelsFromTheProgram)
{
    const wchar_t* const eight[] = {L"1", L"2", L"3", L"4", L"5", L"6", L"7", L"8"};
    tab_strip_set_labels(strip, eight, 8);
    tab_strip_select(strip, 6);
    ASSERT_EQ(g_notices.size(), 1u);
    EXPECT_EQ(g_notices[0].current, 6) << "sent: handled before the call returned";
    EXPECT_EQ(tab_strip_current(strip), 6);

    g_notices.clear();
    tab_strip_set_labels(strip, eight, 5);
    EXPECT_EQ(tab_strip_current(strip), 0) << "tab 6 of 8 is gone with 5 labels";
    tab_strip_select(strip, 5);
    tab_strip_select(strip, -1);
    EXPECT_TRUE(g_notices.empty()) << "new labels and indices outside the tabs notify nothing";
    EXPECT_EQ(tab_strip_current(strip), 0);

    tab_strip_select(strip, 4);
    tab_strip_set_labels(strip, eight, 20);  // at most 8
    tab_strip_select(strip, 7);
    EXPECT_EQ(tab_strip_current(strip), 7);
    tab_strip_set_labels(strip, nullptr, 3);  // three empty tabs
    EXPECT_EQ(tab_strip_current(strip), 0);
    tab_strip_select(strip, 2);
    EXPECT_EQ(tab_strip_current(strip), 2);

    // Windows of other classes are no tab strips, whatever their user data holds.
    SetWindowLongPtrW(host, GWLP_USERDATA, (LONG_PTR)&g_notices);
    EXPECT_EQ(tab_strip_current(host), 0);
    tab_strip_select(host, 1);
    tab_strip_set_labels(host, eight, 8);
    EXPECT_EQ(tab_strip_current(nullptr), 0);
    SetWindowLongPtrW(host, GWLP_USERDATA, 0);
}

// One look at the light colours: face, bottom line, accent bar under the current tab only, the
// current and hot labels in the text colour and the others grey, a hot tab cooling when the
// pointer leaves.
TEST_F(TabStripWindow, PaintsCurrentHotAndOtherTabs)
{
    ASSERT_FALSE(theme_is_dark());
    const COLORREF face = GetSysColor(COLOR_BTNFACE), text = GetSysColor(COLOR_WINDOWTEXT),
                   grey = GetSysColor(COLOR_GRAYTEXT), shadow = GetSysColor(COLOR_BTNSHADOW);
    tab_strip_select(strip, 1);
    g_notices.clear();
    std::vector<RECT> tabs = tabs_on_screen(LABELS, 5);
    RECT whole = strip_on_screen();
    auto label_area = [&](int i) {
        RECT r = tabs[(size_t)i];
        r.bottom -= 3;
        return r;
    };
    auto looks = [&](const TestShot& s, int hot) {
        if (s.pixel(whole.right - 2, whole.top + 2) != face) return false;
        if (s.pixel(whole.right - 2, whole.bottom - 1) != shadow) return false;
        for (int i = 0; i < 5; i++) {
            long mid = (tabs[(size_t)i].left + tabs[(size_t)i].right) / 2;
            bool lit = i == 1 || i == hot;
            if (s.pixel(mid, whole.bottom - 2) != (i == 1 ? ACCENT : face)) return false;
            if (count_colour(s, label_area(i), lit ? text : grey) == 0) return false;
            if (count_colour(s, label_area(i), lit ? grey : text) != 0) return false;
        }
        return true;
    };
    EXPECT_TRUE(wait_for_strip([&](const TestShot& s) { return looks(s, -1); }))
        << "face " << test_colour_text(face) << ", text " << test_colour_text(text) << ", grey " << test_colour_text(grey);
    TestShot shot = test_shoot(whole);
    // The accent bar stays 8 pixels inside its tab and is 3 pixels high.
    EXPECT_EQ(shot.pixel(tabs[1].left + 8, whole.bottom - 3), ACCENT);
    EXPECT_EQ(shot.pixel(tabs[1].right - 9, whole.bottom - 3), ACCENT);
    EXPECT_NE(shot.pixel(tabs[1].left + 7, whole.bottom - 3), ACCENT);
    EXPECT_NE(shot.pixel(tabs[1].right - 8, whole.bottom - 3), ACCENT);
    EXPECT_NE(shot.pixel(tabs[1].left + 8, whole.bottom - 4), ACCENT);

    test_mouse_to(centre(tabs[3]));
    EXPECT_TRUE(wait_for_strip([&](const TestShot& s) { return looks(s, 3); })) << "the hot tab's label lights up";
    EXPECT_TRUE(g_notices.empty()) << "hovering selects nothing";
    test_mouse_to({50, 50});
    EXPECT_TRUE(wait_for_strip([&](const TestShot& s) { return looks(s, -1); })) << "and goes grey when it is left";
}

// The focus rectangle of the focused strip follows the parent's keyboard cues, which the test
// window answers itself and announces as the system does, with WM_UPDATEUISTATE.
TEST_F(TabStripWindow, FocusRectangleFollowsTheParentsUiState)
{
    const COLORREF face = GetSysColor(COLOR_BTNFACE);
    std::vector<RECT> tabs = tabs_on_screen(LABELS, 5);
    // The rectangle's left side, 3 pixels inside the current (first) tab, above the label's
    // vertical centre area to miss the text.
    RECT side = {tabs[0].left + 3, tabs[0].top + 3, tabs[0].left + 4, tabs[0].bottom - 6};
    auto focus_drawn = [&](const TestShot& s) {
        return count_colour(s, side, face) < (int)(side.bottom - side.top);
    };
    ASSERT_EQ(GetFocus(), strip);
    g_ui_state = UISF_HIDEFOCUS;
    SendMessageW(strip, WM_UPDATEUISTATE, MAKEWPARAM(UIS_SET, UISF_HIDEFOCUS), 0);
    EXPECT_TRUE(wait_for_strip([&](const TestShot& s) { return !focus_drawn(s); })) << "cues hidden: no rectangle";
    g_ui_state = 0;
    SendMessageW(strip, WM_UPDATEUISTATE, MAKEWPARAM(UIS_CLEAR, UISF_HIDEFOCUS), 0);
    EXPECT_TRUE(wait_for_strip(focus_drawn)) << "cues shown: the strip repaints with the rectangle";
    SetFocus(host);
    EXPECT_TRUE(wait_for_strip([&](const TestShot& s) { return !focus_drawn(s); })) << "focus gone: no rectangle";
}

// A long label is cut to 63 characters: its tab is as wide as the tab of those 63 alone.
TEST_F(TabStripWindow, LongLabelShowsItsFirst63Characters)
{
    std::wstring long_label(100, L'W');
    std::wstring first_63(63, L'W'), first_62(62, L'W');
    auto accent_of = [&](const std::wstring& label) {
        const wchar_t* labels[] = {label.c_str()};
        tab_strip_set_labels(strip, labels, 1);
        int columns = -1;
        wait_for_strip([&](const TestShot& s) {
            int now = accent_columns(s);
            bool same = now == columns;
            columns = now;
            return same && now > 0;
        });
        return columns;
    };
    int cut = accent_of(long_label), whole = accent_of(first_63), shorter = accent_of(first_62);
    EXPECT_EQ(cut, whole);
    EXPECT_LT(shorter, whole) << "the accent bar follows the label's width";
    EXPECT_LT(whole, STRIP_WIDTH) << "the test's strip is wide enough to show the difference";
}

}  // namespace
