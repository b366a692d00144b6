// The mark-up stage: after an area is chosen, when the user asked for it, the overlay stays up
// with the area bright and a second bar beside it, and the user draws marks on the area before
// taking it. What the area shows is what will be saved: the marks are drawn by the same portable
// rasteriser into a copy of the area's pixels, uploaded as a texture that covers the area.
// Two copies of the area live while the stage is open (the committed marks, and that plus the
// mark being drawn); the marks themselves are small records.
#include "overlay/overlay.h"

#include <commctrl.h>
#include <string.h>

#include "base/com.h"
#include "base/dpi.h"
#include "base/heap.h"
#include "base/log.h"
#include "lang/strings.h"
#include "overlay/geometry.h"
#include "settings/settings.h"
#include "snip/crop.h"
#include "snip/markup_text.h"

namespace {

enum { TEXT_CAP = 256, STROKE_MIN_STEP = 2, TOOLTIP_ESC_ID = 1000 };

struct MarkupStage {
    RECT area;             // picture pixels
    uint32_t dpi;          // of the area's monitor
    Markup marks;          // the marks made
    Markup draft;          // the mark being drawn, alone
    Mark current;          // its kind, colour, width and corners
    int drawing;           // a drag is drawing it
    int typing;            // a text is being typed; current.a is where
    MarkPoint* stroke;     // highlighter points of the stroke being drawn
    uint32_t strokeCount, strokeCapacity;
    wchar_t text[TEXT_CAP];
    uint32_t textLength;
    uint32_t textWidth;    // of the text being typed as last drawn, for the caret
    SnipImage committed;   // the area with the marks made
    SnipImage frame;       // that with the draft: what the texture shows
    int frameStale;        // the committed picture changed: the frame is copied whole again
    RECT drawn;            // where the draft last left ink in the frame
    uint64_t escapeArmedAt;
    HWND tips;             // the bar's tooltip-style labels
};

MarkupStage g_stage;

const int BUTTON_TEXT[MB_COUNT] = {
    MARKUP_ARROW, MARKUP_RECT, MARKUP_HIGHLIGHT, MARKUP_TEXT, MARKUP_STEP, MARKUP_PIXELATE,
    -1, -1, -1, -1, -1, -1, -1, -1,
    MARKUP_UNDO, MARKUP_REDO, MARKUP_DONE, MARKUP_PIN, MARKUP_CANCEL,
};

MarkPoint area_point(POINT client) { return {client.x - g_stage.area.left, client.y - g_stage.area.top}; }

// A text renderer that also notes how wide the text being typed came out, for the caret.
int text_for_stage(void* context, const wchar_t* text, uint32_t length, uint32_t pixel_height, MarkupTextMask* mask)
{
    int ok = markup_text_render(context, text, length, pixel_height, mask);
    if (ok && g_stage.typing && text == g_stage.draft.text) g_stage.textWidth = mask->width;
    return ok;
}

MarkupRenderParams render_params(void) { return {g_stage.dpi, text_for_stage, nullptr}; }

// The area's own pixels with every mark in effect, after a mark was added, undone or redone.
int committed_redraw(void)
{
    snip_image_free(&g_stage.committed);
    g_stage.frameStale = 1;
    if (!snip_image_crop(g_overlay.picture, &g_stage.area, &g_stage.committed)) return 0;
    MarkupRenderParams params = render_params();
    return markup_render(&g_stage.committed, &g_stage.marks, &params);
}

// Where the draft can have left ink, in the area's pixels: the box of its points grown by the
// farthest any mark of its width reaches past them (half a highlighter band, a step's radius, an
// arrow's head), and for a text everything right of its place. Empty without a draft.
RECT draft_reach(void)
{
    RECT r = {0, 0, 0, 0};
    if (!g_stage.draft.applied) return r;
    const Mark& m = g_stage.draft.marks[0];
    long x0 = min_long(m.a.x, m.b.x), y0 = min_long(m.a.y, m.b.y), x1 = max_long(m.a.x, m.b.x), y1 = max_long(m.a.y, m.b.y);
    for (uint32_t i = 0; m.kind == MARK_HIGHLIGHT && i < m.count; i++) {
        const MarkPoint& p = g_stage.draft.points[m.first + i];
        x0 = min_long(x0, p.x), y0 = min_long(y0, p.y), x1 = max_long(x1, p.x), y1 = max_long(y1, p.y);
    }
    long reach = (long)(markup_highlight_px(m.width, g_stage.dpi) / 2 + markup_step_diameter_px(m.width, g_stage.dpi) / 2 +
                        4 * markup_stroke_px(m.width, g_stage.dpi)) + 2;
    if (m.kind == MARK_TEXT) {
        x1 = (long)g_stage.frame.width;
        y1 = m.a.y + (long)markup_text_px(m.width, g_stage.dpi);
    }
    r = {x0 - reach, y0 - reach, x1 + 1 + reach, y1 + 1 + reach};
    clamp_to_picture(&r, g_stage.frame.width, g_stage.frame.height);
    return r;
}

// The rows of `r` from the committed picture into the frame, and from the frame into the texture.
void rect_copy(const RECT& r)
{
    const SnipImage& from = g_stage.committed;
    SnipImage& to = g_stage.frame;
    size_t offset = (size_t)r.left * from.bytes_per_pixel, bytes = (size_t)(r.right - r.left) * from.bytes_per_pixel;
    for (long y = r.top; y < r.bottom; y++)
        memcpy(to.pixels + (size_t)y * to.stride + offset, from.pixels + (size_t)y * from.stride + offset, bytes);
}

void rect_upload(const RECT& r)
{
    OverlayState* o = &g_overlay;
    if (!o->markTex || rect_is_empty(&r)) return;
    const SnipImage& f = g_stage.frame;
    D3D11_BOX box = {(UINT)r.left, (UINT)r.top, 0, (UINT)r.right, (UINT)r.bottom, 1};
    o->context->UpdateSubresource(o->markTex, 0, &box, f.pixels + (size_t)r.top * f.stride + (size_t)r.left * f.bytes_per_pixel,
                                  f.stride, 0);
}

// The draft over the committed marks, into the frame the texture shows. Only where the last
// draft and this one reach is copied and uploaded again: a drag redraws a mark's surroundings,
// not the whole area (a 4K area is 33 MB a frame).
void frame_redraw(void)
{
    SnipImage& f = g_stage.frame;
    if (!g_stage.committed.pixels) return;
    if (!f.pixels && !snip_image_alloc(&f, g_stage.committed.width, g_stage.committed.height, g_stage.committed.is_float))
        return;
    f.sdr_white_nits = g_stage.committed.sdr_white_nits;
    RECT reach = draft_reach(), dirty;
    if (g_stage.frameStale) dirty = {0, 0, (LONG)f.width, (LONG)f.height};
    else UnionRect(&dirty, &g_stage.drawn, &reach);
    rect_copy(dirty);
    if (g_stage.draft.applied) {
        MarkupRenderParams params = render_params();
        markup_render(&f, &g_stage.draft, &params);
    }
    rect_upload(dirty);
    g_stage.drawn = reach;
    g_stage.frameStale = 0;
}

void draft_clear(void) { markup_clear(&g_stage.draft); }

// The mark the current geometry describes, with its stroke or its text, added to `to`.
int current_add(Markup* to)
{
    const Mark& m = g_stage.current;
    int stroke = m.kind == MARK_HIGHLIGHT, text = m.kind == MARK_TEXT;
    return markup_add(to, &m, stroke ? g_stage.stroke : nullptr, stroke ? g_stage.strokeCount : 0,
                      text ? g_stage.text : nullptr, text ? g_stage.textLength : 0);
}

// The draft becomes the one mark the current geometry describes.
void draft_set(void)
{
    draft_clear();
    if (g_stage.current.kind == MARK_TEXT && g_stage.textLength == 0) return;
    if (current_add(&g_stage.draft) && g_stage.current.kind == MARK_STEP)
        g_stage.draft.marks[0].number = markup_next_step(&g_stage.marks);
}

int stroke_append(MarkPoint p)
{
    if (g_stage.strokeCount == g_stage.strokeCapacity) {
        uint32_t capacity = g_stage.strokeCapacity ? g_stage.strokeCapacity * 2 : 256;
        if (capacity > OVERLAY_MAX_POINTS) return 0;
        MarkPoint* grown = (MarkPoint*)heap_realloc(g_stage.stroke, sizeof(MarkPoint) * capacity);
        if (!grown) return 0;
        g_stage.stroke = grown;
        g_stage.strokeCapacity = capacity;
    }
    g_stage.stroke[g_stage.strokeCount++] = p;
    return 1;
}

void bar_refresh(void)
{
    MarkupBarLayout* bar = &g_overlay.markBar;
    bar->canUndo = g_stage.marks.applied > 0;
    bar->canRedo = g_stage.marks.count > g_stage.marks.applied;
    markup_bar_update_texture();
}

// A mark that is too small to mean anything (a click with the arrow, a rectangle of a pixel)
// is dropped rather than left as a speck.
int draft_worth_keeping(void)
{
    const Mark& m = g_stage.current;
    long dx = m.b.x - m.a.x, dy = m.b.y - m.a.y;
    switch (m.kind) {
    case MARK_ARROW: return dx * dx + dy * dy >= 9;
    case MARK_RECT:
    case MARK_PIXELATE: return (dx > 1 || dx < -1) && (dy > 1 || dy < -1);
    case MARK_TEXT: return g_stage.textLength > 0;
    default: return 1;
    }
}

// The draft joins the marks. Marks are drawn in list order, so the committed picture takes it
// as a last layer, and the frame, which shows exactly that already, needs nothing new.
void draft_commit(void)
{
    if (g_stage.draft.applied && draft_worth_keeping()) {
        const Mark& m = g_stage.draft.marks[0];
        if (!current_add(&g_stage.marks)) {
            log_write(L"markup: no memory for another mark, it was not kept");
        } else {
            log_write(L"markup: mark %u (kind %d) at %d,%d", g_stage.marks.applied, (int)m.kind, (int)m.a.x, (int)m.a.y);
            MarkupRenderParams params = render_params();
            markup_render(&g_stage.committed, &g_stage.draft, &params);
            g_stage.drawn = {0, 0, 0, 0};
        }
    }
    draft_clear();
    g_stage.drawing = 0;
    g_stage.typing = 0;
    g_stage.textLength = 0;
    g_stage.strokeCount = 0;
    frame_redraw();
    bar_refresh();
}

void select_tool(int tool)
{
    if (g_stage.typing) draft_commit();
    g_overlay.markBar.tool = tool;
    g_settings.MarkupTool = tool;
    markup_bar_update_texture();
}

void edit_step(int (*step)(Markup*), const wchar_t* what)
{
    if (g_stage.typing || g_stage.drawing) draft_commit();
    if (!step(&g_stage.marks)) return;
    log_write(L"markup: %s, %u mark(s) in effect", what, g_stage.marks.applied);
    committed_redraw();
    frame_redraw();
    bar_refresh();
}

void take(int pin, const wchar_t* reason)
{
    if (g_stage.typing || g_stage.drawing) draft_commit();
    g_overlay.markPin = pin;
    overlay_finish(1, reason);
}

// A colour or width picked: the bar shows it, the settings keep it, and a text being typed
// takes it at once.
void style_picked(void)
{
    MarkupBarLayout* bar = &g_overlay.markBar;
    g_settings.MarkupColour = bar->colour;
    g_settings.MarkupWidth = bar->width;
    g_stage.current.colour = (uint8_t)bar->colour;
    g_stage.current.width = (uint8_t)bar->width;
    if (g_stage.typing) {
        draft_set();
        frame_redraw();
    }
    markup_bar_update_texture();
}

void press_bar_button(int button)
{
    if (button <= MB_PIXELATE) select_tool(button);
    else if (button <= MB_COLOUR_LAST) {
        g_overlay.markBar.colour = button - MB_COLOUR_FIRST;
        style_picked();
    } else if (button <= MB_WIDTH_LAST) {
        g_overlay.markBar.width = button - MB_WIDTH_FIRST;
        style_picked();
    } else if (button == MB_UNDO) edit_step(markup_undo, L"undo");
    else if (button == MB_REDO) edit_step(markup_redo, L"redo");
    else if (button == MB_DONE) take(0, L"markup done");
    else if (button == MB_PIN) take(1, L"markup pin");
    else if (button == MB_CANCEL) overlay_finish(0, L"markup cancel");
}

int inside_area(POINT client)
{
    const RECT& a = g_stage.area;
    return client.x >= a.left && client.x < a.right && client.y >= a.top && client.y < a.bottom;
}

void tips_create(void)
{
    g_stage.tips = overlay_tips_create();
    if (!g_stage.tips) return;
    for (int i = 0; i < MB_COUNT; i++)
        if (BUTTON_TEXT[i] >= 0)
            overlay_tip_add(g_stage.tips, (UINT)i + 1, &g_overlay.markBar.buttons[i], lang_text(BUTTON_TEXT[i]));
}

// "Press Esc again": said over the bar until the second press or the window closes.
void escape_hint_show(void)
{
    if (!g_stage.tips) return;
    TOOLINFOW tool = {};
    tool.cbSize = sizeof tool;
    tool.uFlags = TTF_TRACK | TTF_ABSOLUTE;
    tool.hwnd = g_overlay.hwnd;
    tool.uId = TOOLTIP_ESC_ID;
    tool.lpszText = (LPWSTR)lang_text(MARKUP_ESC_AGAIN);
    SendMessageW(g_stage.tips, TTM_ADDTOOLW, 0, (LPARAM)&tool);
    const RECT& bar = g_overlay.markBar.barRect;
    SendMessageW(g_stage.tips, TTM_TRACKPOSITION, 0, MAKELPARAM(bar.left, bar.bottom + dpi_scale(4, g_overlay.markBar.dpi)));
    SendMessageW(g_stage.tips, TTM_TRACKACTIVATE, TRUE, (LPARAM)&tool);
}

void escape_hint_hide(void)
{
    if (!g_stage.tips || !g_stage.escapeArmedAt) return;
    TOOLINFOW tool = {};
    tool.cbSize = sizeof tool;
    tool.hwnd = g_overlay.hwnd;
    tool.uId = TOOLTIP_ESC_ID;
    SendMessageW(g_stage.tips, TTM_TRACKACTIVATE, FALSE, (LPARAM)&tool);
}

uint64_t now_ms(void) { return GetTickCount64(); }

void on_escape(void)
{
    if (g_stage.typing) {  // a text being typed is dropped first; the marks stay
        draft_clear();
        g_stage.typing = 0;
        g_stage.textLength = 0;
        frame_redraw();
        return;
    }
    if (markup_escape_cancels(g_stage.marks.applied > 0, now_ms(), &g_stage.escapeArmedAt)) {
        overlay_finish(0, L"markup escape");
        return;
    }
    log_write(L"markup: escape with %u mark(s), a second one cancels", g_stage.marks.applied);
    escape_hint_show();
}

} // namespace

