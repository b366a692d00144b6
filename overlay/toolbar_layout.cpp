/*
 * Places a centred bar of buttons near the top of a screen area, answers hit tests against it, and
 * does the pixel work for its image. toolbar_layout must fill the rectangles before the hit tests
 * or toolbar_icon_box read them. For the image, coverage_resolve blends shapes into premultiplied
 * BGRA, which toolbar_row_to_half can then turn into linear half floats.
 */
#include "overlay/toolbar_layout.h"

#include "base/dpi.h"
#include "capture/half.h"
#include "overlay/geometry.h"

namespace {

// Exclusive right and bottom edges give the edge shared by two adjoining buttons to the later one
// only.
int point_in(const RECT* r, POINT p) { return p.x >= r->left && p.x < r->right && p.y >= r->top && p.y < r->bottom; }

} // namespace

// Leaves hover, selected, markup and delay untouched, so laying out again keeps the toolbar's
// state.
void toolbar_layout(ToolbarLayout* layout, const RECT* area, int dpi)
{
    if (!layout || !area) return;
    int d = dpi > 96 ? dpi : 96;
    int button = dpi_scale(44, d), pad = dpi_scale(6, d), gap = dpi_scale(8, d), top_margin = dpi_scale(16, d);
    long width = BTN_COUNT * button + 2 * pad + gap;
    long left = area->left + (area->right - area->left - width) / 2;
    long top = area->top + top_margin;
    layout->dpi = d;
    layout->barRect = {left, top, left + width, top + 2 * pad + button};
    for (int i = 0; i < BTN_COUNT; i++) {
        // The close button alone is shifted by the gap. With button 44, pad 6 and gap 8 the bar is
        // 372 wide and the close button spans 322 to 366, leaving the right pad.
        long x = left + pad + (long)i * button + (i == BTN_CLOSE ? gap : 0);
        layout->buttons[i] = {x, top + pad, x + button, top + pad + button};
    }
}

int toolbar_hit_test(const ToolbarLayout* layout, POINT screen)
{
    if (!layout) return -1;
    for (int i = 0; i < BTN_COUNT; i++)
        if (point_in(&layout->buttons[i], screen)) return i;
    return -1;
}

// Also true on the padding and in the gap, where toolbar_hit_test gives -1.
int toolbar_contains(const ToolbarLayout* layout, POINT screen)
{
    return layout && point_in(&layout->barRect, screen);
}

RECT toolbar_icon_box(const ToolbarLayout* layout, int button, int size)
{
    // The index is used unchecked: -1 from toolbar_hit_test must not get here.
    const RECT& b = layout->buttons[button];
    const RECT& bar = layout->barRect;
    // Relative to the bar first: halving a negative screen sum would round the other way.
    long cx = (b.left - bar.left + b.right - bar.left) / 2, cy = (b.top - bar.top + b.bottom - bar.top) / 2;
    long half = size / 2;
    return {cx - half, cy - half, cx + half, cy + half};
}

void coverage_resolve(const uint8_t* canvas, size_t canvas_stride, int width, int height, uint8_t* out, size_t stride,
                      int r, int g, int b, int alpha)
{
    if (!canvas || !out) return;
    for (int y = 0; y < height; y++) {
        uint8_t* px = out + (size_t)y * stride;
        for (int x = 0; x < width; x++, px += 4) {
            int sum = 0;
            for (int sy = 0; sy < 4; sy++) {
                const uint8_t* sub = canvas + (size_t)(4 * y + sy) * canvas_stride + (size_t)x * 16;
                sum += sub[0] + sub[4] + sub[8] + sub[12];  // the blue bytes
            }
            // Sixteen samples of 255 sum to 4080, giving 255; eight white ones give 127.
            int cov = sum / 16;
            if (!cov) continue;
            int f = alpha * cov / 255;
            if (!f) continue;
            px[0] = (uint8_t)(px[0] * (255 - f) / 255 + b * f / 255);
            px[1] = (uint8_t)(px[1] * (255 - f) / 255 + g * f / 255);
            px[2] = (uint8_t)(px[2] * (255 - f) / 255 + r * f / 255);
            // Colour and alpha fade by the same 255 - f, which keeps the pixel premultiplied; an
            // opaque one stays at 255.
            px[3] = (uint8_t)(px[3] * (255 - f) / 255 + f);
        }
    }
}

void toolbar_row_to_half(const uint8_t* bgra, int width, float sdr_white_nits, uint16_t* out)
{
    for (int x = 0; x < width; x++, bgra += 4, out += 4) {
        float a = (float)bgra[3] / 255.0f;
        float straight[3], linear[3];
        for (int c = 0; c < 3; c++) {
            float v = (float)bgra[2 - c] / 255.0f;
            // Undoes the premultiplication, as the transfer curve is not linear and must see the
            // straight colour; alpha is multiplied back in afterwards. Byte 64 at alpha 128
            // becomes 0.5.
            if (a > 0.0f) v = v / a < 1.0f ? v / a : 1.0f;
            straight[c] = v;
        }
        overlay_colour(straight, 1, sdr_white_nits, linear);  // the renderer's own colours get the same
        for (int c = 0; c < 3; c++) out[c] = float_to_half(linear[c] * a);
        out[3] = float_to_half(a);
    }
}
