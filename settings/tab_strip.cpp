// The tab strip's window: its record, painting and input. The geometry comes from
// tab_strip_layout.h; the record is made at WM_NCCREATE and freed at WM_NCDESTROY, so every
// other message may find the window without one (then it gets the default handling).
#include "settings/tab_strip.h"

#include "base/dpi.h"
#include "base/gdi.h"
#include "base/heap.h"
#include "base/log.h"
#include "base/text.h"
#include "settings/tab_strip_layout.h"
#include "settings/theme.h"

namespace {

struct TabStrip {
    wchar_t labels[TAB_STRIP_MAX][TAB_STRIP_LABEL_CAP];
    int32_t count;
    int32_t current;
    int32_t hot;       // tab under the mouse pointer, -1 for none
    int32_t tracking;  // a WM_MOUSELEAVE has been requested
    HFONT font;        // borrowed from the parent: never deleted here
    RECT tabs[TAB_STRIP_MAX];  // client coordinates, recomputed on every paint
};

struct TabColours {
    COLORREF face, text, grey_text, shadow, accent;
};

// The strip's colours in the mode in force: the dialog's colour roles and the strip's own accent.
TabColours tab_colours(void)
{
    return {theme_face_colour(), theme_text_colour(), theme_grey_text_colour(), theme_shadow_colour(),
            theme_accent_colour()};
}

LRESULT CALLBACK tab_strip_proc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp);

// The record of a window of our class; null for any other window or before the record exists.
// The class is checked first: another window's user data is not ours to read as a record.
TabStrip* strip_of(HWND hwnd)
{
    if (!hwnd || (WNDPROC)GetClassLongPtrW(hwnd, GCLP_WNDPROC) != tab_strip_proc) return nullptr;
    return (TabStrip*)GetWindowLongPtrW(hwnd, GWLP_USERDATA);
}

void notify_parent(HWND hwnd)
{
    HWND parent = GetParent(hwnd);
    if (!parent) return;
    int id = GetDlgCtrlID(hwnd);
    // Sent, not posted: the parent has switched pages when the selection call returns.
    SendMessageW(parent, WM_COMMAND, MAKEWPARAM(id, TAB_STRIP_CHANGED), (LPARAM)hwnd);
}

void strip_select(HWND hwnd, TabStrip* strip, int index)
{
    if (index < 0 || index >= strip->count) return;
    if (index != strip->current) {
        strip->current = index;
        InvalidateRect(hwnd, nullptr, FALSE);
    }
    notify_parent(hwnd);
}

int strip_hit_test(const TabStrip* strip, LPARAM lp)
{
    return tab_strip_hit_test(strip->tabs, strip->count, point_from_lparam(lp));
}

int focus_shown(HWND hwnd)
{
    if (GetFocus() != hwnd) return 0;
    HWND parent = GetParent(hwnd);
    LRESULT state = SendMessageW(parent ? parent : hwnd, WM_QUERYUISTATE, 0, 0);
    return (state & UISF_HIDEFOCUS) == 0;
}