HWND overlay_tips_create(void)
{
    return CreateWindowExW(WS_EX_TOPMOST, TOOLTIPS_CLASSW, nullptr, WS_POPUP | TTS_NOPREFIX | TTS_ALWAYSTIP,
                           CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, g_overlay.hwnd, nullptr,
                           GetModuleHandleW(nullptr), nullptr);
}

void overlay_tip_add(HWND tips, UINT id, const RECT* screen, const wchar_t* text)
{
    TOOLINFOW tool = {};
    tool.cbSize = sizeof tool;
    tool.uFlags = TTF_SUBCLASS;
    tool.hwnd = g_overlay.hwnd;
    tool.uId = id;
    tool.rect = {screen->left - g_overlay.desktop.left, screen->top - g_overlay.desktop.top,
                 screen->right - g_overlay.desktop.left, screen->bottom - g_overlay.desktop.top};
    tool.lpszText = (LPWSTR)text;
    SendMessageW(tips, TTM_ADDTOOLW, 0, (LPARAM)&tool);
}

int overlay_markup_wanted(void)
{
    if (g_overlay.record) return 0;
    int shift = GetKeyState(VK_SHIFT) < 0;
    return g_settings.MarkupAfterSelect ? !shift : shift;
}

int overlay_markup_begin(void)
{
    RECT area = overlay_selection_rect();
    if (rect_is_empty(&area)) return 0;
    markup_stage_end();
    g_stage.area = area;
    RECT screen = area;
    OffsetRect(&screen, g_overlay.desktop.left, g_overlay.desktop.top);
    HMONITOR monitor = MonitorFromRect(&screen, MONITOR_DEFAULTTONEAREST);
    MONITORINFO info = {};
    info.cbSize = sizeof info;
    RECT monitor_rect = g_overlay.desktop;
    if (monitor && GetMonitorInfoW(monitor, &info)) monitor_rect = info.rcMonitor;
    g_stage.dpi = dpi_of_monitor(monitor);
    Mark first = {};
    first.colour = (uint8_t)g_settings.MarkupColour;
    first.width = (uint8_t)g_settings.MarkupWidth;
    g_stage.current = first;
    OverlayState* o = &g_overlay;
    o->markBar.tool = g_settings.MarkupTool;
    o->markBar.colour = g_settings.MarkupColour;
    o->markBar.width = g_settings.MarkupWidth;
    o->markBar.hover = -1;
    markup_bar_layout(&o->markBar, &screen, &monitor_rect, (int)g_stage.dpi);
    const SnipImage& c = g_stage.committed;
    if (!committed_redraw() ||
        FAILED(overlay_texture_create(c.width, c.height, overlay_picture_format(&c), D3D11_USAGE_DEFAULT, nullptr,
                                      &o->markTex, &o->markView))) {
        log_write(L"markup: the stage could not start (%ldx%ld), the area is taken as it is",
                  (long)(area.right - area.left), (long)(area.bottom - area.top));
        markup_stage_end();
        return 0;
    }
    o->marking = 1;
    o->dragging = 0;
    frame_redraw();
    bar_refresh();
    tips_create();
    log_write(L"markup: stage on %ldx%ld at %u dpi", (long)(area.right - area.left), (long)(area.bottom - area.top),
              g_stage.dpi);
    overlay_render();
    return 1;
}

