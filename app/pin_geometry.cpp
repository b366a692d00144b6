/*
 * Pure integer arithmetic for a floating picture's zoom, opacity, placement and pixels; nothing is
 * remembered between calls, and the wheel's remainder lives with the caller. Zooming goes from a
 * step on the ladder, through the size limit, to a new rectangle and a rescaled copy. The
 * rectangle and the limit take their sides from the same rounding helper, so a size that passed
 * the limit is the size the rectangle gets. Rectangles are half-open throughout: right and bottom
 * lie just outside.
 */
#include "app/pin_geometry.h"

#include <string.h>

#include "base/heap.h"

namespace {

// Must stay ascending, with its ends equal to PIN_ZOOM_MIN and PIN_ZOOM_MAX: the searches below
// stop at the first match and clamp to the ends.
const int ZOOM_LADDER[] = {25, 32, 40, 50, 64, 80, 100, 125, 160, 200, 250, 320, 400};
const int ZOOM_LADDER_COUNT = (int)(sizeof ZOOM_LADDER / sizeof ZOOM_LADDER[0]);

int clamp_int(int v, int lo, int hi) { return v < lo ? lo : v > hi ? hi : v; }

long clamp_long(long v, long lo, long hi) { return v < lo ? lo : v > hi ? hi : v; }

// num / den rounded to nearest, halves up, for either sign of num (den > 0).
int64_t div_round(int64_t num, int64_t den)
{
    int64_t a = 2 * num + den, b = 2 * den;
    int64_t q = a / b;
    // Division truncates towards zero, so a negative quotient with a remainder is lowered to the
    // floor: -7 / 4 gives a = -10, b = 8, q = -1, then -2.
    if (a % b != 0 && a < 0) q--;
    return q;
}

// Where a side of `old_size` pixels starting at `start` begins once it is `new_size` long, so
// that the picture point at `anchor` (inside the side) stays there. Pixel centres are matched:
// the point half a pixel into the anchor's pixel maps to half a pixel into its new pixel.
long zoom_start(long start, long old_size, long new_size, long anchor)
{
    // Needs old_size of at least 1, or the clamp's range is empty and the division below is by
    // zero; pin_zoom_rect sees to that.
    long offset = clamp_long(anchor, start, start + old_size - 1) - start;
    // This is (offset + 1/2) * new / old - 1/2 in whole numbers. Start 100, 200 pixels growing to
    // 250, anchor 150: offset 50 moves to 62.6, rounded 63, so the side starts at 87.
    int64_t moved = div_round((int64_t)(2 * offset + 1) * new_size - old_size, 2 * (int64_t)old_size);
    return start + offset - (long)moved;
}

int64_t overlap(long a0, long a1, long b0, long b1)
{
    long lo = a0 > b0 ? a0 : b0, hi = a1 < b1 ? a1 : b1;
    return hi > lo ? hi - lo : 0;
}

int64_t gap(long a0, long a1, long b0, long b1)
{
    if (a1 <= b0) return (int64_t)b0 - a1;
    if (b1 <= a0) return (int64_t)a0 - b1;
    return 0;
}

// The start of a side of `size` pixels moved onto [lo, hi): the least move that puts it fully
// inside, or lo when it is too long.
long place_side(long start, long size, long lo, long hi)
{
    // Without this the upper bound would fall below lo, and a side of 1200 in [0, 1000) could land
    // at -200.
    if (size > hi - lo) return lo;
    return clamp_long(start, lo, hi - size);
}

int shows_enough(const RECT& w, const RECT& area)
{
    const long least = PIN_VISIBLE_MIN;
    long width = w.right - w.left, height = w.bottom - w.top;
    // Both needs must be met on the same area: 20 pixels on each of two neighbours is not enough
    // for a pin wider than that.
    int64_t need_x = width < least ? width : least, need_y = height < least ? height : least;
    return overlap(w.left, w.right, area.left, area.right) >= need_x &&
           overlap(w.top, w.bottom, area.top, area.bottom) >= need_y;
}

int nearest_area(const RECT& w, const RECT* areas, int count)
{
    int best = 0;
    // A negative gap means no area has been looked at yet, so the first one is taken whatever its
    // distance.
    int64_t best_gap = -1, best_overlap = 0;
    for (int i = 0; i < count; i++) {
        const RECT& a = areas[i];
        int64_t dx = gap(w.left, w.right, a.left, a.right), dy = gap(w.top, w.bottom, a.top, a.bottom);
        int64_t g = dx * dx + dy * dy;
        // Non-zero only when both gaps are 0, so it decides only between areas the pin already
        // lies on.
        int64_t o = overlap(w.left, w.right, a.left, a.right) * overlap(w.top, w.bottom, a.top, a.bottom);
        if (best_gap < 0 || g < best_gap || (g == best_gap && o > best_overlap)) {
            best = i;
            best_gap = g;
            best_overlap = o;
        }
    }
    return best;
}

// The source pixels [first, end) a destination pixel takes along one side: the block it covers
// when the side shrinks (or keeps its length), the one nearest its centre when it grows.
void side_span(uint32_t i, uint32_t src, uint32_t dst, uint32_t* first, uint32_t* end)
{
    // Each end is the next pixel's start, so the blocks leave out no source pixel and count none
    // twice. 10 pixels into 4 give [0,2), [2,5), [5,7), [7,10); none is empty because dst <= src.
    if (dst <= src) {
        *first = (uint32_t)((uint64_t)i * src / dst);
        *end = (uint32_t)((uint64_t)(i + 1) * src / dst);
        return;
    }
    *first = (uint32_t)((2 * (uint64_t)i + 1) * src / (2 * (uint64_t)dst));
    *end = *first + 1;
}

void scale_pixel(const uint8_t* src, size_t src_stride, uint32_t x0, uint32_t x1, uint32_t y0, uint32_t y1,
                 uint8_t* out)
{
    // The 32-bit sums hold for blocks of up to about 16.8 million pixels.
    uint32_t sum[4] = {0, 0, 0, 0};
    for (uint32_t y = y0; y < y1; y++) {
        const uint8_t* p = src + (size_t)y * src_stride + (size_t)x0 * 4;
        for (uint32_t x = x0; x < x1; x++, p += 4)
            for (int c = 0; c < 4; c++) sum[c] += p[c];
    }
    uint32_t n = (x1 - x0) * (y1 - y0);
    // One divisor and one rounding for all four channels keep each colour at or below alpha.
    for (int c = 0; c < 4; c++) out[c] = (uint8_t)((sum[c] + n / 2) / n);
}

} // namespace

