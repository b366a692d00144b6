// The overlay window, its own message loop, the focus watch and the single way out.
#include "overlay/overlay.h"

#include <string.h>

#include "base/dpi.h"
#include "base/gdi.h"
#include "base/heap.h"
#include "base/log.h"
#include "base/text.h"
#include "app/countdown_layout.h"
#include "capture/capture.h"
#include "overlay/geometry.h"
#include "lang/strings.h"
#include "settings/settings.h"

OverlayState g_overlay;

namespace {

// Set when the overlay window is gone. The overlay's loop ends on this, not on a quit message:
// a quit belongs to the program's own loop, and two quits asked for at once (the overlay
// closing while the program exits) arrive as one, so the program would never end.
int g_overlay_closed;

// When the trigger of the next run came and how long its picture took (overlay_note_trigger).
struct OverlayTrigger {
    double at_ms;  // 0: not told
    double grab_ms;
};
OverlayTrigger g_trigger;
int g_next_delay = -1;  // the next run's timer; -1: the setting's

const wchar_t OVERLAY_CLASS[] = L"Vistrel.Overlay";
enum { RECLAIM_WINDOW_MS = 800, RECLAIM_MAX = 4 };

// Everything but the two buffers that are kept between runs to save reallocations.
void overlay_state_reset(void)
{
    POINT* points = g_overlay.points;
    int32_t capacity = g_overlay.pointCapacity;
    uint8_t* mask = g_overlay.maskBuffer;
    uint64_t mask_size = g_overlay.maskBufferSize;
    memset(&g_overlay, 0, sizeof g_overlay);
    g_overlay.points = points;
    g_overlay.pointCapacity = capacity;
    g_overlay.maskBuffer = mask;
    g_overlay.maskBufferSize = mask_size;
}

// The toolbar sits on the monitor under the mouse (or on `desktop` when that monitor cannot be
// read), at that monitor's DPI, with the button of `mode` selected.
void toolbar_layout_at(ToolbarLayout* layout, POINT cursor_screen, const RECT* desktop, int mode)
{
    HMONITOR monitor = MonitorFromPoint(cursor_screen, MONITOR_DEFAULTTONEAREST);
    MONITORINFO info = {};
    info.cbSize = sizeof info;
    RECT area = *desktop;
    if (monitor && GetMonitorInfoW(monitor, &info)) area = info.rcMonitor;
    toolbar_layout(layout, &area, (int)dpi_of_monitor(monitor));
    layout->selected = mode >= MODE_RECTANGLE && mode <= MODE_WINDOW ? mode : BTN_FULLSCREEN;
    layout->markup = g_settings.MarkupAfterSelect != 0;
    layout->delay = countdown_delay_valid(g_settings.SnipDelaySeconds);
}

// The overlay, once active, lost out to `other`: taken back early on, otherwise cancelled.
void focus_gone(HWND hwnd, HWND other, const wchar_t* reason)
{
    if (g_overlay.wasActive && !g_overlay.finishing && !overlay_focus_lost(hwnd, other, reason))
        overlay_finish(0, reason);
}

void on_activate(HWND hwnd, WPARAM wp, LPARAM lp)
{
    if (LOWORD(wp) != WA_INACTIVE) g_overlay.wasActive = 1;
    else focus_gone(hwnd, (HWND)lp, L"lost activation");
}

void on_focus_timer(HWND hwnd)
{
    HWND foreground = GetForegroundWindow();
    if (foreground == hwnd) g_overlay.wasActive = 1;
    else focus_gone(hwnd, foreground, L"lost foreground");
}

int on_set_cursor(LPARAM lp)
{
    if (LOWORD(lp) != HTCLIENT) return 0;
    POINT at;
    GetCursorPos(&at);
    const wchar_t* shape = IDC_CROSS;
    if (g_overlay.marking) {
        if (markup_bar_contains(&g_overlay.markBar, at)) shape = IDC_ARROW;
        else if (g_overlay.markBar.tool == MARK_TEXT) shape = IDC_IBEAM;
    } else if (toolbar_contains(&g_overlay.toolbar, at)) {
        shape = IDC_ARROW;
    }
    SetCursor(LoadCursorW(nullptr, shape));
    return 1;
}

// overlay_finish asks for the close; any other (Alt+F4, another program) is a cancel that
// must go through it first, so the run ends with its finish line and its result.
void on_close(HWND hwnd)
{
    if (!g_overlay.finishing) overlay_finish(0, L"window closed");
    else DestroyWindow(hwnd);
}

void on_paint(HWND hwnd)
{
    PAINTSTRUCT ps;
    BeginPaint(hwnd, &ps);
    overlay_render();
    EndPaint(hwnd, &ps);
}

LRESULT CALLBACK overlay_wnd_proc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp)
{
    switch (msg) {
    case WM_DESTROY:
        KillTimer(hwnd, OVERLAY_TIMER_ID);
        // The swap chain goes while its window still exists: Wine's presenter hangs when it
        // outlives the window, and on Windows releasing it first is what the platform asks.
        if (hwnd == g_overlay.hwnd) {
            overlay_window_objects_release(&g_overlay);  // device and pipeline are kept for the next run
            g_overlay_closed = 1;
            PostThreadMessageW(GetCurrentThreadId(), WM_NULL, 0, 0);  // wakes the loop to see it
        }
        return 0;
    case WM_CLOSE: on_close(hwnd); return 0;
    case WM_ERASEBKGND: return 1;
    case WM_PAINT: on_paint(hwnd); return 0;
    case WM_SETCURSOR:
        if (on_set_cursor(lp)) return 1;
        break;
    case WM_ACTIVATE: on_activate(hwnd, wp, lp); return 0;
    case WM_TIMER:
        if (wp == OVERLAY_TIMER_ID) on_focus_timer(hwnd);
        return 0;
    case WM_OVERLAY_RECLAIM:
        if (!g_overlay.finishing) overlay_force_foreground(hwnd);
        return 0;
    case WM_KEYDOWN:
        if (overlay_key_down(wp)) return 0;
        break;
    case WM_CHAR:
        if (g_overlay.marking) markup_char(wp);
        return 0;
    case WM_MOUSEMOVE: overlay_mouse_move(point_from_lparam(lp)); return 0;
    case WM_LBUTTONDOWN: overlay_mouse_down(point_from_lparam(lp)); return 0;
    case WM_LBUTTONUP: overlay_mouse_up(point_from_lparam(lp)); return 0;
    case WM_RBUTTONUP: overlay_right_up(); return 0;
    default: break;
    }
    return DefWindowProcW(hwnd, msg, wp, lp);
}

