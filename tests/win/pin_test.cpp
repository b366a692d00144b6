// Pinned snips on Wine's real windows: their windows and what the screen shows of them, the wheel
// and the keys as messages, the mouse as real input over a green backdrop of the test, the
// displays' work areas as the system reports them, and Copy and Save through real save jobs
// that report to a stand-in for the host window.
#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <gtest/gtest.h>

#include <math.h>
#include <string.h>

#include <string>
#include <vector>

#include "app/host.h"
#include "app/pin.h"
#include "app/pin_geometry.h"
#include "base/handoff.h"
#include "base/heap.h"
#include "base/text.h"
#include "capture/half.h"
#include "capture/hdr.h"
#include "capture/snip_image.h"
#include "settings/settings.h"
#include "snip/clipboard.h"
#include "snip/encode.h"
#include "snip/save_job.h"
#include "tests/support/screen_input.h"
#include "tests/support/wic_files.h"

namespace {

// The leak checks look this name up with FindWindowW, so it must equal the class the pins
// register. With a different name the lookup would find nothing and those checks would pass
// whatever was left open.
const wchar_t PIN_CLASS[] = L"Vistrel.Pin";
const wchar_t BACKDROP_CLASS[] = L"Vistrel.PinTest.Backdrop";
const wchar_t HOST_CLASS[] = L"Vistrel.PinTest.Host";
// Red and blue are zero, so any red or blue on the screen must come from a pin. The screen test
// relies on this to compare a half-transparent pin by those two channels.
const COLORREF GREEN = RGB(0, 160, 0);
enum { WAIT_MS = 10000 };  // the longest a window or the screen may take to change before a test gives up

// Dispatches this thread's messages until done() holds (true), or gives up (false).
template <typename F> bool pump_until(F done, DWORD ms = WAIT_MS)
{
    // The queue is drained before done() is asked, and done() is asked before the clock, so the
    // condition is tested at least once even with ms at 0.
    for (ULONGLONG give_up = GetTickCount64() + ms;;) {
        MSG msg;
        while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
            TranslateMessage(&msg);
            DispatchMessageW(&msg);
        }
        if (done()) return true;
        if (GetTickCount64() >= give_up) return false;
        // Waits without spinning. The 10 ms limit matters because some conditions, such as a pixel
        // on the screen or a job count, can change without a message waking this thread.
        MsgWaitForMultipleObjects(0, nullptr, FALSE, 10, QS_ALLINPUT);
    }
}

std::string rect_text(const RECT& r)
{
    return std::to_string(r.left) + "," + std::to_string(r.top) + "," + std::to_string(r.right) + "," +
           std::to_string(r.bottom);
}

RECT window_rect(HWND window)
{
    RECT r = {};
    GetWindowRect(window, &r);
    return r;
}

// An 8-bit picture of one premultiplied colour, its right `clear_columns` columns clear (the
// outside of a freeform snip).
SnipImage picture_8bit(uint32_t width, uint32_t height, COLORREF colour, uint32_t clear_columns = 0)
{
    // The caller owns the pixels until it hands the record to a pin. If the allocation fails, the
    // test is marked failed and the loops write nothing, so an empty record comes back.
    SnipImage p = {};
    EXPECT_TRUE(snip_image_alloc_8bit(&p, width, height));
    for (uint32_t y = 0; y < height && p.pixels; y++)
        for (uint32_t x = 0; x + clear_columns < width; x++) {
            // Bytes go blue, green, red, alpha. The loop condition adds clear_columns to x instead
            // of subtracting it from width, which would wrap in unsigned arithmetic if it were
            // larger. The clear columns are never written, so they count on the allocation being
            // zeroed.
            uint8_t* px = p.pixels + (size_t)y * p.stride + (size_t)x * 4;
            px[0] = GetBValue(colour);
            px[1] = GetGValue(colour);
            px[2] = GetRValue(colour);
            px[3] = 255;
        }
    return p;
}

// A float picture of one opaque linear colour (1.0 = SDR white at 80 nits).
SnipImage picture_float(uint32_t width, uint32_t height, float r, float g, float b)
{
    SnipImage p = {};
    EXPECT_TRUE(snip_image_alloc(&p, width, height, 1));
    // Four half floats in the order red, green, blue, alpha make one pixel of 8 bytes. The fill
    // below treats the picture as a single run of pixels, which holds only while a row is exactly
    // width * 8 bytes long.
    const uint16_t px[4] = {float_to_half(r), float_to_half(g), float_to_half(b), float_to_half(1.0f)};
    for (uint32_t i = 0; p.pixels && i < width * height; i++) memcpy(p.pixels + (size_t)i * 8, px, 8);
    return p;
}