int pin_zoom_step(int percent, int notches)
{
    int i;
    if (notches > 0) {
        // Stops at the first step above percent, which is itself the first notch: from 90, two
        // notches find 100 and then go one further to 125. At 400 the index runs past the end and
        // is clamped below.
        for (i = 0; i < ZOOM_LADDER_COUNT && ZOOM_LADDER[i] <= percent; i++) {}
        i += notches - 1;
    } else if (notches < 0) {
        for (i = ZOOM_LADDER_COUNT - 1; i >= 0 && ZOOM_LADDER[i] >= percent; i--) {}
        i += notches + 1;
    } else {
        return clamp_int(percent, PIN_ZOOM_MIN, PIN_ZOOM_MAX);
    }
    return ZOOM_LADDER[clamp_int(i, 0, ZOOM_LADDER_COUNT - 1)];
}

long pin_scaled_side(uint32_t side, int percent)
{
    int64_t scaled = div_round((int64_t)side * percent, 100);
    return scaled < 1 ? 1 : (long)scaled;
}

int pin_zoom_limit(uint32_t width, uint32_t height, int percent)
{
    // From the largest step down, so the first that fits is the answer. 8000x5000 asked at 100 is
    // 40,000,000 pixels, too many; 80 gives 6400x4000 and fits.
    for (int i = ZOOM_LADDER_COUNT - 1; i >= 0; i--) {
        if (ZOOM_LADDER[i] > percent) continue;
        int64_t w = pin_scaled_side(width, ZOOM_LADDER[i]), h = pin_scaled_side(height, ZOOM_LADDER[i]);
        if (w <= PIN_SHOWN_MAX_SIDE && h <= PIN_SHOWN_MAX_SIDE && w * h <= PIN_SHOWN_MAX_PIXELS) return ZOOM_LADDER[i];
    }
    return 0;
}