void result_fill(OverlayResult* result)
{
    result->taken = g_overlay.taken;
    result->record = g_overlay.record;
    result->mode = g_overlay.mode;
    if (!result->taken) return;
    result->rect = overlay_selection_rect();
    if (!g_overlay.record && !g_overlay.marking) {
        result->delay = g_overlay.delay;
        result->markLater = g_overlay.markLater;
    }
    if (g_overlay.mode == MODE_WINDOW) result->window = g_overlay.pickedWindow;
    if (g_overlay.marking) markup_take(result);
    if (g_overlay.mode == MODE_FREEFORM && g_overlay.pointCount > 2) {
        POINT* copy = (POINT*)heap_alloc(sizeof(POINT) * (size_t)g_overlay.pointCount);
        if (copy) {
            memcpy(copy, g_overlay.points, sizeof(POINT) * (size_t)g_overlay.pointCount);
            result->poly = copy;
            result->polyCount = g_overlay.pointCount;
        }
    }
    if (rect_is_empty(&result->rect)) result->taken = 0;
}

HWND overlay_window_create(const RECT* d)
{
    WNDCLASSW wc = {};
    wc.lpfnWndProc = overlay_wnd_proc;
    wc.hInstance = GetModuleHandleW(nullptr);
    wc.hCursor = LoadCursorW(nullptr, IDC_CROSS);
    wc.lpszClassName = OVERLAY_CLASS;
    RegisterClassW(&wc);  // already registered by an earlier run is fine
    return CreateWindowExW(WS_EX_TOPMOST | WS_EX_TOOLWINDOW, OVERLAY_CLASS, L"", WS_POPUP, d->left, d->top,
                           d->right - d->left, d->bottom - d->top, nullptr, nullptr, wc.hInstance, nullptr);
}

} // namespace

void overlay_toolbar_prepare(int mode)
{
    RECT desktop = capture_virtual_desktop();
    POINT at = {};
    GetCursorPos(&at);
    ToolbarLayout layout = {};
    toolbar_layout_at(&layout, at, &desktop, mode);
    layout.hover = -1;
    toolbar_image_prepare(&layout);
}