// Opens a pin and returns its window (the newest).
HWND open_pin(SnipImage picture, POINT at)
{
    // The record is a copy, but its pixels are the caller's, and pin_open takes them over. The
    // caller's own record then still holds the old pointer and must be neither read nor freed.
    if (!pin_open(&picture, at)) return nullptr;
    // Pins are listed oldest first, so the last index is the one just opened.
    return pin_window(pin_count() - 1);
}

LRESULT send_wheel(HWND pin, int delta, POINT pointer, WORD keys = 0)
{
    // The delta travels in the high word as a signed 16-bit value: -120 becomes 0xFF88. The
    // pointer is in screen coordinates, as the message defines it. SendMessageW returns after the
    // pin has handled the turn, so a test may read the new state at once.
    return SendMessageW(pin, WM_MOUSEWHEEL, MAKEWPARAM(keys, (WORD)(short)delta), MAKELPARAM(pointer.x, pointer.y));
}

PinState state_of(HWND pin)
{
    // On failure the test is marked failed and the caller gets what is in the zeroed record, not
    // random values.
    PinState s = {};
    EXPECT_EQ(pin_state(pin, &s), 1);
    return s;
}

// The primary display's work area.
RECT primary_work_area()
{
    MONITORINFO info = {};
    // GetMonitorInfoW needs the size filled in beforehand to know which structure it is given.
    info.cbSize = sizeof info;
    GetMonitorInfoW(MonitorFromPoint({0, 0}, MONITOR_DEFAULTTOPRIMARY), &info);
    return info.rcWork;
}

// The backdrop and the work area are made once and shared by the tests of the suite. Each test
// begins with the backdrop in the foreground and ends with no pin open, so none depends on what
// ran before it. Positions are given from the work area's corner, which keeps them valid where a
// taskbar takes the top or left side.
class Pin : public ::testing::Test {
protected:
    static HWND backdrop;
    static RECT work;

    static void SetUpTestSuite()
    {
        work = primary_work_area();
        WNDCLASSW wc = {};
        wc.lpfnWndProc = DefWindowProcW;
        wc.hInstance = GetModuleHandleW(nullptr);
        wc.hbrBackground = CreateSolidBrush(GREEN);
        wc.lpszClassName = BACKDROP_CLASS;
        RegisterClassW(&wc);
        // Known green under every pin, and a window of the test that holds the focus first.
        backdrop = CreateWindowExW(0, BACKDROP_CLASS, L"", WS_POPUP | WS_VISIBLE, work.left, work.top,
                                   work.right - work.left, work.bottom - work.top, nullptr, nullptr, wc.hInstance,
                                   nullptr);
        ASSERT_NE(backdrop, nullptr);
    }

    static void TearDownTestSuite()
    {
        DestroyWindow(backdrop);
        backdrop = nullptr;
    }

    void SetUp() override
    {
        SetForegroundWindow(backdrop);
        // The foreground may change only after some messages have run. Without the wait, a late
        // activation of the backdrop could take the focus away from a pin in the middle of a test.
        ASSERT_TRUE(pump_until([] { return GetForegroundWindow() == backdrop; }));
    }

    void TearDown() override
    {
        // This runs even when a failed ASSERT has left the test body early, so pins of a failed
        // test don't reach the next one.
        pin_close_all();
        EXPECT_EQ(pin_count(), 0);
        EXPECT_EQ(FindWindowW(PIN_CLASS, nullptr), nullptr);
    }

    POINT on_work(long x, long y) const { return {work.left + x, work.top + y}; }
};

HWND Pin::backdrop;
RECT Pin::work;

