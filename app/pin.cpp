// Pinned snips. Each pin is a layered popup drawn with UpdateLayeredWindow from a premultiplied
// 32-bit DIB of the picture at its zoom, so the clear outside of a freeform snip shows the
// desktop and opacity is the constant alpha of the same call. The window owns its pin record
// from creation on and frees it at WM_NCDESTROY, the one way out for every kind of close.
// Zoom, opacity, placement and scaling come from pin_geometry.h.
#include "app/pin.h"

#include <string.h>

#include "app/host.h"
#include "app/pin_geometry.h"
#include "base/gdi.h"
#include "base/heap.h"
#include "base/log.h"
#include "capture/hdr.h"
#include "lang/strings.h"
#include "settings/settings.h"
#include "snip/save_job.h"

namespace {

const wchar_t PIN_CLASS[] = L"Vistrel.Pin";
enum { MAX_WORK_AREAS = 32 };


struct Pin {
    HWND window;
    SnipImage picture;  // as taken: what Copy and Save hand over
    SnipImage mapped;   // a float picture's tone-mapped 8-bit copy, which is what shows; else empty
    GdiSurface surface;  // the picture at the pin's zoom, for UpdateLayeredWindow
    int zoom, opacity;  // percent
    uint8_t alpha;      // the constant alpha last drawn with
    int zoom_rest, opacity_rest;  // wheel turns short of a notch
    int dragging;
    POINT grab;  // where the pointer holds the pin, from its top-left corner
};

// Open pins, oldest first. The user-interface thread alone reads and changes it.
struct PinList {
    Pin** pins;
    int count, capacity;
    int class_registered;
};
PinList g_pins;

const SnipImage* shown_picture(const Pin* pin) { return pin->picture.is_float ? &pin->mapped : &pin->picture; }

// The picture drawn at width x height into a new surface, which replaces the pin's; the old one
// stays when that fails.
int pin_render(Pin* pin, long width, long height)
{
    GdiSurface next;
    if (!gdi_surface_make(&next, width, height)) {
        log_write(L"pin: no %ldx%ld surface (%lu)", width, height, (unsigned long)GetLastError());
        return 0;
    }
    const SnipImage* p = shown_picture(pin);
    if (!pin_scale_bgra(p->pixels, p->width, p->height, p->stride, next.bits, (uint32_t)width, (uint32_t)height,
                        (size_t)width * 4)) {
        log_write(L"pin: cannot scale %lux%lu to %ldx%ld", (unsigned long)p->width, (unsigned long)p->height, width,
                  height);
        gdi_surface_free(&next);
        return 0;
    }
    gdi_surface_free(&pin->surface);
    pin->surface = next;
    return 1;
}

// The surface onto the window at the pin's opacity; moved to `at` too when given.
int pin_present(Pin* pin, const POINT* at)
{
    POINT origin = {0, 0}, to = at ? *at : origin;
    SIZE size = {pin->surface.width, pin->surface.height};
    BYTE alpha = pin_opacity_alpha(pin->opacity);
    BLENDFUNCTION blend = {AC_SRC_OVER, 0, alpha, AC_SRC_ALPHA};
    if (!UpdateLayeredWindow(pin->window, nullptr, at ? &to : nullptr, &size, pin->surface.dc, &origin, 0, &blend,
                             ULW_ALPHA)) {
        log_write(L"pin: drawing the window failed (%lu)", (unsigned long)GetLastError());
        return 0;
    }
    pin->alpha = alpha;
    return 1;
}

// Whatever a pin holds, and the record itself. Null is fine.
void pin_free(Pin* pin)
{
    if (!pin) return;
    gdi_surface_free(&pin->surface);
    snip_image_free(&pin->mapped);
    snip_image_free(&pin->picture);
    heap_free(pin);
}

int list_reserve(void)
{
    if (g_pins.count < g_pins.capacity) return 1;
    int capacity = g_pins.capacity ? g_pins.capacity * 2 : 4;
    Pin** grown = (Pin**)heap_realloc(g_pins.pins, (size_t)capacity * sizeof *grown);
    if (!grown) return 0;
    g_pins.pins = grown;
    g_pins.capacity = capacity;
    return 1;
}

void list_remove(const Pin* pin)
{
    for (int i = 0; i < g_pins.count; i++) {
        if (g_pins.pins[i] != pin) continue;
        memmove(&g_pins.pins[i], &g_pins.pins[i + 1], (size_t)(g_pins.count - i - 1) * sizeof *g_pins.pins);
        g_pins.count--;
        break;
    }
    if (g_pins.count > 0) return;
    heap_free(g_pins.pins);  // nothing kept while no pin is open
    g_pins.pins = nullptr;
    g_pins.capacity = 0;
}

Pin* pin_of(HWND window)
{
    for (int i = 0; window && i < g_pins.count; i++)
        if (g_pins.pins[i]->window == window) return g_pins.pins[i];
    return nullptr;
}

// The window is gone (or could not be destroyed): its pin leaves the list and is freed.
void pin_release(Pin* pin)
{
    SetWindowLongPtrW(pin->window, GWLP_USERDATA, 0);
    list_remove(pin);
    log_write(L"pin: closed %lux%lu, %d open", (unsigned long)pin->picture.width, (unsigned long)pin->picture.height,
              g_pins.count);
    pin_free(pin);
}

// A full copy of the picture with everything said about it, for a save job to own.
int picture_copy(const SnipImage* from, SnipImage* to)
{
    size_t bytes = (size_t)from->stride * from->height;
    *to = *from;
    to->pixels = (uint8_t*)heap_alloc(bytes);
    if (!to->pixels) {
        memset(to, 0, sizeof *to);
        return 0;
    }
    memcpy(to->pixels, from->pixels, bytes);
    return 1;
}

int pin_hand_to_job(Pin* pin, SaveOutputs outputs, const wchar_t* what)
{
    const SnipImage* p = &pin->picture;
    SnipImage copy;
    int started = picture_copy(p, &copy) && save_job_start_for(g_host_hwnd, WM_SNIP_SAVED, &copy, outputs);
    snip_image_free(&copy);  // empty once a job has it
    log_write(L"pin: %s %lux%lu%s %s", what, (unsigned long)p->width, (unsigned long)p->height,
              p->is_float ? L" HDR" : L"", started ? L"started" : L"FAILED");
    if (!started) tray_balloon(APP_NAME, lang_text(MSG_SAVE_FAILED));
    return started;
}

void drag_start(Pin* pin)
{
    POINT at = point_from_lparam((LPARAM)GetMessagePos());
    RECT r;
    GetWindowRect(pin->window, &r);
    pin->grab = {at.x - r.left, at.y - r.top};
    pin->dragging = 1;
    SetCapture(pin->window);
}

void drag_to(Pin* pin)
{
    POINT at = point_from_lparam((LPARAM)GetMessagePos());
    SetWindowPos(pin->window, nullptr, at.x - pin->grab.x, at.y - pin->grab.y, 0, 0,
                 SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

void pin_zoom_by(Pin* pin, int notches, POINT pointer)
{
    const SnipImage* p = &pin->picture;
    int zoom = pin_zoom_limit(p->width, p->height, pin_zoom_step(pin->zoom, notches));
    if (!zoom || zoom == pin->zoom) return;
    RECT window;
    if (!GetWindowRect(pin->window, &window)) return;
    RECT next = pin_zoom_rect(window, pointer, p->width, p->height, zoom);
    if (!pin_render(pin, next.right - next.left, next.bottom - next.top)) return;
    pin->zoom = zoom;
    POINT at = {next.left, next.top};
    pin_present(pin, &at);
}

void on_wheel(Pin* pin, WPARAM wp, LPARAM lp)
{
    int delta = GET_WHEEL_DELTA_WPARAM(wp);
    if (GET_KEYSTATE_WPARAM(wp) & MK_CONTROL) {
        int notches = pin_wheel_notches(&pin->opacity_rest, delta);
        if (!notches) return;
        pin->opacity = pin_opacity_step(pin->opacity, notches);
        pin_present(pin, nullptr);
        return;
    }
    int notches = pin_wheel_notches(&pin->zoom_rest, delta);
    if (notches) pin_zoom_by(pin, notches, point_from_lparam(lp));  // the pointer, in screen coordinates
}

void menu_show(Pin* pin, LPARAM lp)
{
    POINT at = point_from_lparam(lp);
    if (at.x == -1 && at.y == -1) {  // from the keyboard: at the pin's corner
        RECT r;
        GetWindowRect(pin->window, &r);
        at = {r.left, r.top};
    }
    HMENU menu = CreatePopupMenu();
    if (!menu) {
        log_write(L"pin: no menu (%lu)", (unsigned long)GetLastError());
        return;
    }
    AppendMenuW(menu, MF_STRING, PIN_COMMAND_COPY, lang_text(PIN_COPY));
    AppendMenuW(menu, MF_STRING, PIN_COMMAND_SAVE, lang_text(PIN_SAVE));
    AppendMenuW(menu, MF_SEPARATOR, 0, nullptr);
    AppendMenuW(menu, MF_STRING, PIN_COMMAND_CLOSE, lang_text(PIN_CLOSE));
    HWND window = pin->window;
    int command = (int)TrackPopupMenu(menu, TPM_RETURNCMD | TPM_RIGHTBUTTON | TPM_NONOTIFY, at.x, at.y, 0, window,
                                      nullptr);
    DestroyMenu(menu);
    // Looked up again by its window: the pin may have been closed while the menu was open.
    if (command) pin_command(window, command);
}

LRESULT CALLBACK pin_proc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp)
{
    Pin* pin = (Pin*)GetWindowLongPtrW(hwnd, GWLP_USERDATA);
    if (!pin) return DefWindowProcW(hwnd, msg, wp, lp);
    switch (msg) {
    case WM_LBUTTONDOWN: drag_start(pin); return 0;
    case WM_MOUSEMOVE:
        if (pin->dragging) drag_to(pin);
        return 0;
    case WM_LBUTTONUP:
        if (pin->dragging) ReleaseCapture();  // ends the drag through WM_CAPTURECHANGED
        return 0;
    case WM_CAPTURECHANGED: pin->dragging = 0; return 0;
    case WM_LBUTTONDBLCLK: DestroyWindow(hwnd); return 0;
    case WM_KEYDOWN:
        if (wp != VK_ESCAPE) break;
        DestroyWindow(hwnd);
        return 0;
    case WM_MOUSEWHEEL: on_wheel(pin, wp, lp); return 0;
    case WM_CONTEXTMENU: menu_show(pin, lp); return 0;
    // The picture is in physical pixels: a pin keeps its size on a display of another scale.
    case WM_DPICHANGED: return 0;
    case WM_NCDESTROY: pin_release(pin); break;
    }
    return DefWindowProcW(hwnd, msg, wp, lp);
}

int class_register(void)
{
    if (g_pins.class_registered) return 1;
    WNDCLASSW wc = {};
    wc.style = CS_DBLCLKS;
    wc.lpfnWndProc = pin_proc;
    wc.hInstance = GetModuleHandleW(nullptr);
    wc.hCursor = LoadCursorW(nullptr, IDC_SIZEALL);
    wc.lpszClassName = PIN_CLASS;
    // A class left registered by an earlier, failed attempt counts as registered.
    if (!RegisterClassW(&wc) && GetLastError() != ERROR_CLASS_ALREADY_EXISTS) {
        log_write(L"pin: cannot register the window class (%lu)", (unsigned long)GetLastError());
        return 0;
    }
    g_pins.class_registered = 1;
    return 1;
}

// A picture record as the capture makes it: pixels, sides in range, rows of whole pixels.
int picture_usable(const SnipImage* p)
{
    uint32_t bpp = p->is_float ? 8 : 4;
    int usable = p->pixels && p->width >= 1 && p->height >= 1 && p->width <= SNIP_IMAGE_MAX_SIDE &&
                 p->height <= SNIP_IMAGE_MAX_SIDE && p->bytes_per_pixel == bpp && p->stride >= p->width * bpp;
    if (!usable)
        log_write(L"pin: refused a picture of %lux%lu, %lu bytes a pixel, rows of %lu bytes, %s", (unsigned long)p->width,
                  (unsigned long)p->height, (unsigned long)p->bytes_per_pixel, (unsigned long)p->stride,
                  p->pixels ? (p->is_float ? L"float" : L"8-bit") : L"no pixels");
    return usable;
}

// The zoom a picture opens at: 100, or the largest step at which a huge one fits; 0 (the reason
// logged) when it cannot be shown.
int opening_zoom(const SnipImage* p)
{
    if (!picture_usable(p)) return 0;
    int zoom = pin_zoom_limit(p->width, p->height, 100);
    if (!zoom) log_write(L"pin: %lux%lu is too big to show", (unsigned long)p->width, (unsigned long)p->height);
    return zoom;
}

// The pin record for a picture, which it takes whatever happens; null (the picture freed, the
// reason logged) when the picture cannot be shown.
Pin* pin_make(SnipImage* taken)
{
    int zoom = opening_zoom(taken);
    Pin* pin = zoom ? (Pin*)heap_alloc_zero(sizeof *pin) : nullptr;
    if (zoom && !pin) log_write(L"pin: no memory for the record");
    if (!pin) {
        snip_image_free(taken);
        return nullptr;
    }
    snip_image_move(&pin->picture, taken);
    pin->zoom = zoom;
    pin->opacity = PIN_OPACITY_MAX;
    if (!pin->picture.is_float) return pin;
    const SnipImage* p = &pin->picture;
    if (!snip_image_alloc_8bit(&pin->mapped, p->width, p->height)) {
        log_write(L"pin: no memory for the shown copy of %lux%lu", (unsigned long)p->width, (unsigned long)p->height);
        pin_free(pin);
        return nullptr;
    }
    // Shown as the snip's PNG looks: the same tone mapping as the save job's.
    tone_map_to_sdr((const uint16_t*)p->pixels, p->stride / sizeof(uint16_t), pin->mapped.pixels, pin->mapped.stride,
                    p->width, p->height, p->sdr_white_nits, g_settings.HdrSdrRollOff);
    return pin;
}

// The pin's window, which owns the pin once it exists; 0 when it cannot be made or drawn (the
// pin freed either way).
int pin_window_open(Pin* pin, POINT at)
{
    long width = pin_scaled_side(pin->picture.width, pin->zoom), height = pin_scaled_side(pin->picture.height, pin->zoom);
    HWND window = class_register() && list_reserve()
                      ? CreateWindowExW(WS_EX_TOPMOST | WS_EX_TOOLWINDOW | WS_EX_LAYERED, PIN_CLASS, L"", WS_POPUP,
                                        at.x, at.y, width, height, nullptr, nullptr, GetModuleHandleW(nullptr), nullptr)
                      : nullptr;
    if (!window) {
        log_write(L"pin: no window (%lu)", (unsigned long)GetLastError());
        pin_free(pin);
        return 0;
    }
    pin->window = window;
    SetWindowLongPtrW(window, GWLP_USERDATA, (LONG_PTR)pin);
    g_pins.pins[g_pins.count++] = pin;
    if (!pin_render(pin, width, height) || !pin_present(pin, &at)) {
        DestroyWindow(window);
        return 0;
    }
    // Shown active, so Escape closes it at once; it takes the focus again whenever clicked.
    ShowWindow(window, SW_SHOW);
    SetForegroundWindow(window);
    return 1;
}

struct WorkAreas {
    RECT areas[MAX_WORK_AREAS];
    int count;
};

BOOL CALLBACK work_area_add(HMONITOR monitor, HDC, LPRECT, LPARAM param)
{
    WorkAreas* w = (WorkAreas*)param;
    MONITORINFO info = {};
    info.cbSize = sizeof info;
    if (GetMonitorInfoW(monitor, &info)) w->areas[w->count++] = info.rcWork;
    return w->count < MAX_WORK_AREAS;
}

void pin_keep_on_screen(Pin* pin, const WorkAreas* work)
{
    RECT now;
    if (!GetWindowRect(pin->window, &now)) return;
    RECT to = pin_keep_visible(now, work->areas, work->count);
    if (to.left == now.left && to.top == now.top) return;
    SetWindowPos(pin->window, nullptr, to.left, to.top, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    log_write(L"pin: %ldx%ld moved from %ld,%ld to %ld,%ld, back onto a display", now.right - now.left,
              now.bottom - now.top, now.left, now.top, to.left, to.top);
}

} // namespace

int pin_open(SnipImage* picture, POINT at)
{
    SnipImage taken = {};
    if (picture) snip_image_move(&taken, picture);
    Pin* pin = pin_make(&taken);
    if (!pin || !pin_window_open(pin, at)) return 0;
    log_write(L"pin: opened %lux%lu%s at %ld,%ld, zoom %d%%, %d open", (unsigned long)pin->picture.width,
              (unsigned long)pin->picture.height, pin->picture.is_float ? L" HDR" : L"", at.x, at.y, pin->zoom,
              g_pins.count);
    return 1;
}

void pin_close_all(void)
{
    while (g_pins.count > 0) {
        Pin* pin = g_pins.pins[g_pins.count - 1];
        if (DestroyWindow(pin->window)) continue;
        // A window this thread cannot destroy still must not keep the picture.
        log_write(L"pin: window 0x%llX not destroyed (%lu)", (unsigned long long)(uintptr_t)pin->window,
                  (unsigned long)GetLastError());
        pin_release(pin);
    }
}

void pin_displays_changed(void)
{
    if (g_pins.count == 0) return;
    WorkAreas work = {};
    EnumDisplayMonitors(nullptr, nullptr, work_area_add, (LPARAM)&work);
    if (work.count == 0) {
        log_write(L"pin: no display reported, the pins stay where they are");
        return;
    }
    for (int i = 0; i < g_pins.count; i++) pin_keep_on_screen(g_pins.pins[i], &work);
}

int pin_count(void) { return g_pins.count; }

HWND pin_window(int index) { return index >= 0 && index < g_pins.count ? g_pins.pins[index]->window : nullptr; }

int pin_state(HWND window, PinState* state)
{
    const Pin* pin = pin_of(window);
    if (!pin || !state) return 0;
    state->zoom = pin->zoom;
    state->opacity = pin->opacity;
    state->alpha = pin->alpha;
    state->picture_width = pin->picture.width;
    state->picture_height = pin->picture.height;
    state->is_float = pin->picture.is_float;
    return 1;
}

int pin_command(HWND window, int command)
{
    Pin* pin = pin_of(window);
    if (!pin) return 0;
    switch (command) {
    case PIN_COMMAND_COPY: return pin_hand_to_job(pin, SAVE_COPY_ONLY, L"copy");
    case PIN_COMMAND_SAVE: return pin_hand_to_job(pin, SAVE_FILE_ONLY, L"save");
    case PIN_COMMAND_CLOSE: return DestroyWindow(window) ? 1 : 0;
    default: log_write(L"pin: unknown command %d", command); return 0;
    }
}
