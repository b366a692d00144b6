#include "app/timed_snip.h"

#include <dwmapi.h>

#include "app/countdown_layout.h"
#include "app/host.h"
#include "app/snip_controller.h"
#include "base/dpi.h"
#include "base/gdi.h"
#include "base/log.h"
#include "base/text.h"
#include "capture/capture.h"
#include "hotkeys/hotkey.h"
#include "lang/strings.h"
#include "record/record.h"
#include "record/record_bar_layout.h"
#include "snip/crop.h"

namespace {

const wchar_t LABEL_CLASS[] = L"Vistrel.Countdown";
const COLORREF LABEL_BACKGROUND = RGB(32, 32, 36);  // the record bar's
const COLORREF LABEL_TEXT = RGB(240, 242, 246);
// How long the grab waits for the screen to show what lay beneath the frame and the label: a
// window below that does not paint (its program hangs) must not hold the snip for ever.
enum { CLEAR_WAIT_MS = 1500, CLEAR_LOOK_MS = 15, PROBES_MAX = 5 };

struct TimedSnip {
    int active;    // counting down, or the grab at its end under way
    int grabbing;  // the frame and label are going and the grab follows
    int cancel_text;  // a cancel that came during the grab: its balloon text, or TIMED_QUIET
    const wchar_t* cancel_why;
    OverlayResult chosen;
    RECT desktop;  // the virtual desktop the area was chosen on
    RECT area;     // screen
    uint64_t deadline;  // GetTickCount64
    int shown;          // the seconds on the label
    UINT_PTR timer;
    HWND frame, label;
    RECT label_rect;  // screen
    GdiSurface face;  // what the label shows, also what a grab must no longer find
    HFONT font;
};
TimedSnip g_timed;

void face_paint(int seconds)
{
    GdiSurface& f = g_timed.face;
    if (!f.dc) return;
    RECT all = {0, 0, f.width, f.height};
    gdi_fill(f.dc, &all, LABEL_BACKGROUND);
    wchar_t text[8];
    text_format(text, 8, L"%d", seconds);
    HGDIOBJ old_font = g_timed.font ? SelectObject(f.dc, g_timed.font) : nullptr;
    SetBkMode(f.dc, TRANSPARENT);
    SetTextColor(f.dc, LABEL_TEXT);
    DrawTextW(f.dc, text, -1, &all, DT_SINGLELINE | DT_CENTER | DT_VCENTER);
    if (old_font) SelectObject(f.dc, old_font);
    GdiFlush();
}

void label_paint(HWND hwnd)
{
    PAINTSTRUCT ps;
    HDC dc = BeginPaint(hwnd, &ps);
    if (!dc) return;
    const GdiSurface& f = g_timed.face;
    if (f.dc) BitBlt(dc, 0, 0, f.width, f.height, f.dc, 0, 0, SRCCOPY);
    EndPaint(hwnd, &ps);
}

LRESULT CALLBACK label_proc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp)
{
    switch (msg) {
    case WM_PAINT: label_paint(hwnd); return 0;
    case WM_ERASEBKGND: return 1;
    case WM_NCHITTEST: return HTTRANSPARENT;  // the pointer belongs to what is beneath
    }
    return DefWindowProcW(hwnd, msg, wp, lp);
}