void strip_paint_tabs(HWND hwnd, HDC dc, TabStrip* strip)
{
    int dpi = (int)dpi_of_window(hwnd);
    RECT client;
    GetClientRect(hwnd, &client);
    TabColours colours = tab_colours();

    HGDIOBJ old_font = strip->font ? SelectObject(dc, strip->font) : nullptr;
    int32_t widths[TAB_STRIP_MAX] = {};
    for (int i = 0; i < strip->count; i++) {
        SIZE extent = {};
        if (GetTextExtentPoint32W(dc, strip->labels[i], (int)text_length(strip->labels[i]), &extent))
            widths[i] = extent.cx;
    }
    tab_strip_layout(widths, strip->count, &client, dpi, strip->tabs);

    gdi_fill(dc, &client, colours.face);
    RECT line = tab_strip_bottom_line(&client, dpi);
    gdi_fill(dc, &line, colours.shadow);

    int old_mode = SetBkMode(dc, TRANSPARENT);
    COLORREF old_colour = GetTextColor(dc);
    for (int i = 0; i < strip->count; i++) {
        RECT label = tab_strip_label_rect(&strip->tabs[i], dpi);
        SetTextColor(dc, i == strip->current || i == strip->hot ? colours.text : colours.grey_text);
        DrawTextW(dc, strip->labels[i], -1, &label, DT_CENTER | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX);
    }
    if (strip->current >= 0 && strip->current < strip->count) {
        const RECT* tab = &strip->tabs[strip->current];
        RECT accent = tab_strip_accent_rect(tab, &client, dpi);
        gdi_fill(dc, &accent, colours.accent);
        if (focus_shown(hwnd)) {
            // The focus rectangle's dotted pattern inverts through the DC's text and background
            // colours: black and white invert every other pixel, in either mode.
            SetTextColor(dc, RGB(0, 0, 0));
            COLORREF old_back = SetBkColor(dc, RGB(255, 255, 255));
            RECT focus = tab_strip_focus_rect(tab, dpi);
            DrawFocusRect(dc, &focus);
            SetBkColor(dc, old_back);
        }
    }
    SetTextColor(dc, old_colour);
    SetBkMode(dc, old_mode);
    if (old_font) SelectObject(dc, old_font);
}

void strip_paint(HWND hwnd)
{
    PAINTSTRUCT ps;
    HDC dc = BeginPaint(hwnd, &ps);
    if (!dc) return;
    TabStrip* strip = strip_of(hwnd);
    if (strip) strip_paint_tabs(hwnd, dc, strip);
    EndPaint(hwnd, &ps);
}

int key_of(WPARAM vk)
{
    switch (vk) {
    case VK_LEFT: return TAB_KEY_LEFT;
    case VK_RIGHT: return TAB_KEY_RIGHT;
    case VK_HOME: return TAB_KEY_HOME;
    case VK_END: return TAB_KEY_END;
    }
    return -1;
}

// 1 when the key was the strip's own (handled, not passed on).
int strip_key_down(HWND hwnd, TabStrip* strip, WPARAM vk)
{
    int key = key_of(vk);
    if (key < 0) return 0;
    int index = tab_strip_index_for_key(key, strip->current, strip->count);
    if (index >= 0) strip_select(hwnd, strip, index);
    return 1;
}

void strip_mouse_move(HWND hwnd, TabStrip* strip, LPARAM lp)
{
    int hit = strip_hit_test(strip, lp);
    if (!strip->tracking) {
        TRACKMOUSEEVENT track = {};
        track.cbSize = sizeof track;
        track.dwFlags = TME_LEAVE;
        track.hwndTrack = hwnd;
        if (TrackMouseEvent(&track)) strip->tracking = 1;
    }
    if (hit != strip->hot) {
        strip->hot = hit;
        InvalidateRect(hwnd, nullptr, FALSE);
    }
}

// A click beside the tabs takes the keyboard focus. A click on a tab leaves the focus where it is
// while the parent hears of the choice: a parent showing pages then knows whether the user was
// moving through the tabs (the focus on the strip) or came from elsewhere, and places it.
void strip_left_down(HWND hwnd, TabStrip* strip, LPARAM lp)
{
    int hit = strip_hit_test(strip, lp);
    if (hit >= 0) strip_select(hwnd, strip, hit);
    else SetFocus(hwnd);
}

void strip_mouse_leave(HWND hwnd, TabStrip* strip)
{
    strip->tracking = 0;
    if (strip->hot != -1) {
        strip->hot = -1;
        InvalidateRect(hwnd, nullptr, FALSE);
    }
}

