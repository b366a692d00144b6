// What the user does on the overlay: mode keys, dragging a rectangle, drawing an outline,
// clicking a window or the whole screen, arming a recording, cancelling. A finished choice
// ends the overlay at once through overlay_finish, unless the user asked to mark it up first
// (markup_stage.cpp then has the input until the overlay ends).
#include "app/countdown_layout.h"
#include "base/log.h"
#include "overlay/geometry.h"
#include "overlay/overlay.h"
#include "settings/settings.h"

namespace {

void clamp(RECT* r) { clamp_to_picture(r, g_overlay.picture->width, g_overlay.picture->height); }

// Also ends a drag in progress: the mouse is no longer held for it, so the cursor shapes over
// the toolbar come back.
void clear_selection(void)
{
    if (g_overlay.dragging) ReleaseCapture();
    g_overlay.dragging = 0;
    g_overlay.hasRect = 0;
    g_overlay.pointCount = 0;
}

void arm_recording(void)
{
    g_overlay.record = 1;
    g_overlay.mode = MODE_RECTANGLE;
    clear_selection();
    g_overlay.toolbar.selected = BTN_RECORD;
    toolbar_update_texture();
    overlay_render();
}

// An area is chosen: marked up first when the user wants that, else taken at once. With the
// timer on it is taken after the countdown, from the live screen, and marked up after that.
void area_chosen(const wchar_t* reason)
{
    if (g_overlay.delay > 0 && !g_overlay.record) {
        g_overlay.markLater = overlay_markup_wanted();
        overlay_finish(1, reason);
        return;
    }
    if (overlay_markup_wanted() && overlay_markup_begin()) return;
    overlay_finish(1, reason);
}

// The whole picture; an armed recording stays armed, so the whole desktop is recorded.
void take_whole_screen(const wchar_t* reason)
{
    g_overlay.mode = MODE_FULLSCREEN;
    area_chosen(reason);
}

void toggle_markup(void)
{
    g_settings.MarkupAfterSelect = !g_settings.MarkupAfterSelect;
    g_overlay.toolbar.markup = g_settings.MarkupAfterSelect;
    log_write(L"overlay: mark up after selecting %s", g_settings.MarkupAfterSelect ? L"on" : L"off");
    toolbar_update_texture();
    overlay_render();
}

void step_timer(void)
{
    g_overlay.delay = countdown_next_delay(g_overlay.delay);
    g_settings.SnipDelaySeconds = g_overlay.delay;
    g_overlay.toolbar.delay = g_overlay.delay;
    log_write(L"overlay: timer %d s", (int)g_overlay.delay);
    toolbar_update_texture();
    overlay_render();
}

void press_toolbar_button(int button)
{
    switch (button) {
    case BTN_RECTANGLE:
    case BTN_FREEFORM:
    case BTN_WINDOW: overlay_set_mode(button); break;
    case BTN_FULLSCREEN: take_whole_screen(L"toolbar fullscreen"); break;
    case BTN_MARKUP: toggle_markup(); break;
    case BTN_TIMER: step_timer(); break;
    case BTN_RECORD: arm_recording(); break;
    case BTN_CLOSE: overlay_finish(0, L"toolbar close"); break;
    default: break;
    }
}

void freeform_extend(POINT p)
{
    if (!freeform_point_wanted(g_overlay.points, g_overlay.pointCount, p)) return;
    overlay_add_point(p);  // a full outline keeps what it has
    if (g_overlay.pointCount > 2) {
        RECT bounds = poly_bounds(g_overlay.points, g_overlay.pointCount);
        clamp(&bounds);
        overlay_update_mask(&bounds);
    }
}

} // namespace

RECT overlay_selection_rect(void)
{
    RECT r = {0, 0, 0, 0};
    switch (g_overlay.mode) {
    case MODE_FREEFORM:
        if (g_overlay.pointCount >= 3) r = poly_bounds(g_overlay.points, g_overlay.pointCount);
        break;
    case MODE_WINDOW:
        if (g_overlay.pickedWindow) r = g_overlay.pickedRect;
        break;
    case MODE_FULLSCREEN: r = {0, 0, (LONG)g_overlay.picture->width, (LONG)g_overlay.picture->height}; break;
    default:
        if (g_overlay.hasRect) r = drag_rect(g_overlay.anchor, g_overlay.cursor);
        break;
    }
    clamp(&r);
    return r;
}

void overlay_selection_restore(const OverlayResult* chosen)
{
    clear_selection();
    g_overlay.mode = chosen->mode;
    RECT r = chosen->rect;
    clamp(&r);
    switch (chosen->mode) {
    case MODE_FREEFORM:
        for (int32_t i = 0; i < chosen->polyCount; i++) overlay_add_point(chosen->poly[i]);
        if (g_overlay.pointCount > 2) overlay_update_mask(&r);
        break;
    case MODE_WINDOW:
        g_overlay.pickedWindow = (HWND)chosen->window;
        g_overlay.pickedRect = r;
        break;
    case MODE_FULLSCREEN: break;
    default:
        g_overlay.mode = MODE_RECTANGLE;
        g_overlay.hasRect = 1;
        g_overlay.anchor = {r.left, r.top};
        g_overlay.cursor = {r.right, r.bottom};
        break;
    }
}

