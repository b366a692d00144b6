/*
 * Paints a toolbar with GDI and puts the result in a Direct3D texture. Each colour is one pass:
 * shapes are drawn white on a black canvas enlarged by SUPERSAMPLE, then resolved as coverage of
 * that colour into the output image, so later passes lie over earlier ones. toolbar_update_texture
 * drives the path: it makes sure the texture exists, gets the image from a one-entry cache or
 * paints it with toolbar_draw, and uploads it. It has to be called after a change to the hover,
 * selection, toggles or timer in g_overlay.toolbar, or the old picture stays in the texture.
 */
#include "overlay/overlay.h"

#include <string.h>

#include "base/com.h"
#include "base/dpi.h"
#include "base/heap.h"
#include "base/text.h"
#include "overlay/toolbar_layout.h"

// Black means no coverage, so this has to run between two passes; otherwise the shapes of the
// earlier pass would be resolved again in the next colour.
void canvas_clear(CoverageCanvas* canvas)
{
    RECT all = {0, 0, canvas->surface.width, canvas->surface.height};
    FillRect(canvas->surface.dc, &all, (HBRUSH)GetStockObject(BLACK_BRUSH));
}

void canvas_resolve(CoverageCanvas* canvas, uint8_t* out, size_t stride, int r, int g, int b, int alpha)
{
    // GDI may batch drawing calls, and without the flush the last shapes could still be missing
    // from the bits.
    GdiFlush();  // the DIB's memory is read directly below
    coverage_resolve(canvas->surface.bits, (size_t)canvas->surface.width * 4, canvas->toolbarWidth, canvas->toolbarHeight, out, stride,
                     r, g, b, alpha);
}

// The sizes are in toolbar pixels; the surface is SUPERSAMPLE times larger each way. After a 1 the
// caller must call canvas_close.
int canvas_open(CoverageCanvas* canvas, int width, int height)
{
    canvas->toolbarWidth = width;
    canvas->toolbarHeight = height;
    if (!gdi_surface_make(&canvas->surface, (long)width * SUPERSAMPLE, (long)height * SUPERSAMPLE)) return 0;
    // Text is opaque by default, and its white background would count as full coverage around the
    // timer's digits.
    SetBkMode(canvas->surface.dc, TRANSPARENT);
    return 1;
}

void canvas_close(CoverageCanvas* canvas) { gdi_surface_free(&canvas->surface); }

// Filled white without an outline.
GdiSelection select_white_fill(HDC dc)
{
    // The braces evaluate left to right, so the old brush is stored first and the old pen second.
    // Stock objects need no deleting.
    return {SelectObject(dc, GetStockObject(WHITE_BRUSH)), SelectObject(dc, GetStockObject(NULL_PEN))};
}

void restore_selection(HDC dc, GdiSelection old)
{
    SelectObject(dc, old.pen);
    SelectObject(dc, old.brush);
}

// A white filled rounded rectangle without outline. GDI leaves the right and bottom edge out
// when there is no pen, which callers allow for.
void fill_round_rect(CoverageCanvas* canvas, int left, int top, int right, int bottom, int corner)
{
    GdiSelection old = select_white_fill(canvas->surface.dc);
    RoundRect(canvas->surface.dc, left, top, right, bottom, corner, corner);
    restore_selection(canvas->surface.dc, old);
}

// A button's highlight: its rectangle inset and scaled to the canvas.
void fill_highlight(CoverageCanvas* canvas, const ToolbarLayout* t, int button, int inset, int corner)
{
    // Buttons and bar share one coordinate space, so subtracting the bar's corner gives canvas
    // positions. With a bar at 800, a button from 810 to 850 and an inset of 3, the highlight runs
    // from 13 to 47, times SUPERSAMPLE.
    const RECT& b = t->buttons[button];
    const RECT& bar = t->barRect;
    int left = SUPERSAMPLE * (int)(b.left - bar.left + inset), top = SUPERSAMPLE * (int)(b.top - bar.top + inset);
    int right = SUPERSAMPLE * (int)(b.right - bar.left - inset), bottom = SUPERSAMPLE * (int)(b.bottom - bar.top - inset);
    // The extra pixel makes up for the right and bottom edge that GDI omits without a pen.
    fill_round_rect(canvas, left, top, right + 1, bottom + 1, corner);
}