void overlay_note_trigger(double trigger_ms, double grab_ms) { g_trigger = {trigger_ms, grab_ms}; }

void overlay_note_delay(int seconds) { g_next_delay = countdown_delay_valid(seconds); }

int overlay_run(SnipImage* picture, const RECT* desktop, int initial_mode, OverlayResult* result)
{
    return overlay_run_from(picture, desktop, initial_mode, nullptr, result);
}

namespace {

// The mark-up stage on a choice made before this run; the choice as it is when the stage cannot
// open.
void stage_open_on(const OverlayResult* chosen)
{
    overlay_selection_restore(chosen);
    if (!overlay_markup_begin()) overlay_finish(1, chosen->mode == MODE_FULLSCREEN ? L"whole screen" : L"chosen before");
}

} // namespace

int overlay_run_from(SnipImage* picture, const RECT* desktop, int initial_mode, const OverlayResult* stage_on,
                     OverlayResult* result)
{
    if (!picture || !picture->pixels || !desktop || !result) return 0;
    double started = overlay_clock_ms();
    OverlayTrigger trigger = g_trigger;
    g_trigger = {};
    if (trigger.at_ms <= 0) trigger = {started, 0};
    memset(result, 0, sizeof *result);
    overlay_state_reset();
    g_overlay.picture = picture;
    g_overlay.desktop = *desktop;
    g_overlay.mode = initial_mode;
    g_overlay.toolbar.hover = -1;
    g_overlay.delay = g_next_delay >= 0 ? g_next_delay : countdown_delay_valid(g_settings.SnipDelaySeconds);
    g_next_delay = -1;
    OverlaySetupTimes* t = &g_overlay.setupMs;
    t->grab = trigger.grab_ms;

    g_overlay_closed = 0;
    double step = overlay_clock_ms();
    g_overlay.kept = overlay_warm_lend();
    g_overlay.hwnd = overlay_window_create(desktop);
    if (!g_overlay.hwnd) {
        overlay_warm_give_back();
        return 0;
    }
    t->window = overlay_clock_ms() - step;
    if (!overlay_d3d_init()) {
        log_write(L"overlay: D3D init failed");
        DestroyWindow(g_overlay.hwnd);
        overlay_d3d_release();
        overlay_warm_give_back();  // nothing left to keep
        g_overlay.hwnd = nullptr;
        return 0;
    }

    step = overlay_clock_ms();
    POINT at;
    GetCursorPos(&at);
    g_overlay.cursor = {at.x - desktop->left, at.y - desktop->top};
    toolbar_layout_at(&g_overlay.toolbar, at, desktop, g_overlay.mode);
    g_overlay.toolbar.delay = g_overlay.delay;
    toolbar_update_texture();
    HWND tips = overlay_tips_create();  // goes with the window
    if (tips) {
        overlay_tip_add(tips, 1, &g_overlay.toolbar.buttons[BTN_MARKUP], lang_text(OVL_MARKUP));
        overlay_tip_add(tips, 2, &g_overlay.toolbar.buttons[BTN_TIMER], lang_text(OVL_TIMER));
    }
    if (g_overlay.mode == MODE_WINDOW) pick_window_at(at);
    t->toolbar = overlay_clock_ms() - step;
    step = overlay_clock_ms();
    overlay_render();  // the first frame the user sees is complete
    t->firstFrame = overlay_clock_ms() - step;

    step = overlay_clock_ms();
    g_overlay.shownAt = GetTickCount64();
    g_overlay.reclaims = 0;
    ShowWindow(g_overlay.hwnd, SW_SHOW);
    overlay_force_foreground(g_overlay.hwnd);
    SetTimer(g_overlay.hwnd, OVERLAY_TIMER_ID, OVERLAY_FOCUS_TIMER_MS, nullptr);
    t->show = overlay_clock_ms() - step;
    step = overlay_clock_ms();
    overlay_render();
    t->shownFrame = overlay_clock_ms() - step;
    if (stage_on) stage_open_on(stage_on);
    double total = overlay_clock_ms() - trigger.at_ms;
    double parts = t->grab + t->window + t->device + t->swapChain + t->shaders + t->upload + t->toolbar +
                   t->firstFrame + t->show + t->shownFrame;
    // "other" is what lies between the steps: the trigger reaching the snip, the handing over.
    log_write(L"overlay: shown in %.1f ms from the trigger, %s (grab %.1f, window %.1f, device %.1f, swap chain %.1f, "
              L"shaders %.1f, upload %.1f, toolbar %.1f, first frame %.1f, show %.1f, frame on screen %.1f, other %.1f)",
              total, g_overlay.kept ? L"warm" : L"cold", t->grab, t->window, t->device, t->swapChain, t->shaders,
              t->upload, t->toolbar, t->firstFrame, t->show, t->shownFrame, total - parts);

    MSG msg = {};
    while (!g_overlay_closed) {
        if (GetMessageW(&msg, nullptr, 0, 0) <= 0) {
            // The program is exiting: cancel, and leave the quit to the loop it is meant for.
            overlay_finish(0, L"program exit");
            DestroyWindow(g_overlay.hwnd);
            PostQuitMessage((int)msg.wParam);
            break;
        }
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
    }
    result_fill(result);
    markup_stage_end();
    overlay_warm_give_back();
    g_overlay.hwnd = nullptr;
    return 1;
}