TEST_F(Pin, OpensTopmostAndLayeredWhereTheSnipWasTaken)
{
    // The pins of earlier cases stay open while later ones are added, so the count and the newest
    // index grow with each case.
    struct Case {
        const char* what;
        SnipImage picture;
        POINT at;
        int is_float;
    } cases[] = {
        {"8-bit", picture_8bit(40, 30, RGB(200, 30, 30)), on_work(200, 150), 0},
        {"8-bit with clear pixels", picture_8bit(33, 17, RGB(30, 30, 200), 10), on_work(300, 400), 0},
        {"float", picture_float(20, 10, 1.0f, 0.5f, 0.25f), on_work(100, 100), 1},
        {"one pixel", picture_8bit(1, 1, RGB(0, 0, 0)), on_work(7, 9), 0},
    };
    int open = 0;
    for (Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Read before the call, since pin_open empties the record.
        const uint32_t width = c.picture.width, height = c.picture.height;
        ASSERT_EQ(pin_open(&c.picture, c.at), 1);
        EXPECT_EQ(c.picture.pixels, nullptr) << "the pin took the picture";
        EXPECT_EQ(pin_count(), ++open);
        HWND pin = pin_window(open - 1);
        ASSERT_NE(pin, nullptr);
        EXPECT_TRUE(IsWindowVisible(pin));
        // The mask includes the caption and the sizing frame but the expected value doesn't, so
        // both must be absent. The window then has no border and its rectangle is the picture's.
        EXPECT_EQ(GetWindowLongPtrW(pin, GWL_STYLE) & (WS_POPUP | WS_CAPTION | WS_THICKFRAME), WS_POPUP);
        const LONG_PTR ex = WS_EX_TOPMOST | WS_EX_TOOLWINDOW | WS_EX_LAYERED;
        // WS_EX_APPWINDOW is in the mask alone, so a pin that carries it fails: it would force a
        // taskbar button in spite of the tool window style.
        EXPECT_EQ(GetWindowLongPtrW(pin, GWL_EXSTYLE) & (ex | WS_EX_APPWINDOW), ex);
        // At 100 % the window is as large as the picture, clear columns included: the 33 by 17
        // case with 10 clear columns still gets a window 33 wide.
        RECT want = {c.at.x, c.at.y, c.at.x + (long)width, c.at.y + (long)height}, got = window_rect(pin);
        EXPECT_TRUE(EqualRect(&got, &want)) << rect_text(got);
        PinState s = state_of(pin);
        EXPECT_EQ(s.zoom, 100);
        EXPECT_EQ(s.opacity, 100);
        EXPECT_EQ(s.alpha, 255);
        EXPECT_EQ(s.picture_width, width);
        EXPECT_EQ(s.picture_height, height);
        EXPECT_EQ(s.is_float, c.is_float);
    }
    // One past the newest and a negative index both give null, not a neighbouring pin.
    EXPECT_EQ(pin_window(open), nullptr);
    EXPECT_EQ(pin_window(-1), nullptr);
}

