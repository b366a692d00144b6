// The two windows shown while a recording runs: a red ring just outside the recorded area (so it
// is not recorded itself) and a dark, rounded, topmost bar with a red dot, the elapsed time and
// a Stop button. Both live on the user-interface thread and never take the focus. Placement and
// sizes come from record_bar_layout.h.
#include "record/record.h"

#include "base/dpi.h"
#include "base/gdi.h"
#include "base/log.h"
#include "record/record_bar_layout.h"

namespace {

const wchar_t BAR_CLASS[] = L"Vistrel.RecordBar";
const wchar_t FRAME_CLASS[] = L"Vistrel.RecordFrame";
enum { BAR_TIMER_ID = 1, BAR_TIMER_MS = 250 };

const COLORREF BACKGROUND = RGB(32, 32, 36);
const COLORREF STOP_HOVER = RGB(58, 58, 66);
const COLORREF TEXT = RGB(240, 242, 246);

struct RecordBarState {
    int32_t classes_registered;
    HWND bar, frame;
    HWND host_window;  // borrowed: where Stop posts stop_message
    UINT stop_message;
    int32_t hover;  // the pointer is over the Stop button
    int32_t dragging;
    POINT grab;  // where the pointer holds the bar being dragged, from its top-left corner
    HFONT font;
    RECT stop_rect;  // bar client coordinates
};
RecordBarState g_bar;

void bar_paint(HWND hwnd)
{
    PAINTSTRUCT ps;
    HDC dc = BeginPaint(hwnd, &ps);
    if (!dc) return;
    int dpi = (int)dpi_of_window(hwnd);
    uint32_t elapsed = record_elapsed_ms();
    RECT client, dot, time;
    GetClientRect(hwnd, &client);
    record_bar_paint_rects(&client, dpi, &dot, &time);

    gdi_fill(dc, &client, BACKGROUND);
    // The dot through the DC's own brush, as the fills are: nothing made and deleted per second.
    HGDIOBJ old_pen = SelectObject(dc, GetStockObject(NULL_PEN));
    HGDIOBJ old_brush = SelectObject(dc, GetStockObject(DC_BRUSH));
    SetDCBrushColor(dc, RECORD_FRAME_COLOUR);
    Ellipse(dc, dot.left, dot.top, dot.right, dot.bottom);
    if (g_bar.hover) gdi_fill(dc, &g_bar.stop_rect, STOP_HOVER);

    HGDIOBJ old_font = g_bar.font ? SelectObject(dc, g_bar.font) : nullptr;
    int old_mode = SetBkMode(dc, TRANSPARENT);
    COLORREF old_colour = SetTextColor(dc, TEXT);
    wchar_t text[RECORD_BAR_TIME_CAP];
    record_bar_time_text(elapsed, text, RECORD_BAR_TIME_CAP);
    DrawTextW(dc, text, -1, &time, DT_SINGLELINE | DT_VCENTER | DT_LEFT);
    RECT stop = g_bar.stop_rect;
    DrawTextW(dc, L"Stop", -1, &stop, DT_SINGLELINE | DT_CENTER | DT_VCENTER);

    SetTextColor(dc, old_colour);
    SetBkMode(dc, old_mode);
    if (old_font) SelectObject(dc, old_font);
    SelectObject(dc, old_brush);
    SelectObject(dc, old_pen);
    EndPaint(hwnd, &ps);
}

// Anywhere but the Stop button counts as the caption: a press there starts a drag.
LRESULT bar_hit_test(HWND hwnd, LPARAM lp)
{
    POINT p = point_from_lparam(lp);
    ScreenToClient(hwnd, &p);
    return PtInRect(&g_bar.stop_rect, p) ? HTCLIENT : HTCAPTION;
}

// The system's own move loop activates the window it moves (Wine's does), so the bar follows
// the captured mouse itself and is moved without activation.
void bar_drag_start(HWND hwnd)
{
    POINT at = point_from_lparam((LPARAM)GetMessagePos());
    RECT r;
    GetWindowRect(hwnd, &r);
    g_bar.grab = {at.x - r.left, at.y - r.top};
    g_bar.dragging = 1;
    SetCapture(hwnd);
}

void bar_drag_to(HWND hwnd)
{
    POINT at = point_from_lparam((LPARAM)GetMessagePos());
    SetWindowPos(hwnd, nullptr, at.x - g_bar.grab.x, at.y - g_bar.grab.y, 0, 0,
                 SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

void bar_mouse_move(HWND hwnd, LPARAM lp)
{
    if (g_bar.dragging) {
        bar_drag_to(hwnd);
        return;
    }
    int hover = PtInRect(&g_bar.stop_rect, point_from_lparam(lp)) ? 1 : 0;
    if (hover != g_bar.hover) {
        g_bar.hover = hover;
        InvalidateRect(hwnd, nullptr, FALSE);
    }
    if (hover) {
        TRACKMOUSEEVENT track = {};
        track.cbSize = sizeof track;
        track.dwFlags = TME_LEAVE;
        track.hwndTrack = hwnd;
        TrackMouseEvent(&track);
    }
}

void bar_left_up(LPARAM lp)
{
    if (g_bar.dragging) {
        ReleaseCapture();  // ends the drag through WM_CAPTURECHANGED
        return;
    }
    if (PtInRect(&g_bar.stop_rect, point_from_lparam(lp)) && g_bar.host_window)
        PostMessageW(g_bar.host_window, g_bar.stop_message, 0, 0);
}

void bar_mouse_leave(HWND hwnd)
{
    g_bar.hover = 0;
    InvalidateRect(hwnd, nullptr, FALSE);
}

LRESULT CALLBACK bar_proc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp)
{
    switch (msg) {
    case WM_PAINT: bar_paint(hwnd); return 0;
    case WM_ERASEBKGND: return 1;
    case WM_NCHITTEST: return bar_hit_test(hwnd, lp);
    // WS_EX_NOACTIVATE alone does not keep a click from activating the bar on Wine.
    case WM_MOUSEACTIVATE: return MA_NOACTIVATE;
    case WM_NCLBUTTONDOWN:
        if (wp != HTCAPTION) break;
        bar_drag_start(hwnd);
        return 0;
    case WM_CAPTURECHANGED: g_bar.dragging = 0; return 0;
    case WM_TIMER:
        if (wp != BAR_TIMER_ID) break;
        InvalidateRect(hwnd, nullptr, FALSE);
        return 0;
    case WM_MOUSEMOVE: bar_mouse_move(hwnd, lp); return 0;
    case WM_LBUTTONUP: bar_left_up(lp); return 0;
    case WM_MOUSELEAVE: bar_mouse_leave(hwnd); return 0;
    }
    return DefWindowProcW(hwnd, msg, wp, lp);
}

void frame_paint(HWND hwnd)
{
    PAINTSTRUCT ps;
    HDC dc = BeginPaint(hwnd, &ps);
    if (!dc) return;
    RECT client;
    GetClientRect(hwnd, &client);
    gdi_fill(dc, &client, RECORD_FRAME_COLOUR);
    EndPaint(hwnd, &ps);
}

LRESULT CALLBACK frame_proc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp)
{
    switch (msg) {
    case WM_PAINT: frame_paint(hwnd); return 0;
    case WM_ERASEBKGND: return 1;
    }
    return DefWindowProcW(hwnd, msg, wp, lp);
}

int classes_register(void)
{
    if (g_bar.classes_registered) return 1;
    WNDCLASSW wc = {};
    wc.hInstance = GetModuleHandleW(nullptr);
    wc.hCursor = LoadCursorW(nullptr, IDC_ARROW);
    wc.lpfnWndProc = bar_proc;
    wc.lpszClassName = BAR_CLASS;
    // A class left registered by an earlier, failed attempt counts as registered.
    if (!RegisterClassW(&wc) && GetLastError() != ERROR_CLASS_ALREADY_EXISTS) {
        log_write(L"record: cannot register the record bar's class (0x%08lX)", (unsigned long)GetLastError());
        return 0;
    }
    wc.lpfnWndProc = frame_proc;
    wc.lpszClassName = FRAME_CLASS;
    if (!RegisterClassW(&wc) && GetLastError() != ERROR_CLASS_ALREADY_EXISTS) {
        log_write(L"record: cannot register the record frame's class (0x%08lX)", (unsigned long)GetLastError());
        return 0;
    }
    g_bar.classes_registered = 1;
    return 1;
}

} // namespace