void draw_line(HDC dc, int x0, int y0, int x1, int y1)
{
    MoveToEx(dc, x0, y0, nullptr);
    LineTo(dc, x1, y1);
}

void draw_lasso_icon(CoverageCanvas* canvas, const RECT* box, int pen_width)
{
    // Corners in percent of the icon box, x then y. The last repeats the first because Polyline
    // does not close a figure by itself.
    static const int percent[9][2] = {{12, 42}, {30, 8}, {62, 14}, {92, 38}, {84, 74}, {54, 92}, {24, 82}, {8, 64}, {12, 42}};
    HPEN pen = CreatePen(PS_SOLID, pen_width, RGB(255, 255, 255));
    if (!pen) return;
    HGDIOBJ old_pen = SelectObject(canvas->surface.dc, pen);
    int w = (int)(box->right - box->left), h = (int)(box->bottom - box->top);
    POINT points[9];
    // Multiplying before dividing keeps the integer arithmetic useful: in a box 80 wide, 12
    // percent is 960 / 100, so 9.
    for (int i = 0; i < 9; i++) points[i] = {box->left + w * percent[i][0] / 100, box->top + h * percent[i][1] / 100};
    Polyline(canvas->surface.dc, points, 9);
    // The pen has to leave the DC before it is deleted, since GDI objects must not be deleted
    // while selected.
    SelectObject(canvas->surface.dc, old_pen);
    DeleteObject(pen);
}