TEST_F(Pin, BadPicturesAreRefusedAndFreed)
{
    // The numbers are what the record claims, with one contradiction or impossible value in each
    // case. In the short rows case, 10 pixels of 4 bytes need 40 bytes but the stride says 36; a
    // float picture takes 8 bytes a pixel, not 4.
    struct Case {
        const char* what;
        uint32_t width, height, bytes_per_pixel, stride;
        int is_float, has_pixels;
    } cases[] = {
        {"no pixels", 10, 10, 4, 40, 0, 0},
        {"no width", 0, 10, 4, 0, 0, 1},
        {"float sized as 8-bit", 10, 10, 4, 40, 1, 1},
        {"8-bit sized as float", 10, 10, 8, 80, 0, 1},
        {"rows shorter than the width", 10, 10, 4, 36, 0, 1},
        {"too big to show at any zoom", 65535, 65535, 4, 65535 * 4, 0, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SnipImage p = {};
        p.width = c.width;
        p.height = c.height;
        p.bytes_per_pixel = c.bytes_per_pixel;
        p.stride = c.stride;
        p.is_float = c.is_float;
        // A small block whatever the record claims: the pin must refuse before reading it.
        if (c.has_pixels) p.pixels = (uint8_t*)heap_alloc_zero(64);
        // A refused picture is still consumed: the pin code frees it and clears the record, so
        // callers never free after pin_open, whichever way it ends.
        EXPECT_EQ(pin_open(&p, on_work(10, 10)), 0);
        EXPECT_EQ(p.pixels, nullptr) << "the record is empty afterwards";
        EXPECT_EQ(pin_count(), 0);
        EXPECT_EQ(FindWindowW(PIN_CLASS, nullptr), nullptr);
    }
    EXPECT_EQ(pin_open(nullptr, on_work(10, 10)), 0);
    PinState s;
    // Both functions must recognise a foreign window and leave it alone; a close command that
    // didn't check would destroy the backdrop under the remaining tests.
    EXPECT_EQ(pin_state(backdrop, &s), 0) << "not a pin";
    EXPECT_EQ(pin_command(backdrop, PIN_COMMAND_CLOSE), 0);
    EXPECT_TRUE(IsWindow(backdrop));
}

// The picture coordinate under screen position p along one side of the window.
double picture_at(long p, long start, long size, uint32_t side)
{
    // The half takes the centre of the screen pixel. With the window's left edge at 300, 100
    // pixels wide for 100 picture columns, the pointer at 330 is over 30.5.
    return ((double)(p - start) + 0.5) * side / (double)size;
}

TEST_F(Pin, WheelZoomsAroundThePointer)
{
    HWND pin = open_pin(picture_8bit(100, 80, RGB(90, 90, 90)), on_work(300, 200));
    ASSERT_NE(pin, nullptr);
    // Each turn starts from the zoom and position the one before left, so the order matters. One
    // notch is 120 and moves one zoom step: -240 goes from 160 over 125 to 100. The first 60
    // changes nothing and the second completes the notch. -1200 asks for ten steps and stops at
    // 25, where a further notch has no effect.
    struct Turn {
        int delta;
        POINT pointer;  // from the work area's corner
        int zoom;
    } turns[] = {
        {120, {330, 220}, 125}, {120, {400, 290}, 160}, {-240, {310, 290}, 100},
        {-120, {350, 240}, 80}, {60, {350, 240}, 80},   {60, {350, 240}, 100},  // a fine wheel's half notches
        {-1200, {305, 220}, 25}, {-120, {305, 220}, 25},
    };
    for (const Turn& t : turns) {
        POINT pointer = on_work(t.pointer.x, t.pointer.y);
        RECT before = window_rect(pin);
        SCOPED_TRACE(std::to_string(t.delta) + " at " + std::to_string(pointer.x) + "," + std::to_string(pointer.y) +
                     " from " + rect_text(before));
        ASSERT_TRUE(PtInRect(&before, pointer)) << "the case's pointer must be over the pin";
        EXPECT_EQ(send_wheel(pin, t.delta, pointer), 0);
        EXPECT_EQ(state_of(pin).zoom, t.zoom);
        RECT after = window_rect(pin);
        long w = after.right - after.left, h = after.bottom - after.top;
        EXPECT_EQ(w, pin_scaled_side(100, t.zoom)) << rect_text(after);
        EXPECT_EQ(h, pin_scaled_side(80, t.zoom)) << rect_text(after);
        // A half notch or a turn at the lowest zoom leaves the window as it was, so there is no
        // shift to measure. A zoom that wrongly failed to happen has already been caught by the
        // size checks above.
        if (EqualRect(&before, &after)) continue;
        double u0 = picture_at(pointer.x, before.left, before.right - before.left, 100);
        double v0 = picture_at(pointer.y, before.top, before.bottom - before.top, 80);
        // Window edges are whole pixels, so the picture may slip by up to half a screen pixel,
        // which is 0.5 * 100 / w picture columns. In the first turn 30.5 lies under the pointer
        // and w becomes 125, allowing 0.4: a left edge of 292 gives 38.5 * 0.8 = 30.8 and passes,
        // while 293 gives 30.0 and fails. The 1e-9 absorbs floating-point error.
        EXPECT_LE(fabs(picture_at(pointer.x, after.left, w, 100) - u0), 0.5 * 100 / w + 1e-9) << rect_text(after);
        EXPECT_LE(fabs(picture_at(pointer.y, after.top, h, 80) - v0), 0.5 * 80 / h + 1e-9) << rect_text(after);
    }
    EXPECT_EQ(state_of(pin).opacity, 100) << "the plain wheel leaves the opacity";
}

TEST_F(Pin, CtrlWheelSetsOpacityAndNothingElse)
{
    HWND pin = open_pin(picture_8bit(60, 40, RGB(90, 90, 90)), on_work(300, 200));
    ASSERT_NE(pin, nullptr);
    // Taken once before the first turn, so a small shift that added up over several turns would
    // show as well.
    const RECT placed = window_rect(pin);
    const POINT pointer = on_work(320, 210);
    // Opacity moves 10 points a notch and stays between 20 and 100, and the turns build on each
    // other. Alpha is that share of 255 with halves rounded up: 90 % is 229.5 and gives 230, 30 %
    // is 76.5 and gives 77.
    struct Turn {
        int delta, opacity;
        BYTE alpha;
    } turns[] = {{-120, 90, 230}, {-360, 60, 153}, {-1200, 20, 51}, {-120, 20, 51}, {120, 30, 77}, {1200, 100, 255}};
    for (const Turn& t : turns) {
        SCOPED_TRACE(t.delta);
        send_wheel(pin, t.delta, pointer, MK_CONTROL);
        PinState s = state_of(pin);
        EXPECT_EQ(s.opacity, t.opacity);
        EXPECT_EQ(s.alpha, t.alpha);
        EXPECT_EQ(s.zoom, 100);
        RECT now = window_rect(pin);
        EXPECT_TRUE(EqualRect(&now, &placed)) << rect_text(now);
    }
}

// What the screen shows: the picture one pixel a pixel where it was taken, the desktop through
// its clear part, and the picture's own light halved at half opacity. What shines through a
// partly transparent pin is left out: without a compositor Wine shows such a window over black.
TEST_F(Pin, TheScreenShowsThePictureAndThroughItsClearPart)
{
    // Strong in red and blue, where the backdrop has none. At half opacity both channels come to
    // about 110 whether green or black lies beneath, so the comparison leaves the green channel
    // out.
    const COLORREF PURPLE = RGB(220, 20, 220);
    const POINT at = on_work(500, 300);
    // Of the 40 columns, 0 to 24 are opaque and 25 to 39 are clear.
    HWND pin = open_pin(picture_8bit(40, 20, PURPLE, 15), at);
    ASSERT_NE(pin, nullptr);
    // Two pixels of margin on each side, so the samples just outside the window lie within the
    // shot.
    const RECT shot = {at.x - 2, at.y - 2, at.x + 42, at.y + 22};
    // The red and blue of the opaque part within `tolerance`, green everywhere else.
    auto shows = [&](COLORREF inside, int tolerance) {
        // The screen may follow the window's change with a delay, so a new shot is taken on each
        // try until one fits.
        return pump_until([&] {
            TestShot s = test_shoot(shot);
            auto matches = [&](COLORREF c) {
                return abs(GetRValue(c) - GetRValue(inside)) <= tolerance &&
                       abs(GetBValue(c) - GetBValue(inside)) <= tolerance;
            };
            // Samples sit on both sides of the borders: the first and last opaque pixels, the
            // first and last clear ones, and a pixel just left of and just below the window. A
            // picture shifted or scaled by a single pixel would miss at least one of them.
            return matches(s.pixel(at.x, at.y)) && matches(s.pixel(at.x + 24, at.y + 19)) &&
                   s.pixel(at.x + 25, at.y) == GREEN && s.pixel(at.x + 39, at.y + 19) == GREEN &&
                   s.pixel(at.x - 1, at.y) == GREEN && s.pixel(at.x, at.y + 20) == GREEN;
        });
    };
    EXPECT_TRUE(shows(PURPLE, 0)) << test_colour_text(test_shoot(shot).pixel(at.x, at.y));
    // Five notches of 10 points. Alpha is then 128, and 220 * 128 / 255 is about 110.4, so the
    // tolerance of 2 leaves room for rounding in the blend.
    send_wheel(pin, -5 * 120, at, MK_CONTROL);  // 50 %
    EXPECT_TRUE(shows(RGB(110, 0, 110), 2)) << test_colour_text(test_shoot(shot).pixel(at.x, at.y));

    // A float picture shows as its tone-mapped copy, brighter than SDR white clipped.
    SnipImage hdr = picture_float(10, 10, 3.0f, 0.5f, 0.0f);
    uint8_t mapped[4];
    // Must come before open_pin, which takes the pixels away. One pixel is enough because the
    // picture has a single colour. The result is in blue, green, red order, hence the reversed
    // indexes below.
    tone_map_to_sdr((const uint16_t*)hdr.pixels, 4, mapped, 4, 1, 1, hdr.sdr_white_nits, g_settings.HdrSdrRollOff);
    const COLORREF want = RGB(mapped[2], mapped[1], mapped[0]);
    const POINT hdr_at = on_work(600, 300);
    ASSERT_NE(open_pin(hdr, hdr_at), nullptr);
    // Fixed numbers keep the test from merely comparing the tone mapping with itself: red at 3.0
    // clips to 255, and linear 0.5 encodes to 188 in sRGB.
    EXPECT_EQ(want, RGB(255, 188, 0)) << test_colour_text(want);
    const RECT hdr_shot = {hdr_at.x, hdr_at.y, hdr_at.x + 10, hdr_at.y + 10};
    EXPECT_TRUE(pump_until([&] {
        TestShot s = test_shoot(hdr_shot);
        return s.pixel(hdr_at.x, hdr_at.y) == want && s.pixel(hdr_at.x + 9, hdr_at.y + 9) == want;
    })) << test_colour_text(test_shoot(hdr_shot).pixel(hdr_at.x, hdr_at.y));
}

INPUT mouse_button(DWORD flag)
{
    // No position is given, so the button acts wherever the cursor is; a move has to come first.
    INPUT input = {};
    input.type = INPUT_MOUSE;
    input.mi.dwFlags = flag;
    return input;
}

// Real input: a click gives the pin the focus, so Escape reaches it; a drag moves it by the
// pointer's way; a double-click closes it.
TEST_F(Pin, MouseAndKeysAsAUserGivesThem)
{
    const POINT at = on_work(400, 300);
    HWND first = open_pin(picture_8bit(80, 60, RGB(120, 120, 120)), at);
    HWND second = open_pin(picture_8bit(50, 40, RGB(60, 60, 60)), on_work(700, 300));
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);

    // Opening pins may have changed the foreground. Giving it back to the backdrop makes sure that
    // the click is what activates the first pin.
    SetForegroundWindow(backdrop);
    ASSERT_TRUE(pump_until([] { return GetForegroundWindow() == backdrop; }));
    test_click({at.x + 10, at.y + 10});
    EXPECT_TRUE(pump_until([&] { return GetForegroundWindow() == first && GetFocus() == first; }));

    // The press is 10 pixels away from the click just before, beyond the usual double-click
    // distance; otherwise the two could pair up and close the pin. The way is 50 right and 30
    // down, in five moves of 10 and 6.
    const POINT from = {at.x + 20, at.y + 20}, to = {at.x + 70, at.y + 50};
    std::vector<INPUT> drag = {test_mouse_move_input(from), mouse_button(MOUSEEVENTF_LEFTDOWN)};
    for (int i = 1; i <= 5; i++)
        drag.push_back(test_mouse_move_input({from.x + (to.x - from.x) * i / 5, from.y + (to.y - from.y) * i / 5}));
    drag.push_back(mouse_button(MOUSEEVENTF_LEFTUP));
    // Sent as one batch, so no other input can slip in between the press, the moves and the
    // release.
    SendInput((UINT)drag.size(), drag.data(), sizeof(INPUT));
    const RECT moved = {at.x + 50, at.y + 30, at.x + 130, at.y + 90};
    EXPECT_TRUE(pump_until([&] {
        RECT r = window_rect(first);
        // The rectangle is right as soon as the last move is handled, but the drag ends with the
        // release, so the mouse capture must be gone too before keys are tried.
        return EqualRect(&r, &moved) && GetCapture() == nullptr;
    })) << rect_text(window_rect(first));

    // Sent directly to the pin, so it has been handled when the call returns and the window can be
    // checked without waiting.
    SendMessageW(first, WM_KEYDOWN, VK_SPACE, 0);
    EXPECT_TRUE(IsWindow(first)) << "only Escape closes";
    // Real key input goes to the window with the focus, which the first pin got from the click.
    test_key(VK_ESCAPE);
    EXPECT_TRUE(pump_until([&] { return !IsWindow(first); }));
    EXPECT_EQ(pin_count(), 1);
    EXPECT_EQ(pin_window(0), second);

    const POINT inside = on_work(720, 320);
    test_mouse_to(inside);
    // The presses below carry no position, so the cursor must have arrived over the second pin
    // before they are sent.
    ASSERT_TRUE(pump_until([&] {
        POINT p;
        return GetCursorPos(&p) && p.x == inside.x && p.y == inside.y;
    }));
    INPUT twice[4] = {mouse_button(MOUSEEVENTF_LEFTDOWN), mouse_button(MOUSEEVENTF_LEFTUP),
                      mouse_button(MOUSEEVENTF_LEFTDOWN), mouse_button(MOUSEEVENTF_LEFTUP)};
    // Both clicks go out together at one spot, which keeps them within the double-click time
    // however slow the machine is.
    SendInput(4, twice, sizeof(INPUT));
    EXPECT_TRUE(pump_until([&] { return !IsWindow(second); }));
    EXPECT_EQ(pin_count(), 0);
}