HWND record_frame_create(const RECT* area)
{
    if (!area || !classes_register()) return nullptr;
    RECT r, hole;
    record_frame_rects(area, &r, &hole);
    HWND frame = CreateWindowExW(WS_EX_NOACTIVATE | WS_EX_TOOLWINDOW | WS_EX_TRANSPARENT | WS_EX_TOPMOST, FRAME_CLASS,
                                 L"", WS_POPUP, r.left, r.top, r.right - r.left, r.bottom - r.top, nullptr, nullptr,
                                 GetModuleHandleW(nullptr), nullptr);
    if (!frame) {
        log_write(L"record: no frame around the area (0x%08lX)", (unsigned long)GetLastError());
        return nullptr;
    }
    HRGN ring = CreateRectRgn(0, 0, r.right - r.left, r.bottom - r.top);
    HRGN inside = CreateRectRgn(hole.left, hole.top, hole.right, hole.bottom);
    // Without its region the frame would cover the picture inside: better none at all.
    int cut = ring && inside && CombineRgn(ring, ring, inside, RGN_DIFF) != ERROR;
    if (inside) DeleteObject(inside);
    if (cut && SetWindowRgn(frame, ring, FALSE)) {
        ShowWindow(frame, SW_SHOWNOACTIVATE);
        return frame;
    }
    if (ring) DeleteObject(ring);  // the window owns it only once SetWindowRgn succeeded
    log_write(L"record: the frame's region failed, showing no frame");
    DestroyWindow(frame);
    return nullptr;
}