// The label beside the area on its monitor's work area, showing the whole delay; null when it
// cannot be made (the countdown runs without it).
HWND label_create(int seconds)
{
    TimedSnip& t = g_timed;
    RECT work;
    int dpi = (int)dpi_of_area(&t.area, &work);
    int width = dpi_scale(COUNTDOWN_LABEL_WIDTH, dpi), height = dpi_scale(COUNTDOWN_LABEL_HEIGHT, dpi);
    t.label_rect = countdown_label_place(&t.area, &work, width, height, RECORD_FRAME_RING,
                                         dpi_scale(COUNTDOWN_LABEL_GAP, dpi));
    t.font = CreateFontW(-dpi_scale(24, dpi), 0, 0, 0, FW_SEMIBOLD, FALSE, FALSE, FALSE, DEFAULT_CHARSET,
                         OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS, CLEARTYPE_QUALITY, DEFAULT_PITCH | FF_DONTCARE,
                         L"Segoe UI");
    if (!gdi_surface_make(&t.face, width, height)) return nullptr;
    face_paint(seconds);

    WNDCLASSW wc = {};
    wc.lpfnWndProc = label_proc;
    wc.hInstance = GetModuleHandleW(nullptr);
    wc.hCursor = LoadCursorW(nullptr, IDC_ARROW);
    wc.lpszClassName = LABEL_CLASS;
    RegisterClassW(&wc);  // already registered by an earlier countdown is fine
    HWND label = CreateWindowExW(WS_EX_NOACTIVATE | WS_EX_TOOLWINDOW | WS_EX_TOPMOST | WS_EX_TRANSPARENT, LABEL_CLASS,
                                 L"", WS_POPUP, t.label_rect.left, t.label_rect.top, width, height, nullptr, nullptr,
                                 wc.hInstance, nullptr);
    if (!label) return nullptr;
    int corner = dpi_scale(10, dpi);
    HRGN rounded = CreateRoundRectRgn(0, 0, width + 1, height + 1, corner, corner);
    if (rounded && !SetWindowRgn(label, rounded, FALSE)) DeleteObject(rounded);
    ShowWindow(label, SW_SHOWNOACTIVATE);
    return label;
}

// The frame and the label leave the screen; what they looked like stays for the grab to check.
void windows_destroy(void)
{
    TimedSnip& t = g_timed;
    if (t.label) DestroyWindow(t.label);
    if (t.frame) DestroyWindow(t.frame);
    t.label = t.frame = nullptr;
}

void state_clear(void)
{
    TimedSnip& t = g_timed;
    if (t.timer) KillTimer(nullptr, t.timer);
    windows_destroy();
    gdi_surface_free(&t.face);
    if (t.font) DeleteObject(t.font);
    overlay_result_free(&t.chosen);
    hotkey_set_countdown(0);
    t = TimedSnip{};
}

// One place on the screen that showed our frame or label: a grab of it, and what we drew there.
struct Probe {
    RECT screen;
    GdiSurface shot, ours;
};

int screen_read_gdi(const RECT* screen, GdiSurface* shot)
{
    HDC dc = GetDC(nullptr);
    if (!dc) return 0;
    int ok = BitBlt(shot->dc, 0, 0, shot->width, shot->height, dc, screen->left, screen->top, SRCCOPY);
    GdiFlush();
    ReleaseDC(nullptr, dc);
    return ok;
}

TimedScreenRead g_screen_read = screen_read_gdi;

int probe_add(Probe* probes, int* count, RECT screen, const GdiSurface* face)
{
    RECT virtual_screen = capture_virtual_desktop(), seen;
    if (!IntersectRect(&seen, &screen, &virtual_screen)) return 1;  // never on the screen
    Probe& p = probes[*count];
    p.screen = seen;
    long w = seen.right - seen.left, h = seen.bottom - seen.top;
    if (!gdi_surface_make(&p.shot, w, h) || !gdi_surface_make(&p.ours, w, h)) {
        gdi_surface_free(&p.shot);
        return 0;
    }
    RECT all = {0, 0, w, h};
    if (face) BitBlt(p.ours.dc, 0, 0, w, h, face->dc, seen.left - screen.left, seen.top - screen.top, SRCCOPY);
    else gdi_fill(p.ours.dc, &all, RECORD_FRAME_COLOUR);
    GdiFlush();
    (*count)++;
    return 1;
}