namespace {

// Off, a stopwatch: its dial a little low in the box, the crown above it and the hand at twelve
// to two. On, the seconds it counts down, as large as the box allows, so the delay in force can
// be read at a glance.
void draw_timer_icon(CoverageCanvas* canvas, const RECT& box, int delay)
{
    HDC dc = canvas->surface.dc;
    int l = (int)box.left, t = (int)box.top, r = (int)box.right, b = (int)box.bottom;
    int w = r - l, h = b - t;
    // The stopwatch relies on the white pen and hollow brush that draw_icons has selected. For a
    // box 100 high the dial starts 18 below the top, which leaves room for the crown bar at the
    // very top and the stem down to the dial.
    if (delay <= 0) {
        int top = t + h * 18 / 100, cx = (l + r) / 2, cy = (top + b) / 2;
        Ellipse(dc, l + w * 4 / 100, top, r - w * 4 / 100, b);
        draw_line(dc, cx - w * 14 / 100, t, cx + w * 14 / 100, t);
        draw_line(dc, cx, t, cx, top);
        draw_line(dc, cx, cy, cx, top + h * 16 / 100);
        draw_line(dc, cx, cy, cx + w * 20 / 100, cy - h * 12 / 100);
        return;
    }
    wchar_t text[8];
    text_format(text, 8, L"%d", delay);
    // A negative height asks for the character height rather than the cell height: a box 80 high
    // gives -96. Smoothing comes from resolving the enlarged canvas, so the font's own
    // antialiasing is off.
    HFONT font = CreateFontW(-(h * 120 / 100), 0, 0, 0, FW_BOLD, FALSE, FALSE, FALSE, DEFAULT_CHARSET,
                             OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS, NONANTIALIASED_QUALITY,
                             DEFAULT_PITCH | FF_DONTCARE, L"Segoe UI");
    // If no font could be made, the digits are drawn in whatever font the DC already holds, and
    // there is nothing to restore.
    HGDIOBJ old_font = font ? SelectObject(dc, font) : nullptr;
    COLORREF old_colour = SetTextColor(dc, RGB(255, 255, 255));
    RECT room = {l - w / 2, t - h / 2, r + w / 2, b + h / 2};  // "10" is wider than the box
    DrawTextW(dc, text, -1, &room, DT_SINGLELINE | DT_CENTER | DT_VCENTER | DT_NOCLIP);
    SetTextColor(dc, old_colour);
    if (font) {
        SelectObject(dc, old_font);
        DeleteObject(font);
    }
}

// Expects the white pen and hollow brush from draw_icons, so Rectangle and Ellipse leave outlines
// only. The box is in canvas pixels.
void draw_icon(CoverageCanvas* canvas, int button, const RECT& box, int pen_width, int delay)
{
    HDC dc = canvas->surface.dc;
    int l = (int)box.left, t = (int)box.top, r = (int)box.right, b = (int)box.bottom;
    int w = r - l, h = b - t;
    switch (button) {
    case BTN_RECTANGLE: Rectangle(dc, l, t, r, b); break;
    case BTN_FREEFORM: draw_lasso_icon(canvas, &box, pen_width); break;
    case BTN_WINDOW:
        Rectangle(dc, l, t, r, b);
        draw_line(dc, l, t + h * 28 / 100, r, t + h * 28 / 100);
        break;
    case BTN_FULLSCREEN: {
        // Each corner bracket has arms of about a third of the side: in a box 100 wide they are 34
        // long, leaving a gap of 32 between them.
        int dx = w * 34 / 100, dy = h * 34 / 100;
        const POINT brackets[4][3] = {{{l, t + dy}, {l, t}, {l + dx, t}},
                                      {{r - dx, t}, {r, t}, {r, t + dy}},
                                      {{r, b - dy}, {r, b}, {r - dx, b}},
                                      {{l + dx, b}, {l, b}, {l, b - dy}}};
        for (const auto& bracket : brackets) Polyline(dc, bracket, 3);
        break;
    }
    case BTN_MARKUP: {
        // A pencil at an angle: its body, then its point down at the lower left.
        const POINT body[5] = {{l + w * 15 / 100, b - h * 35 / 100},
                               {r - w * 35 / 100, t},
                               {r, t + h * 35 / 100},
                               {l + w * 35 / 100, b - h * 15 / 100},
                               {l + w * 15 / 100, b - h * 35 / 100}};
        const POINT point[3] = {{l + w * 15 / 100, b - h * 35 / 100}, {l, b}, {l + w * 35 / 100, b - h * 15 / 100}};
        Polyline(dc, body, 5);
        Polyline(dc, point, 3);
        break;
    }
    case BTN_TIMER: draw_timer_icon(canvas, box, delay); break;
    case BTN_RECORD: {
        // The disc is filled, so the outline pen and hollow brush are swapped out and then put
        // back for the icons that follow. With a box 80 wide it is inset by 10 on each side.
        int e = w / 8;
        GdiSelection old = select_white_fill(dc);
        Ellipse(dc, l + e, t + e, r - e, b - e);
        restore_selection(dc, old);
        break;
    }
    case BTN_CLOSE:
        draw_line(dc, l, t, r, b);
        draw_line(dc, r, t, l, b);
        break;
    }
}

// All the icons in one coverage pass, white strokes of `pen_width` canvas pixels.
void draw_icons(CoverageCanvas* canvas, const ToolbarLayout* t, int icon_size, int pen_width)
{
    HPEN pen = CreatePen(PS_SOLID, pen_width, RGB(255, 255, 255));
    if (!pen) return;
    HGDIOBJ old_pen = SelectObject(canvas->surface.dc, pen);
    HGDIOBJ old_brush = SelectObject(canvas->surface.dc, GetStockObject(HOLLOW_BRUSH));
    for (int i = 0; i < BTN_COUNT; i++) {
        RECT box = toolbar_icon_box(t, i, icon_size);
        // Only scaled, with no bar origin subtracted as in fill_highlight, so toolbar_icon_box has
        // to answer relative to the bar's corner.
        box = {SUPERSAMPLE * box.left, SUPERSAMPLE * box.top, SUPERSAMPLE * box.right, SUPERSAMPLE * box.bottom};
        draw_icon(canvas, i, box, pen_width, t->delay);
    }
    SelectObject(canvas->surface.dc, old_brush);
    SelectObject(canvas->surface.dc, old_pen);
    DeleteObject(pen);
}

} // namespace

// Starts a bar image: clears it to transparent and lays down the rounded panel. On 1 the canvas is
// left open for more passes and the caller closes it; on 0 there is nothing to close. Only width *
// 4 bytes of each row are cleared, so a larger stride keeps its padding.
int bar_panel_begin(CoverageCanvas* canvas, const RECT* bar, int dpi, uint8_t* out, size_t stride)
{
    int w = (int)(bar->right - bar->left), h = (int)(bar->bottom - bar->top);
    if (w <= 0 || h <= 0) return 0;
    for (int y = 0; y < h; y++) memset(out + (size_t)y * stride, 0, (size_t)w * 4);
    if (!canvas_open(canvas, w, h)) return 0;
    canvas_clear(canvas);
    // RoundRect takes the full width of the corner ellipse, that is, twice the radius.
    fill_round_rect(canvas, 0, 0, (int)canvas->surface.width, (int)canvas->surface.height, 8 * dpi_scale(10, dpi));
    canvas_resolve(canvas, out, stride, 32, 32, 36, 242);
    return 1;
}