RECT pin_zoom_rect(RECT window, POINT pointer, uint32_t width, uint32_t height, int percent)
{
    long old_w = window.right - window.left, old_h = window.bottom - window.top;
    // Sized from the picture, not from the present window, so rounding does not build up over
    // repeated zooms.
    long new_w = pin_scaled_side(width, percent), new_h = pin_scaled_side(height, percent);
    if (old_w < 1 || old_h < 1) return {window.left, window.top, window.left + new_w, window.top + new_h};
    long left = zoom_start(window.left, old_w, new_w, pointer.x);
    long top = zoom_start(window.top, old_h, new_h, pointer.y);
    return {left, top, left + new_w, top + new_h};
}

int pin_opacity_step(int percent, int notches)
{
    return clamp_int(percent + notches * PIN_OPACITY_STEP, PIN_OPACITY_MIN, PIN_OPACITY_MAX);
}

uint8_t pin_opacity_alpha(int percent)
{
    // Rounded to nearest: 50 % gives 12800 / 100 = 128.
    return (uint8_t)((clamp_int(percent, 0, 100) * 255 + 50) / 100);
}

int pin_wheel_notches(int* rest, int delta)
{
    if ((*rest > 0 && delta < 0) || (*rest < 0 && delta > 0)) *rest = 0;
    *rest += delta;
    // Truncation leaves the remainder with the sign of the turn: -150 gives -1 notch and keeps
    // -30.
    int notches = *rest / PIN_WHEEL_NOTCH;
    *rest -= notches * PIN_WHEEL_NOTCH;
    return notches;
}

RECT pin_keep_visible(RECT window, const RECT* work_areas, int count)
{
    if (!work_areas || count <= 0) return window;
    // All areas are tried before anything moves, so a pin well visible on a later one is left
    // alone.
    for (int i = 0; i < count; i++)
        if (shows_enough(window, work_areas[i])) return window;
    const RECT& a = work_areas[nearest_area(window, work_areas, count)];
    long width = window.right - window.left, height = window.bottom - window.top;
    long left = place_side(window.left, width, a.left, a.right);
    long top = place_side(window.top, height, a.top, a.bottom);
    return {left, top, left + width, top + height};
}

int pin_scale_bgra(const uint8_t* src, uint32_t src_width, uint32_t src_height, size_t src_stride, uint8_t* dst,
                   uint32_t dst_width, uint32_t dst_height, size_t dst_stride)
{
    if (!src || !dst || !src_width || !src_height || !dst_width || !dst_height) return 0;
    // Same size needs neither averaging nor the table. Rows are copied singly because the strides
    // may differ; the two buffers must not overlap.
    if (src_width == dst_width && src_height == dst_height) {
        for (uint32_t y = 0; y < dst_height; y++)
            memcpy(dst + (size_t)y * dst_stride, src + (size_t)y * src_stride, (size_t)dst_width * 4);
        return 1;
    }
    // The columns' spans once, rather than two divisions for every pixel.
    uint32_t* columns = (uint32_t*)heap_alloc((size_t)dst_width * 2 * sizeof(uint32_t));
    // Nothing has been written to dst at this point.
    if (!columns) return 0;
    for (uint32_t x = 0; x < dst_width; x++) side_span(x, src_width, dst_width, &columns[2 * x], &columns[2 * x + 1]);
    for (uint32_t y = 0; y < dst_height; y++) {
        uint32_t y0, y1;
        side_span(y, src_height, dst_height, &y0, &y1);
        uint8_t* out = dst + (size_t)y * dst_stride;
        for (uint32_t x = 0; x < dst_width; x++, out += 4)
            scale_pixel(src, src_stride, columns[2 * x], columns[2 * x + 1], y0, y1, out);
    }
    heap_free(columns);
    return 1;
}
