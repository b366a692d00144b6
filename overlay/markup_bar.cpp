// The mark-up stage's bar, painted like the toolbar: white-on-black coverage drawn by GDI at four
// times the size and composited in colour, so both bars look alike at every scale.
#include "overlay/overlay.h"

#include <string.h>

#include "base/com.h"
#include "base/dpi.h"
#include "base/heap.h"
#include "snip/markup_raster.h"

namespace {

// Maps a button from screen coordinates to the canvas, whose origin is the bar's corner. The inset
// is in bar pixels and is scaled too: at a factor of 4, a button 5 pixels into the bar with an
// inset of 3 starts at canvas pixel 32.
RECT canvas_box(const MarkupBarLayout* t, int button, int inset)
{
    const RECT& b = t->buttons[button];
    const RECT& bar = t->barRect;
    return {SUPERSAMPLE * (b.left - bar.left + inset), SUPERSAMPLE * (b.top - bar.top + inset),
            SUPERSAMPLE * (b.right - bar.left - inset), SUPERSAMPLE * (b.bottom - bar.top - inset)};
}

void fill_button(CoverageCanvas* canvas, const MarkupBarLayout* t, int button, int inset, int corner)
{
    RECT r = canvas_box(t, button, inset);
    fill_round_rect(canvas, (int)r.left, (int)r.top, (int)r.right + 1, (int)r.bottom + 1, corner);
}

void fill_ellipse(HDC dc, const RECT& r)
{
    GdiSelection old = select_white_fill(dc);
    Ellipse(dc, (int)r.left, (int)r.top, (int)r.right, (int)r.bottom);
    restore_selection(dc, old);
}

// FillRect takes its brush as an argument, so the pen and hollow brush that draw_icons selected
// stay in place. It leaves out the right column and bottom row.
void fill_rect(HDC dc, int l, int t, int r, int b)
{
    RECT box = {l, t, r, b};
    FillRect(dc, &box, (HBRUSH)GetStockObject(WHITE_BRUSH));
}

// The icon of a tool or an action, in white strokes inside `box` (canvas pixels).
void draw_icon(HDC dc, int button, const RECT& box, int pen)
{
    // Points are integer percentages of the box, so icons scale with the buttons. Outlined shapes
    // rely on the white pen and hollow brush selected by draw_icons.
    int l = (int)box.left, t = (int)box.top, r = (int)box.right, b = (int)box.bottom;
    int w = r - l, h = b - t;
    switch (button) {
    case MB_ARROW: {
        draw_line(dc, l, b, r, t);
        const POINT head[3] = {{r - w * 45 / 100, t}, {r, t}, {r, t + h * 45 / 100}};
        Polyline(dc, head, 3);
        break;
    }
    case MB_RECT: Rectangle(dc, l, t + h / 8, r, b - h / 8); break;
    case MB_HIGHLIGHT: {
        const POINT band[4] = {{l, b - h * 30 / 100}, {r - w * 30 / 100, t}, {r, t + h * 30 / 100}, {l + w * 30 / 100, b}};
        // The band is the one icon here filled through a selected brush; the old selection must
        // come back, or the outlined icons drawn after it would be filled as well.
        GdiSelection old = select_white_fill(dc);
        Polygon(dc, band, 4);
        restore_selection(dc, old);
        break;
    }
    case MB_TEXT:
        // Lowered by half the pen so that the thick stroke does not stick out above the box.
        draw_line(dc, l + w / 8, t + pen / 2, r - w / 8, t + pen / 2);
        draw_line(dc, l + w / 2, t, l + w / 2, b);
        break;
    case MB_STEP:
        Ellipse(dc, l, t, r, b);
        draw_line(dc, l + w / 2, t + h / 4, l + w / 2, b - h / 4);
        draw_line(dc, l + w / 2, t + h / 4, l + w * 36 / 100, t + h * 36 / 100);
        break;
    case MB_PIXELATE:
        // Fills the five cells where x + y is even. Multiplying before dividing by 3 lets
        // neighbouring cells share their edges: a width of 64 splits at 0, 21, 42 and 64, with no
        // gap and no lost remainder.
        for (int y = 0; y < 3; y++)
            for (int x = 0; x < 3; x++)
                if ((x + y) % 2 == 0) fill_rect(dc, l + w * x / 3, t + h * y / 3, l + w * (x + 1) / 3, t + h * (y + 1) / 3);
        Rectangle(dc, l, t, r, b);
        break;
    case MB_UNDO:
    case MB_REDO: {
        // A hook: along the top, down the far side, with the head at the near end.
        int flip = button == MB_REDO;
        // Redo is Undo mirrored: x0 is the side with the arrow head and dir points inwards from
        // it. In a box 100 wide the tip sits 10 pixels from the left for Undo and 10 from the
        // right for Redo.
        int x0 = flip ? r : l, x1 = flip ? l : r, dir = flip ? -1 : 1;
        const POINT hook[4] = {{x0 + dir * w * 10 / 100, t + h * 35 / 100}, {x1 - dir * w * 10 / 100, t + h * 35 / 100},
                               {x1 - dir * w * 10 / 100, b - h * 10 / 100}, {x0 + dir * w * 40 / 100, b - h * 10 / 100}};
        Polyline(dc, hook, 4);
        const POINT head[3] = {{x0 + dir * w * 35 / 100, t + h * 10 / 100},
                               {x0 + dir * w * 10 / 100, t + h * 35 / 100},
                               {x0 + dir * w * 35 / 100, t + h * 60 / 100}};
        Polyline(dc, head, 3);
        break;
    }
    case MB_DONE: {
        const POINT tick[3] = {{l, t + h * 55 / 100}, {l + w * 38 / 100, b - h * 10 / 100}, {r, t + h * 12 / 100}};
        Polyline(dc, tick, 3);
        break;
    }
    case MB_PIN:
        Ellipse(dc, l + w * 25 / 100, t, r - w * 25 / 100, t + h / 2);
        draw_line(dc, l + w / 2, t + h / 2, l + w / 2, b);
        break;
    case MB_CANCEL:
        draw_line(dc, l, t, r, b);
        draw_line(dc, r, t, l, b);
        break;
    default:
        if (button >= MB_WIDTH_FIRST && button <= MB_WIDTH_LAST) {
            // Each width doubles the one before: a pen of 8 gives bars 4, 8 and 16 canvas pixels
            // thick, centred on the middle of the box.
            int thick = (1 << (button - MB_WIDTH_FIRST)) * pen / 2;
            fill_rect(dc, l, t + h / 2 - thick / 2, r, t + h / 2 - thick / 2 + thick);
        }
        break;
    }
}

int icon_size(const MarkupBarLayout* t)
{
    // Measured from the laid-out button, not from the DPI, because the layout may have shrunk the
    // buttons to fit the monitor: 36 pixels give an icon of 16, 24 give 10.
    int button = (int)(t->buttons[0].right - t->buttons[0].left);
    return button * 16 / 36;
}

void draw_icons(CoverageCanvas* canvas, const MarkupBarLayout* t, int pen_width, int first, int last)
{
    HPEN pen = CreatePen(PS_SOLID, pen_width, RGB(255, 255, 255));
    // Without a pen the icons are left out, but the rest of the bar is still drawn.
    if (!pen) return;
    HGDIOBJ old_pen = SelectObject(canvas->surface.dc, pen);
    HGDIOBJ old_brush = SelectObject(canvas->surface.dc, GetStockObject(HOLLOW_BRUSH));
    int half = SUPERSAMPLE * icon_size(t) / 2;
    for (int i = first; i <= last; i++) {
        // The swatches need a colour each, so draw_swatches paints them in passes of their own.
        if (i >= MB_COLOUR_FIRST && i <= MB_COLOUR_LAST) continue;
        RECT b = canvas_box(t, i, 0);
        int cx = (int)(b.left + b.right) / 2, cy = (int)(b.top + b.bottom) / 2;
        draw_icon(canvas->surface.dc, i, {cx - half, cy - half, cx + half, cy + half}, pen_width);
    }
    // The old objects go back first, since GDI cannot properly delete a pen that is still selected
    // in a device context.
    SelectObject(canvas->surface.dc, old_brush);
    SelectObject(canvas->surface.dc, old_pen);
    DeleteObject(pen);
}

void highlight(CoverageCanvas* canvas, const MarkupBarLayout* t, int button, int inset, int corner, uint8_t* out,
               size_t stride, int r, int g, int b)
{
    // The canvas holds coverage only and is resolved in one colour, so each coloured layer clears
    // it, draws and resolves before the next begins.
    canvas_clear(canvas);
    fill_button(canvas, t, button, inset, corner);
    canvas_resolve(canvas, out, stride, r, g, b, 255);
}

// Each colour as a swatch: a disc of the colour, ringed in white when it is the one in use.
void draw_swatches(CoverageCanvas* canvas, const MarkupBarLayout* t, uint8_t* out, size_t stride)
{
    for (int i = 0; i < MARK_COLOURS; i++) {
        RECT box = canvas_box(t, MB_COLOUR_FIRST + i, 0);
        int cx = (int)(box.left + box.right) / 2, cy = (int)(box.top + box.bottom) / 2;
        // The radius is 55 percent of the icon size, which makes the disc slightly wider than an
        // icon: an icon of 16 at a factor of 4 gives 35 canvas pixels.
        int radius = SUPERSAMPLE * icon_size(t) * 55 / 100;
        // The ring is a larger white disc laid down first; the coloured disc then covers all but
        // its outer 3 bar pixels.
        if (i == t->colour) {
            canvas_clear(canvas);
            fill_ellipse(canvas->surface.dc, {cx - radius - SUPERSAMPLE * 3, cy - radius - SUPERSAMPLE * 3,
                                      cx + radius + SUPERSAMPLE * 3, cy + radius + SUPERSAMPLE * 3});
            canvas_resolve(canvas, out, stride, 242, 244, 248, 255);
        }
        canvas_clear(canvas);
        fill_ellipse(canvas->surface.dc, {cx - radius, cy - radius, cx + radius, cy + radius});
        // Black would vanish into the panel: it gets a grey of its own on the bar.
        int black = MARK_RGB[i][0] == 0 && MARK_RGB[i][1] == 0 && MARK_RGB[i][2] == 0;
        canvas_resolve(canvas, out, stride, black ? 8 : MARK_RGB[i][0], black ? 8 : MARK_RGB[i][1], black ? 8 : MARK_RGB[i][2], 255);
    }
}

} // namespace