TEST_F(Pin, CloseAllLeavesNothing)
{
    HWND pins[] = {open_pin(picture_8bit(30, 30, RGB(1, 2, 3)), on_work(10, 10)),
                   open_pin(picture_float(30, 30, 2.0f, 2.0f, 2.0f), on_work(50, 10)),
                   open_pin(picture_8bit(30, 30, RGB(1, 2, 3), 29), on_work(90, 10))};
    for (HWND p : pins) ASSERT_NE(p, nullptr);
    EXPECT_EQ(pin_count(), 3);
    // The middle pin is closed to show that the others keep their order and move up: the third is
    // then found at index 1.
    EXPECT_EQ(pin_command(pins[1], PIN_COMMAND_CLOSE), 1);
    EXPECT_FALSE(IsWindow(pins[1]));
    EXPECT_EQ(pin_window(0), pins[0]);
    EXPECT_EQ(pin_window(1), pins[2]) << "oldest first";
    pin_close_all();
    EXPECT_EQ(pin_count(), 0);
    for (HWND p : pins) EXPECT_FALSE(IsWindow(p));
    EXPECT_EQ(FindWindowW(PIN_CLASS, nullptr), nullptr);
    pin_close_all();  // nothing left to close
    EXPECT_EQ(pin_count(), 0);
}