// Of the pixels our windows covered, how many the screen still shows as ours.
size_t probes_left(Probe* probes, int count, size_t* total)
{
    size_t left = 0;
    *total = 0;
    for (int i = 0; i < count; i++) {
        Probe& p = probes[i];
        size_t n = (size_t)p.shot.width * (size_t)p.shot.height;
        *total += n;
        if (!g_screen_read(&p.screen, &p.shot)) return n;  // unread counts as still there
        left += countdown_pixels_left(p.shot.bits, p.ours.bits, n);
    }
    return left;
}

// Only the paint of this thread's own windows (a pin beneath the frame) runs meanwhile; sent
// messages, the keyboard hook's among them, are answered by the peek. A trigger or an Escape
// posted meanwhile waits for the grab.
void paint_own_windows(void)
{
    MSG msg;
    while (PeekMessageW(&msg, nullptr, WM_PAINT, WM_PAINT, PM_REMOVE)) DispatchMessageW(&msg);
}

} // namespace

int timed_screen_clear_wait(const RECT* frame_rect, const RECT* label_rect, const GdiSurface* face, DWORD wait_ms)
{
    BOOL composed = FALSE;
    if (SUCCEEDED(DwmIsCompositionEnabled(&composed)) && composed) DwmFlush();

    Probe probes[PROBES_MAX] = {};
    int count = 0, made = 1;
    if (frame_rect) {
        const RECT& f = *frame_rect;
        const long ring = RECORD_FRAME_RING;
        const RECT strips[4] = {{f.left, f.top, f.right, f.top + ring},
                                {f.left, f.bottom - ring, f.right, f.bottom},
                                {f.left, f.top + ring, f.left + ring, f.bottom - ring},
                                {f.right - ring, f.top + ring, f.right, f.bottom - ring}};
        for (const RECT& strip : strips) made = made && probe_add(probes, &count, strip, nullptr);
    }
    if (label_rect && face && face->dc) made = made && probe_add(probes, &count, *label_rect, face);

    uint64_t start = GetTickCount64();
    int looks = 0, gone = 1;
    size_t left = 0, total = 0;
    while (made && count > 0) {
        left = probes_left(probes, count, &total);
        looks++;
        gone = countdown_gone(left, total);
        if (gone || GetTickCount64() - start >= wait_ms) break;
        MsgWaitForMultipleObjects(0, nullptr, FALSE, CLEAR_LOOK_MS, QS_ALLINPUT);
        paint_own_windows();
    }
    unsigned long long waited = GetTickCount64() - start;
    if (!made) log_write(L"timed: cannot look at the screen, grabbing without waiting");
    else if (gone) log_write(L"timed: frame and label off the screen after %llu ms (%d look(s))", waited, looks);
    else
        log_write(L"timed: %u of %u pixels still look like the frame or label after %llu ms, grabbing",
                  (unsigned)left, (unsigned)total, waited);
    for (int i = 0; i < count; i++) {
        gdi_surface_free(&probes[i].shot);
        gdi_surface_free(&probes[i].ours);
    }
    return made && gone;
}

void timed_snip_set_screen_read(TimedScreenRead read) { g_screen_read = read ? read : screen_read_gdi; }