BOOL strip_create(HWND hwnd)
{
    TabStrip* strip = (TabStrip*)heap_alloc_zero(sizeof(TabStrip));
    if (!strip) {
        log_write(L"settings: no memory for a tab strip");
        return FALSE;
    }
    strip->hot = -1;
    SetWindowLongPtrW(hwnd, GWLP_USERDATA, (LONG_PTR)strip);
    return TRUE;
}

void strip_destroy(HWND hwnd)
{
    TabStrip* strip = (TabStrip*)GetWindowLongPtrW(hwnd, GWLP_USERDATA);
    SetWindowLongPtrW(hwnd, GWLP_USERDATA, 0);
    heap_free(strip);
}

LRESULT CALLBACK tab_strip_proc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp)
{
    if (msg == WM_NCCREATE && !strip_create(hwnd)) return FALSE;
    if (msg == WM_NCDESTROY) {
        strip_destroy(hwnd);
        return DefWindowProcW(hwnd, msg, wp, lp);
    }
    TabStrip* strip = (TabStrip*)GetWindowLongPtrW(hwnd, GWLP_USERDATA);
    if (!strip) return DefWindowProcW(hwnd, msg, wp, lp);
    switch (msg) {
    case WM_SETFOCUS:
    case WM_KILLFOCUS:
    case WM_UPDATEUISTATE: InvalidateRect(hwnd, nullptr, FALSE); break;
    case WM_PAINT: strip_paint(hwnd); return 0;
    case WM_ERASEBKGND: return 1;
    // Tab and Shift+Tab stay with the dialog, so they still move the focus.
    case WM_GETDLGCODE: return DLGC_WANTARROWS;
    case WM_SETFONT:
        strip->font = (HFONT)wp;
        if (LOWORD(lp)) InvalidateRect(hwnd, nullptr, TRUE);
        return 0;
    case WM_GETFONT: return (LRESULT)strip->font;
    case WM_KEYDOWN:
        if (strip_key_down(hwnd, strip, wp)) return 0;
        break;
    case WM_MOUSEMOVE: strip_mouse_move(hwnd, strip, lp); return 0;
    case WM_LBUTTONDOWN: strip_left_down(hwnd, strip, lp); return 0;
    case WM_MOUSELEAVE: strip_mouse_leave(hwnd, strip); return 0;
    }
    return DefWindowProcW(hwnd, msg, wp, lp);
}

}  // namespace

int tab_strip_register(void)
{
    WNDCLASSW wc = {};
    wc.style = CS_HREDRAW | CS_VREDRAW;
    wc.lpfnWndProc = tab_strip_proc;
    wc.hInstance = GetModuleHandleW(nullptr);
    wc.hCursor = LoadCursorW(nullptr, IDC_ARROW);
    wc.lpszClassName = TAB_STRIP_CLASS;
    if (!RegisterClassW(&wc) && GetLastError() != ERROR_CLASS_ALREADY_EXISTS) {
        log_write(L"settings: cannot register the tab strip's class (0x%08lX)", (unsigned long)GetLastError());
        return 0;
    }
    return 1;
}

void tab_strip_set_labels(HWND strip_window, const wchar_t* const* labels, int count)
{
    TabStrip* strip = strip_of(strip_window);
    if (!strip) {
        log_write(L"settings: tab labels for a window that is not a tab strip");
        return;
    }
    if (count < 0) count = 0;
    if (count > TAB_STRIP_MAX) count = TAB_STRIP_MAX;
    for (int i = 0; i < count; i++) text_copy(strip->labels[i], TAB_STRIP_LABEL_CAP, labels ? labels[i] : nullptr);
    strip->count = count;
    if (strip->current >= count) strip->current = 0;
    InvalidateRect(strip_window, nullptr, TRUE);
}

void tab_strip_select(HWND strip_window, int index)
{
    TabStrip* strip = strip_of(strip_window);
    if (strip) strip_select(strip_window, strip, index);
}

int tab_strip_current(HWND strip_window)
{
    TabStrip* strip = strip_of(strip_window);
    return strip ? strip->current : 0;
}