TEST_F(Pin, DisplayChangeBringsLostPinsBack)
{
    const long screen_right = GetSystemMetrics(SM_XVIRTUALSCREEN) + GetSystemMetrics(SM_CXVIRTUALSCREEN);
    const long screen_bottom = GetSystemMetrics(SM_YVIRTUALSCREEN) + GetSystemMetrics(SM_CYVIRTUALSCREEN);
    HWND shown = open_pin(picture_8bit(60, 40, RGB(9, 9, 9)), on_work(100, 100));
    // 500 right of and 300 below the whole virtual screen, so it touches no display.
    HWND lost = open_pin(picture_8bit(60, 40, RGB(9, 9, 9)), {screen_right + 500, screen_bottom + 300});
    // Only its left 20 of 60 columns are within the work area.
    HWND edge = open_pin(picture_8bit(60, 40, RGB(9, 9, 9)), {work.right - 20, work.top + 200});
    ASSERT_NE(shown, nullptr);
    ASSERT_NE(lost, nullptr);
    ASSERT_NE(edge, nullptr);
    const RECT shown_at = window_rect(shown);
    RECT lost_at = window_rect(lost);
    // If opening the pin had already pulled it onto a display, the rest of the test would prove
    // nothing.
    ASSERT_GE(lost_at.left, screen_right) << "placed off every display: " << rect_text(lost_at);

    // Called directly, as the displays themselves don't change here. The expected places below are
    // taken from the primary work area, so they hold where that display is the nearest to the
    // bottom right of the virtual screen.
    pin_displays_changed();
    RECT r = window_rect(shown);
    EXPECT_TRUE(EqualRect(&r, &shown_at)) << "a pin on a display stays: " << rect_text(r);
    // The lost one into the corner of the work area nearest to it, the one half off the edge
    // just inside.
    const RECT lost_want = {work.right - 60, work.bottom - 40, work.right, work.bottom};
    r = window_rect(lost);
    EXPECT_TRUE(EqualRect(&r, &lost_want)) << rect_text(r);
    // Just the horizontal position is corrected: the pin moves 40 pixels left so that its right
    // edge meets the work area's, and its top stays at 200.
    const RECT edge_want = {work.right - 60, work.top + 200, work.right, work.top + 240};
    r = window_rect(edge);
    EXPECT_TRUE(EqualRect(&r, &edge_want)) << rect_text(r);
    PinState s = state_of(lost);
    EXPECT_EQ(s.zoom, 100) << "moved, not resized";
}

