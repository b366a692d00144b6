#include "overlay/overlay.h"

#include <dwmapi.h>

#include "overlay/geometry.h"

// The overlay shows a frozen picture, but the real windows still sit beneath it in their live
// Z order, so the window under the mouse is found by walking them from the top down.
struct WindowPick {
    POINT point;     // screen coordinates
    HWND excluded;   // the overlay itself
    HWND found;
    RECT bounds;     // the found window's visible frame, screen coordinates
};

namespace {

// A window on another virtual desktop, or hidden by the shell, is still "visible" to the
// window manager but cloaked. A failed query counts as not cloaked.
int window_cloaked(HWND window)
{
    DWORD cloaked = 0;
    if (FAILED(DwmGetWindowAttribute(window, DWMWA_CLOAKED, &cloaked, sizeof(cloaked)))) return 0;
    return cloaked != 0;
}

} // namespace

// The plain window rectangle where the compositor cannot tell.
int overlay_window_frame(HWND window, RECT* bounds)
{
    if (SUCCEEDED(DwmGetWindowAttribute(window, DWMWA_EXTENDED_FRAME_BOUNDS, bounds, sizeof(*bounds)))) return 1;
    return GetWindowRect(window, bounds) != 0;
}

BOOL CALLBACK pick_window_enum_proc(HWND window, LPARAM context)
{
    WindowPick* pick = (WindowPick*)context;
    if (window == pick->excluded) return TRUE;
    if (!IsWindowVisible(window) || IsIconic(window)) return TRUE;
    if (window_cloaked(window)) return TRUE;
    // Click-through windows (overlays, notifications) are not what the user points at.
    if (GetWindowLongPtrW(window, GWL_EXSTYLE) & WS_EX_TRANSPARENT) return TRUE;
    RECT bounds;
    if (!overlay_window_frame(window, &bounds)) return TRUE;
    if (bounds.right - bounds.left < 8 || bounds.bottom - bounds.top < 8) return TRUE;
    if (!PtInRect(&bounds, pick->point)) return TRUE;
    pick->found = window;
    pick->bounds = bounds;
    return FALSE;
}

void pick_window_at(POINT screen)
{
    WindowPick pick = {screen, g_overlay.hwnd, nullptr, {0, 0, 0, 0}};
    // EnumWindows reports failure when the callback stops it early; the context tells the truth.
    EnumWindows(pick_window_enum_proc, (LPARAM)&pick);
    g_overlay.pickedWindow = pick.found;
    g_overlay.pickedRect = {0, 0, 0, 0};
    if (!pick.found) return;
    RECT r = pick.bounds;
    OffsetRect(&r, -g_overlay.desktop.left, -g_overlay.desktop.top);
    if (g_overlay.picture) clamp_to_picture(&r, g_overlay.picture->width, g_overlay.picture->height);
    g_overlay.pickedRect = r;
}