namespace {

void font_create(int dpi)
{
    if (g_bar.font) DeleteObject(g_bar.font);
    g_bar.font = CreateFontW(-dpi_scale(13, dpi), 0, 0, 0, FW_SEMIBOLD, FALSE, FALSE, FALSE, DEFAULT_CHARSET,
                             OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS, CLEARTYPE_QUALITY, DEFAULT_PITCH | FF_DONTCARE,
                             L"Segoe UI");
    if (!g_bar.font) log_write(L"record: no font for the record bar, using the system's");
}

} // namespace

int record_bar_show(HWND host, const RECT* area, UINT stop_message)
{
    if (!area) return 0;
    record_bar_hide();
    if (!classes_register()) return 0;
    g_bar.host_window = host;
    g_bar.stop_message = stop_message;
    g_bar.hover = 0;

    RECT work;
    int dpi = (int)dpi_of_area(area, &work);
    RecordBarLayout layout;
    record_bar_layout(&layout, area, &work, dpi);
    g_bar.frame = record_frame_create(area);
    g_bar.stop_rect = layout.stop;
    font_create(dpi);

    const RECT& b = layout.bar;
    int width = (int)(b.right - b.left), height = (int)(b.bottom - b.top);
    g_bar.bar = CreateWindowExW(WS_EX_NOACTIVATE | WS_EX_TOOLWINDOW | WS_EX_TOPMOST, BAR_CLASS, L"", WS_POPUP, b.left,
                                b.top, width, height, nullptr, nullptr, GetModuleHandleW(nullptr), nullptr);
    if (!g_bar.bar) {
        log_write(L"record: cannot create the record bar (0x%08lX)", (unsigned long)GetLastError());
        record_bar_hide();
        return 0;
    }
    HRGN rounded = CreateRoundRectRgn(0, 0, width + 1, height + 1, layout.corner, layout.corner);
    if (rounded && !SetWindowRgn(g_bar.bar, rounded, FALSE)) DeleteObject(rounded);
    ShowWindow(g_bar.bar, SW_SHOWNOACTIVATE);
    SetTimer(g_bar.bar, BAR_TIMER_ID, BAR_TIMER_MS, nullptr);
    return 1;
}

void record_bar_hide(void)
{
    if (g_bar.bar) {
        KillTimer(g_bar.bar, BAR_TIMER_ID);
        DestroyWindow(g_bar.bar);
        g_bar.bar = nullptr;
    }
    if (g_bar.frame) {
        DestroyWindow(g_bar.frame);
        g_bar.frame = nullptr;
    }
    if (g_bar.font) {
        DeleteObject(g_bar.font);
        g_bar.font = nullptr;
    }
    g_bar.host_window = nullptr;
    g_bar.stop_message = 0;
    g_bar.hover = 0;
    g_bar.dragging = 0;
}