void overlay_cancel(const wchar_t* reason)
{
    if (g_overlay.hwnd && !g_overlay.finishing) overlay_finish(0, reason);
}

void overlay_finish(int taken, const wchar_t* reason)
{
    if (g_overlay.finishing) return;
    log_write(L"overlay: finish taken=%d (%s) mode=%d poly=%d", taken, reason, g_overlay.mode, g_overlay.pointCount);
    g_overlay.taken = taken;
    g_overlay.finishing = 1;
    PostMessageW(g_overlay.hwnd, WM_CLOSE, 0, 0);
}

int overlay_focus_lost(HWND overlay, HWND other, const wchar_t* reason)
{
    unsigned long long elapsed = GetTickCount64() - g_overlay.shownAt;
    if (!other || other == overlay) other = GetForegroundWindow();
    wchar_t who[160];
    describe_window(other == overlay ? nullptr : other, who, 160);
    // Right after the overlay appears, a notification or the shell reacting to the hotkey
    // may grab the foreground; that is not the user leaving, so take it back a few times.
    if (elapsed < RECLAIM_WINDOW_MS && g_overlay.reclaims < RECLAIM_MAX) {
        g_overlay.reclaims++;
        log_write(L"overlay: %s to %s after %llu ms - taking it back (%d)", reason, who, elapsed, g_overlay.reclaims);
        PostMessageW(overlay, WM_OVERLAY_RECLAIM, 0, 0);
        return 1;
    }
    log_write(L"overlay: %s to %s after %llu ms", reason, who, elapsed);
    return 0;
}

void overlay_force_foreground(HWND window)
{
    HWND foreground = GetForegroundWindow();
    DWORD this_thread = GetCurrentThreadId();
    DWORD other_thread = foreground ? GetWindowThreadProcessId(foreground, nullptr) : 0;
    // The system only lets the foreground thread hand over the foreground; sharing its input
    // state for the moment of the switch makes us count as that thread.
    int attach = other_thread && other_thread != this_thread && AttachThreadInput(this_thread, other_thread, TRUE);
    SetForegroundWindow(window);
    BringWindowToTop(window);
    SetActiveWindow(window);
    SetFocus(window);
    if (attach) AttachThreadInput(this_thread, other_thread, FALSE);
}

double overlay_clock_ms(void)
{
    LARGE_INTEGER now, frequency;
    QueryPerformanceCounter(&now);
    QueryPerformanceFrequency(&frequency);
    return (double)now.QuadPart * 1000.0 / (double)frequency.QuadPart;
}

void describe_window(HWND window, wchar_t* text, size_t capacity)
{
    if (!text || capacity == 0) return;
    if (!window) {
        text_copy(text, capacity, L"(none)");
        return;
    }
    wchar_t class_name[96], image[MAX_PATH];
    if (!GetClassNameW(window, class_name, 96)) text_copy(class_name, 96, L"?");
    text_copy(image, MAX_PATH, L"?");
    DWORD pid = 0;
    GetWindowThreadProcessId(window, &pid);
    HANDLE process = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid);
    if (process) {
        DWORD size = MAX_PATH;
        if (!QueryFullProcessImageNameW(process, 0, image, &size)) text_copy(image, MAX_PATH, L"?");
        CloseHandle(process);
    }
    text_format(text, capacity, L"%s in %s", class_name, text_file_name(image));
}