POINT overlay_screen_from_client(POINT p) { return {p.x + g_overlay.desktop.left, p.y + g_overlay.desktop.top}; }

int overlay_add_point(POINT p)
{
    return points_append(&g_overlay.points, &g_overlay.pointCount, &g_overlay.pointCapacity, p);
}

void overlay_set_mode(int mode)
{
    if (g_overlay.mode == mode && !g_overlay.record) return;
    g_overlay.record = 0;
    g_overlay.mode = mode;
    clear_selection();
    g_overlay.toolbar.selected = mode;
    toolbar_update_texture();
    if (mode == MODE_WINDOW) pick_window_at(overlay_screen_from_client(g_overlay.cursor));
    overlay_render();
}

void overlay_mouse_down(POINT p)
{
    log_write(L"overlay: down at %d,%d mode=%d", (int)p.x, (int)p.y, g_overlay.mode);
    if (g_overlay.marking) {
        markup_mouse_down(p);
        return;
    }
    POINT q = overlay_screen_from_client(p);
    int button = toolbar_hit_test(&g_overlay.toolbar, q);
    if (button >= 0) {
        press_toolbar_button(button);
        return;
    }
    if (toolbar_contains(&g_overlay.toolbar, q)) return;  // the panel between buttons
    switch (g_overlay.mode) {
    case MODE_FREEFORM:
        g_overlay.dragging = 1;
        g_overlay.pointCount = 0;
        g_overlay.anchor = p;
        overlay_add_point(p);
        SetCapture(g_overlay.hwnd);
        break;
    case MODE_WINDOW:
        pick_window_at(q);
        if (g_overlay.pickedWindow) {
            area_chosen(L"window picked");
            return;
        }
        break;
    case MODE_FULLSCREEN: area_chosen(L"fullscreen click"); return;
    default:
        g_overlay.dragging = 1;
        g_overlay.hasRect = 1;
        g_overlay.anchor = g_overlay.cursor = p;
        SetCapture(g_overlay.hwnd);
        break;
    }
    overlay_render();
}

void overlay_mouse_move(POINT p)
{
    if (g_overlay.marking) {
        markup_mouse_move(p);
        return;
    }
    POINT q = overlay_screen_from_client(p);
    g_overlay.cursor = p;
    int hover = g_overlay.dragging ? -1 : toolbar_hit_test(&g_overlay.toolbar, q);
    if (hover != g_overlay.toolbar.hover) {
        g_overlay.toolbar.hover = hover;
        toolbar_update_texture();
    }
    if (g_overlay.dragging && g_overlay.mode == MODE_FREEFORM) freeform_extend(p);
    else if (!g_overlay.dragging && g_overlay.mode == MODE_WINDOW) pick_window_at(q);
    overlay_render();
}

void overlay_mouse_up(POINT p)
{
    log_write(L"overlay: up at %d,%d dragging=%d", (int)p.x, (int)p.y, g_overlay.dragging);
    if (g_overlay.marking) {
        markup_mouse_up(p);
        return;
    }
    if (!g_overlay.dragging) return;
    g_overlay.dragging = 0;
    ReleaseCapture();
    g_overlay.cursor = p;
    if (g_overlay.mode == MODE_FREEFORM) {
        if (g_overlay.pointCount >= 3) {
            area_chosen(L"freeform released");
            return;
        }
        g_overlay.pointCount = 0;  // a dot or a short stroke: the overlay stays
        overlay_render();
        return;
    }
    RECT r = drag_rect(g_overlay.anchor, p);
    clamp(&r);
    if (drag_accepted(&r)) {
        area_chosen(L"rectangle released");
        return;
    }
    g_overlay.hasRect = 0;
    overlay_render();
}

void overlay_right_up(void)
{
    if (g_overlay.marking) return;  // the marks are not thrown away by a stray click
    if (!g_overlay.dragging) {
        overlay_finish(0, L"right click");
        return;
    }
    clear_selection();
    overlay_render();
}

int overlay_key_down(WPARAM key)
{
    if (g_overlay.marking && key != VK_F12) return markup_key_down(key);
    switch (key) {
    case VK_ESCAPE: overlay_finish(0, L"escape"); return 1;
    case '1': overlay_set_mode(MODE_RECTANGLE); return 1;
    case '2': overlay_set_mode(MODE_FREEFORM); return 1;
    case '3': overlay_set_mode(MODE_WINDOW); return 1;
    case '4': take_whole_screen(L"key 4"); return 1;
    case VK_F12:
        if (g_settings.DebugLog) overlay_dump_back_buffer();
        return 1;
    default: return 0;
    }
}