void markup_stage_end(void)
{
    if (g_stage.tips) DestroyWindow(g_stage.tips);
    markup_clear(&g_stage.marks);
    markup_clear(&g_stage.draft);
    heap_free(g_stage.stroke);
    snip_image_free(&g_stage.committed);
    snip_image_free(&g_stage.frame);
    memset(&g_stage, 0, sizeof g_stage);
    com_release(&g_overlay.markView);
    com_release(&g_overlay.markTex);
    g_overlay.marking = 0;
}

void markup_take(OverlayResult* result)
{
    result->markup = g_stage.marks;
    memset(&g_stage.marks, 0, sizeof g_stage.marks);
    result->markDpi = (int32_t)g_stage.dpi;
    result->pin = g_overlay.markPin;
}

void markup_mouse_down(POINT client)
{
    escape_hint_hide();
    g_stage.escapeArmedAt = 0;  // the user went on working: a later Escape arms again
    POINT screen = overlay_screen_from_client(client);
    int button = markup_bar_hit_test(&g_overlay.markBar, screen);
    if (button >= 0) {
        press_bar_button(button);
        return;
    }
    if (markup_bar_contains(&g_overlay.markBar, screen)) return;
    if (g_stage.typing) {  // a click elsewhere ends the text
        draft_commit();
        overlay_render();
        return;
    }
    if (!inside_area(client)) return;
    Mark& m = g_stage.current;
    m.kind = (MarkKind)g_overlay.markBar.tool;
    m.colour = (uint8_t)g_overlay.markBar.colour;
    m.width = (uint8_t)g_overlay.markBar.width;
    m.a = m.b = area_point(client);
    switch (m.kind) {
    case MARK_STEP:
        draft_set();
        draft_commit();
        overlay_render();
        return;
    case MARK_TEXT:
        g_stage.typing = 1;
        g_stage.textLength = 0;
        g_stage.textWidth = 0;
        draft_clear();
        overlay_render();
        return;
    case MARK_HIGHLIGHT:
        g_stage.strokeCount = 0;
        stroke_append(m.a);
        break;
    default: break;
    }
    g_stage.drawing = 1;
    SetCapture(g_overlay.hwnd);
    draft_set();
    frame_redraw();
    overlay_render();
}