int markup_bar_draw(const MarkupBarLayout* t, uint8_t* out, size_t stride)
{
    // Layers are composited into `out` from back to front: panel, highlights, swatches, icons.
    // Moving a highlight after the icons would paint over them.
    if (!t || !out) return 0;
    CoverageCanvas canvas;
    if (!bar_panel_begin(&canvas, &t->barRect, t->dpi, out, stride)) return 0;
    int d = t->dpi;
    int pen_width = SUPERSAMPLE * dpi_scale(2, d);
    int corner = SUPERSAMPLE * dpi_scale(7, d) * 2;
    // Unlike the pen width and the corner, the inset stays in bar pixels, because canvas_box
    // multiplies it.
    int inset = dpi_scale(3, d);
    // A tool's value serves directly as its button index, as the tool buttons come first and in
    // MarkKind order.
    if (t->tool >= MB_ARROW && t->tool <= MB_PIXELATE) highlight(&canvas, t, t->tool, inset, corner, out, stride, 14, 99, 156);
    if (t->width >= 0 && t->width < MARK_WIDTHS)
        highlight(&canvas, t, MB_WIDTH_FIRST + t->width, inset, corner, out, stride, 14, 99, 156);
    // Hovering over the selected tool or width adds nothing, or the grey would hide the blue that
    // marks the selection. Cancel turns red instead of grey.
    if (t->hover >= 0 && t->hover < MB_COUNT && t->hover != t->tool && t->hover != MB_WIDTH_FIRST + t->width)
        highlight(&canvas, t, t->hover, inset, corner, out, stride, t->hover == MB_CANCEL ? 196 : 64,
                  t->hover == MB_CANCEL ? 43 : 66, t->hover == MB_CANCEL ? 28 : 72);
    draw_swatches(&canvas, t, out, stride);

    canvas_clear(&canvas);
    // These icons share one colour and full opacity, so two calls fill the canvas for a single
    // resolve. Undo and Redo are left out because their opacity can differ.
    draw_icons(&canvas, t, pen_width, 0, MB_WIDTH_LAST);
    draw_icons(&canvas, t, pen_width, MB_DONE, MB_CANCEL);
    canvas_resolve(&canvas, out, stride, 242, 244, 248, 255);
    // Undo and Redo are dimmed while there is nothing to take back or put back.
    for (int button = MB_UNDO; button <= MB_REDO; button++) {
        canvas_clear(&canvas);
        draw_icons(&canvas, t, pen_width, button, button);
        int enabled = button == MB_UNDO ? t->canUndo : t->canRedo;
        canvas_resolve(&canvas, out, stride, 242, 244, 248, enabled ? 255 : 90);
    }
    canvas_close(&canvas);
    return 1;
}

int markup_bar_update_texture(void)
{
    const RECT& bar = g_overlay.markBar.barRect;
    int w = (int)(bar.right - bar.left), h = (int)(bar.bottom - bar.top);
    OverlayState* o = &g_overlay;
    // An empty bar stops here, before a texture is asked for or a buffer is sized from w and h.
    if (w <= 0 || h <= 0 ||
        !overlay_bar_texture_ready(&o->markBarTex, &o->markBarView, &o->markBarTexWidth, &o->markBarTexHeight, w, h))
        return 0;
    uint8_t* image = (uint8_t*)heap_alloc((size_t)w * h * 4);
    // Each step runs only if the one before succeeded, so a failed allocation or drawing never
    // reaches the upload. The buffer is temporary and is released on either outcome.
    int ok = image && markup_bar_draw(&g_overlay.markBar, image, (size_t)w * 4) &&
             overlay_bar_upload(g_overlay.markBarTex, image, w, h);
    heap_free(image);
    return ok;
}