namespace {

// The countdown is over: frame and label go, the screen is waited for, and the area is taken
// from it like any snip.
void countdown_end(void)
{
    TimedSnip& t = g_timed;
    t.grabbing = 1;
    KillTimer(nullptr, t.timer);
    t.timer = 0;
    hotkey_set_countdown(0);
    RECT frame_rect = {};
    int had_frame = t.frame && GetWindowRect(t.frame, &frame_rect), had_label = t.label != nullptr;
    windows_destroy();
    timed_screen_clear_wait(had_frame ? &frame_rect : nullptr, had_label ? &t.label_rect : nullptr, &t.face,
                            CLEAR_WAIT_MS);
    if (t.cancel_why) {
        log_write(L"timed: cancelled (%s) as the countdown ended", t.cancel_why);
        int text = t.cancel_text;
        state_clear();
        if (text != TIMED_QUIET) tray_balloon(APP_NAME, lang_text(text));
        return;
    }
    OverlayResult chosen = t.chosen;
    RECT desktop = t.desktop;
    t.chosen = OverlayResult{};  // moved out: the snip below owns the outline now
    state_clear();
    log_write(L"timed: taking the area");
    snip_take_chosen(&chosen, &desktop);
    overlay_result_free(&chosen);
}

void CALLBACK countdown_tick(HWND, UINT, UINT_PTR, DWORD)
{
    TimedSnip& t = g_timed;
    if (!t.active || t.grabbing) return;
    uint64_t now = GetTickCount64();
    if (now >= t.deadline) {
        countdown_end();
        return;
    }
    uint32_t left = (uint32_t)(t.deadline - now);
    int shown = countdown_seconds_shown(left);
    if (shown != t.shown) {
        t.shown = shown;
        face_paint(shown);
        if (t.label) InvalidateRect(t.label, nullptr, FALSE);
    }
    // Next when the label's number changes, or at the end.
    UINT next = left % 1000 ? left % 1000 : 1000;
    UINT_PTR again = SetTimer(nullptr, t.timer, next, countdown_tick);
    if (!again) {  // without a timer the frame would stay on the screen for ever
        log_write(L"timed: the countdown's timer failed (0x%08lX)", (unsigned long)GetLastError());
        timed_snip_cancel(L"no timer", MSG_TIMED_CANCELLED);
        return;
    }
    t.timer = again;
}

} // namespace

int timed_snip_start(OverlayResult* chosen, const RECT* desktop)
{
    timed_snip_cancel(L"a new countdown", TIMED_QUIET);
    int seconds = countdown_delay_valid(chosen->delay);
    if (seconds == 0) return 0;  // nothing to count down
    TimedSnip& t = g_timed;
    t.chosen = *chosen;
    t.chosen.markup = Markup{};  // no marks before the grab; the result keeps what it has
    chosen->poly = nullptr;
    chosen->polyCount = 0;
    t.desktop = *desktop;
    t.area = chosen->rect;
    OffsetRect(&t.area, desktop->left, desktop->top);
    t.active = 1;
    t.deadline = GetTickCount64() + (uint64_t)seconds * 1000;
    t.shown = seconds;
    // Around the whole desktop the frame would lie off the screen.
    if (chosen->mode != MODE_FULLSCREEN) t.frame = record_frame_create(&t.area);
    t.label = label_create(seconds);
    if (!t.label) log_write(L"timed: no countdown label (0x%08lX)", (unsigned long)GetLastError());
    t.timer = SetTimer(nullptr, 0, 1000, countdown_tick);
    if (!t.timer) {
        log_write(L"timed: the countdown cannot run (0x%08lX)", (unsigned long)GetLastError());
        state_clear();
        tray_balloon(APP_NAME, lang_text(MSG_TIMED_CANCELLED));
        return 0;
    }
    hotkey_set_countdown(1);
    log_write(L"timed: counting down %d s over %ldx%ld at %ld,%ld (mode %d), label at %ld,%ld", seconds,
              (long)(t.area.right - t.area.left), (long)(t.area.bottom - t.area.top), (long)t.area.left,
              (long)t.area.top, (int)chosen->mode, (long)t.label_rect.left, (long)t.label_rect.top);
    return 1;
}

void timed_snip_cancel(const wchar_t* why, int balloon_text)
{
    TimedSnip& t = g_timed;
    if (!t.active) return;
    if (t.grabbing) {  // the grab's wait is under way: it ends the snip when the wait is over
        t.cancel_why = why;
        t.cancel_text = balloon_text;
        return;
    }
    uint64_t now = GetTickCount64();
    log_write(L"timed: cancelled (%s) with %u ms to go", why, (unsigned)(t.deadline > now ? t.deadline - now : 0));
    state_clear();
    if (balloon_text != TIMED_QUIET) tray_balloon(APP_NAME, lang_text(balloon_text));
}