void markup_mouse_move(POINT client)
{
    POINT screen = overlay_screen_from_client(client);
    int hover = g_stage.drawing ? -1 : markup_bar_hit_test(&g_overlay.markBar, screen);
    if (hover != g_overlay.markBar.hover) {
        g_overlay.markBar.hover = hover;
        markup_bar_update_texture();
        if (!g_stage.drawing) overlay_render();
    }
    if (!g_stage.drawing) return;
    MarkPoint p = area_point(client);
    Mark& m = g_stage.current;
    if (m.kind == MARK_HIGHLIGHT) {
        const MarkPoint& last = g_stage.stroke[g_stage.strokeCount - 1];
        long dx = p.x - last.x, dy = p.y - last.y;
        if (dx * dx + dy * dy < STROKE_MIN_STEP * STROKE_MIN_STEP) return;
        if (!stroke_append(p)) return;  // a full stroke keeps what it has
    }
    m.b = p;
    draft_set();
    frame_redraw();
    overlay_render();
}

void markup_mouse_up(POINT client)
{
    if (!g_stage.drawing) return;
    ReleaseCapture();
    markup_mouse_move(client);
    draft_commit();
    overlay_render();
}

int markup_key_down(WPARAM key)
{
    int ctrl = GetKeyState(VK_CONTROL) < 0, shift = GetKeyState(VK_SHIFT) < 0;
    switch (key) {
    case VK_ESCAPE: on_escape(); break;
    case VK_RETURN:
        if (g_stage.typing) draft_commit();
        else take(0, L"markup enter");
        break;
    case 'C':
        if (!ctrl) return 0;
        take(0, L"markup ctrl+c");
        break;
    case 'Z':
        if (!ctrl) return 0;
        if (shift) edit_step(markup_redo, L"redo");
        else edit_step(markup_undo, L"undo");
        break;
    case 'Y':
        if (!ctrl) return 0;
        edit_step(markup_redo, L"redo");
        break;
    case VK_BACK:
        if (!g_stage.typing) return 0;
        if (g_stage.textLength) g_stage.textLength--;
        draft_set();
        frame_redraw();
        break;
    default: return 0;
    }
    if (!g_overlay.finishing) overlay_render();
    return 1;
}

void markup_char(WPARAM ch)
{
    if (!g_stage.typing || ch < 0x20 || ch == 0x7f) return;  // control characters come as keys
    if (g_stage.textLength + 1 >= TEXT_CAP) return;
    g_stage.text[g_stage.textLength++] = (wchar_t)ch;
    draft_set();
    frame_redraw();
    overlay_render();
}

// The caret of the text being typed, in picture pixels; empty when none is typed.
RECT markup_caret(void)
{
    RECT caret = {0, 0, 0, 0};
    if (!g_stage.typing) return caret;
    LONG x = g_stage.area.left + g_stage.current.a.x + (g_stage.textLength ? (LONG)g_stage.textWidth : 0);
    LONG y = g_stage.area.top + g_stage.current.a.y;
    LONG w = dpi_scale(2, (int)g_stage.dpi);
    caret = {x, y, x + w, y + (LONG)markup_text_px(g_stage.current.width, g_stage.dpi)};
    clamp_to_picture(&caret, g_overlay.picture->width, g_overlay.picture->height);
    return caret;
}