// Results of the save jobs, as the host window receives them.
std::vector<SnipResult> g_results;

LRESULT CALLBACK host_proc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam)
{
    switch (message) {
    case WM_SNIP_SAVED:
        // The message carries a heap block. Once handoff_take agrees, the block belongs to this
        // window, which copies the result out and then frees it; if it declines, the block must
        // not be touched.
        if (handoff_take((const void*)lparam)) {
            g_results.push_back(*(SnipResult*)lparam);
            heap_free((void*)lparam);
        }
        return 0;
    // Windows asks the clipboard's owner for promised formats with these messages. Without an
    // answer, formats that a copy put off would stay empty.
    case WM_RENDERFORMAT: clipboard_render(hwnd, (UINT)wparam, CLIPBOARD_RENDER_WAIT_MS); return 0;
    case WM_RENDERALLFORMATS: clipboard_render_all(hwnd, CLIPBOARD_RENDER_WAIT_MS); return 0;
    case WM_DESTROYCLIPBOARD: clipboard_drop(); return 0;
    default: return DefWindowProcW(hwnd, message, wparam, lparam);
    }
}

// Copy fills the clipboard only, Save writes files only, and an HDR pin saves its float picture
// (its HDR PNG is made); the pin keeps its picture and stays open.
TEST_F(Pin, CopyAndSaveHandTheWholePictureToAJob)
{
    ASSERT_EQ(imaging_init(), 1);
    // Settings are global, so they are kept and put back at the end. Starting from the defaults
    // makes the outcome independent of what was set before.
    const Settings kept = g_settings;
    std::wstring dir = test_scratch_dir(L"pin");
    settings_defaults(&g_settings);
    text_copy(g_settings.SaveFolder, SETTING_TEXT_PATH, dir.c_str());
    text_copy(g_settings.HdrFormat, SETTING_TEXT_SHORT, L"png");
    // With this off, an HDR save is expected to leave just the PNG, which is why the table counts
    // one file for it.
    g_settings.HdrSdrSidecar = 0;
    WNDCLASSW wc = {};
    wc.lpfnWndProc = host_proc;
    wc.hInstance = GetModuleHandleW(nullptr);
    wc.lpszClassName = HOST_CLASS;
    RegisterClassW(&wc);
    const HWND kept_host = g_host_hwnd;
    // Must exist before the first command, since the jobs send their results to g_host_hwnd. The
    // window is never shown and needs no size; it only receives messages.
    g_host_hwnd = CreateWindowExW(0, HOST_CLASS, L"", WS_POPUP, 0, 0, 0, 0, nullptr, nullptr, wc.hInstance, nullptr);
    ASSERT_NE(g_host_hwnd, nullptr);

    struct Case {
        const char* what;
        int is_float, command;
        int copied, saved, hdr_png;
        size_t files;
    } cases[] = {
        {"copy", 0, PIN_COMMAND_COPY, 1, 0, 0, 0},
        {"save", 0, PIN_COMMAND_SAVE, 0, 1, 0, 1},
        {"save HDR", 1, PIN_COMMAND_SAVE, 0, 1, 1, 1},
        {"copy HDR", 1, PIN_COMMAND_COPY, 1, 0, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The folder is emptied for each case, so the count of files is that of this job alone.
        test_remove_tree(dir);
        CreateDirectoryW(dir.c_str(), nullptr);
        g_results.clear();
        SnipImage picture = c.is_float ? picture_float(12, 8, 3.0f, 1.0f, 0.5f) : picture_8bit(12, 8, RGB(5, 6, 7));
        HWND pin = open_pin(picture, on_work(100, 100));
        ASSERT_NE(pin, nullptr);
        // 1 means that the job was started, not finished; the outcome arrives later as a message,
        // so the thread has to pump.
        ASSERT_EQ(pin_command(pin, c.command), 1);
        // The result alone isn't enough: waiting for the running count to reach 0 as well keeps a
        // job from still being at work when the folder is listed or removed. The limit is longer
        // than usual because encoding and writing take time.
        ASSERT_TRUE(pump_until([] { return !g_results.empty() && save_jobs_running() == 0; }, 30000));
        const SnipResult& r = g_results[0];
        EXPECT_EQ(r.copied, c.copied);
        EXPECT_EQ(r.saved, c.saved);
        // Tells what kind of picture was handed over, so it is set for an HDR copy as well, while
        // hdr_png is set only where such a file was saved.
        EXPECT_EQ(r.hdr, c.is_float);
        EXPECT_EQ(r.hdr_png, c.hdr_png);
        std::vector<std::wstring> files = test_list_files(dir);
        EXPECT_EQ(files.size(), c.files);
        if (c.hdr_png && !files.empty()) EXPECT_NE(files[0].find(L"(HDR)"), std::wstring::npos);
        PinState s = state_of(pin);
        EXPECT_EQ(s.picture_width, 12u);
        EXPECT_EQ(s.is_float, c.is_float);
        pin_close_all();
    }
    // Destroyed while its procedure can still answer: if this window owns the clipboard with
    // formats still promised, Windows asks for them now. The global is restored afterwards because
    // it holds the handle being destroyed.
    DestroyWindow(g_host_hwnd);
    g_host_hwnd = kept_host;
    g_settings = kept;
    test_remove_tree(dir);
}

} // namespace