namespace {

// A toggle that is on shows as a lit switch: the accent of a selection, a little quieter.
int button_lit(const ToolbarLayout* t, int button)
{
    return (button == BTN_MARKUP && t->markup) || (button == BTN_TIMER && t->delay > 0);
}

} // namespace

// Returns 0 without an image when an argument is null, the bar is empty or the canvas cannot be
// made. The order of passes matters: panel, selection, lit toggles, hover, and the icons last so
// that no highlight covers them.
int toolbar_draw(const ToolbarLayout* t, uint8_t* out, size_t stride)
{
    if (!t || !out) return 0;
    CoverageCanvas canvas;
    if (!bar_panel_begin(&canvas, &t->barRect, t->dpi, out, stride)) return 0;

    int d = t->dpi;
    int icon_size = dpi_scale(20, d);
    int pen_width = SUPERSAMPLE * dpi_scale(2, d);
    // Keeps strokes at least one toolbar pixel wide after resolving, even if scaling rounds down
    // to zero.
    if (pen_width < SUPERSAMPLE) pen_width = SUPERSAMPLE;
    int highlight_corner = SUPERSAMPLE * dpi_scale(7, d);
    int inset = dpi_scale(3, d);

    // The range check also guards the index into the buttons array in fill_highlight.
    if (t->selected >= BTN_RECTANGLE && t->selected <= BTN_RECORD) {
        canvas_clear(&canvas);
        fill_highlight(&canvas, t, t->selected, inset, 2 * highlight_corner);
        canvas_resolve(&canvas, out, stride, 14, 99, 156, 255);
    }
    const int toggles[] = {BTN_MARKUP, BTN_TIMER};
    for (int toggle : toggles) {
        if (!button_lit(t, toggle)) continue;
        canvas_clear(&canvas);
        fill_highlight(&canvas, t, toggle, inset, 2 * highlight_corner);
        canvas_resolve(&canvas, out, stride, 30, 120, 80, 255);
    }
    // A selected or lit button keeps its own colour under the mouse. A hover of -1 means that no
    // button is under it, as during a drag.
    if (t->hover >= 0 && t->hover < BTN_COUNT && t->hover != t->selected && !button_lit(t, t->hover)) {
        canvas_clear(&canvas);
        fill_highlight(&canvas, t, t->hover, inset, 2 * highlight_corner);
        if (t->hover == BTN_CLOSE)
            canvas_resolve(&canvas, out, stride, 196, 43, 28, 255);
        else
            canvas_resolve(&canvas, out, stride, 64, 66, 72, 255);
    }

    canvas_clear(&canvas);
    draw_icons(&canvas, t, icon_size, pen_width);
    canvas_resolve(&canvas, out, stride, 242, 244, 248, 255);

    canvas_close(&canvas);
    return 1;
}

namespace {

// The texture matches the bar's size and the picture's format; it is made once per run.
int toolbar_texture_ready(int width, int height)
{
    OverlayState* o = &g_overlay;
    return overlay_bar_texture_ready(&o->toolbarTex, &o->toolbarView, &o->toolbarTexWidth, &o->toolbarTexHeight, width,
                                     height);
}

} // namespace

// Reuses the texture when the size is unchanged, else replaces both texture and view. The caller
// owns the pointers and the recorded size, so different bars can each keep their own.
int overlay_bar_texture_ready(ID3D11Texture2D** texture, ID3D11ShaderResourceView** view, int32_t* texture_width,
                              int32_t* texture_height, int width, int height)
{
    if (*texture && *texture_width == width && *texture_height == height) return 1;
    // The recorded size is reset before creating, so after a failure it matches no real bar and
    // the next call tries again.
    com_release(view);
    com_release(texture);
    *texture_width = *texture_height = 0;
    if (FAILED(overlay_texture_create((UINT)width, (UINT)height, overlay_picture_format(g_overlay.picture),
                                      D3D11_USAGE_DEFAULT, nullptr, texture, view)))
        return 0;
    *texture_width = width;
    *texture_height = height;
    return 1;
}

// Takes tightly packed 8-bit rows of width * 4 bytes. They go up unchanged unless the picture is
// floating point; then they are converted to match the texture's format. Returns 0 only when the
// conversion buffer cannot be allocated, and the texture then keeps its old contents.
int overlay_bar_upload(ID3D11Texture2D* texture, const uint8_t* image, int width, int height)
{
    OverlayState* o = &g_overlay;
    if (!o->picture || !o->picture->is_float) {
        o->context->UpdateSubresource(texture, 0, nullptr, image, (UINT)width * 4, 0);
        return 1;
    }
    // Four 16-bit halves per pixel: a bar 400 wide takes 3200 bytes a row instead of 1600.
    size_t row = (size_t)width * 4 * sizeof(uint16_t);
    uint8_t* halves = (uint8_t*)heap_alloc(row * (size_t)height);
    if (!halves) return 0;
    for (int y = 0; y < height; y++)
        toolbar_row_to_half(image + (size_t)y * width * 4, width, o->picture->sdr_white_nits,
                            (uint16_t*)(halves + (size_t)y * row));
    o->context->UpdateSubresource(texture, 0, nullptr, halves, (UINT)row, 0);
    // UpdateSubresource has taken its copy by the time it returns, so the buffer can go at once.
    heap_free(halves);
    return 1;
}

namespace {

// The image painted last, with the layout it was painted for moved to the bar's own origin. An
// overlay opens with the toolbar the previous one opened with (same monitor, mode, no hover),
// and painting it is the slowest step of opening after the grab.
struct ToolbarImage {
    // Compared byte for byte as the cache key, so any field that changes, such as hover or delay,
    // leads to a new painting.
    ToolbarLayout layout;
    uint8_t* pixels;  // premultiplied BGRA, width * 4 bytes a row
    size_t size;      // 0: nothing painted yet, or the last painting failed
};

ToolbarImage g_toolbar_image;

// Makes the key independent of where the bar stands: at left 800 and top 20, a button at 810, 26
// moves to 10, 6. The same bar elsewhere on the desktop then finds the same image.
ToolbarLayout layout_at_origin(const ToolbarLayout* t)
{
    ToolbarLayout at = *t;
    const LONG dx = -t->barRect.left, dy = -t->barRect.top;
    OffsetRect(&at.barRect, dx, dy);
    for (RECT& button : at.buttons) OffsetRect(&button, dx, dy);
    return at;
}

// The image of t, painted unless it is the one painted last; null when it cannot be painted.
const uint8_t* toolbar_image(const ToolbarLayout* t, int width, int height)
{
    // Width and height must be positive, as both callers check: a size of 0 would match the empty
    // cache. The returned pixels belong to the cache and last only until the next painting, so
    // callers must not free or keep them.
    ToolbarLayout key = layout_at_origin(t);
    size_t size = (size_t)width * height * 4;
    ToolbarImage* cache = &g_toolbar_image;
    if (cache->size == size && memcmp(&cache->layout, &key, sizeof key) == 0) return cache->pixels;
    heap_free(cache->pixels);
    cache->pixels = (uint8_t*)heap_alloc(size);
    // Marked empty before painting, so a failure here cannot leave the old layout paired with a
    // missing or half-painted image.
    cache->size = 0;
    if (!cache->pixels || !toolbar_draw(t, cache->pixels, (size_t)width * 4)) return nullptr;
    cache->layout = key;
    cache->size = size;
    return cache->pixels;
}

} // namespace

// Paints ahead of time into the cache without touching the texture. A later toolbar_update_texture
// with an equal layout then only has to upload.
void toolbar_image_prepare(const ToolbarLayout* layout)
{
    const RECT& bar = layout->barRect;
    int w = (int)(bar.right - bar.left), h = (int)(bar.bottom - bar.top);
    if (w > 0 && h > 0) toolbar_image(layout, w, h);
}

// Returns 1 once the texture holds the current toolbar, 0 for an empty bar or when a step fails.
// The upload happens even when the image came from the cache, because the texture may be new or
// hold something else.
int toolbar_update_texture(void)
{
    const RECT& bar = g_overlay.toolbar.barRect;
    int w = (int)(bar.right - bar.left), h = (int)(bar.bottom - bar.top);
    if (w <= 0 || h <= 0) return 0;
    if (!toolbar_texture_ready(w, h)) return 0;
    const uint8_t* image = toolbar_image(&g_overlay.toolbar, w, h);
    return image && overlay_bar_upload(g_overlay.toolbarTex, image, w, h);
}
