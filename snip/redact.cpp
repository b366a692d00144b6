/*
 * Overwrites a rectangle of a picture with flat blocks, in place. redact_pixelate clips the
 * rectangle, walks a grid anchored at its unclipped corner and hands each cell, cut to the clipped
 * rectangle, to the averaging function for the picture's pixel format. That function reads its
 * whole cell before writing any of it. Cells do not overlap, so no average is built from pixels
 * already replaced.
 */
#include "snip/redact.h"

#include <math.h>
#include <string.h>

#include "capture/half.h"

namespace {

int32_t clamp_to(int32_t v, int32_t low, int32_t high) { return v < low ? low : v > high ? high : v; }

double finite_or_zero(float v) { return isfinite(v) ? (double)v : 0.0; }

// One block of an 8-bit picture: the rounded mean of each of the four bytes.
void block_average_8bit(SnipImage* image, int32_t x0, int32_t y0, int32_t x1, int32_t y1)
{
    uint64_t sum[4] = {0, 0, 0, 0};
    uint64_t count = (uint64_t)(x1 - x0) * (uint64_t)(y1 - y0);
    for (int32_t y = y0; y < y1; y++) {
        const uint8_t* px = image->pixels + (size_t)y * image->stride + (size_t)x0 * 4;
        for (int32_t x = x0; x < x1; x++, px += 4)
            for (int c = 0; c < 4; c++) sum[c] += px[c];
    }
    uint8_t mean[4];
    // Adding half the count rounds to nearest: a sum of 10 over 4 pixels gives (10 + 2) / 4 = 3.
    // The count is never 0, because redact_pixelate passes only cells that hold a pixel.
    for (int c = 0; c < 4; c++) mean[c] = (uint8_t)((sum[c] + count / 2) / count);
    for (int32_t y = y0; y < y1; y++) {
        uint8_t* px = image->pixels + (size_t)y * image->stride + (size_t)x0 * 4;
        for (int32_t x = x0; x < x1; x++, px += 4) memcpy(px, mean, 4);
    }
}

// The same for half floats, R, G, B, A.
void block_average_half(SnipImage* image, int32_t x0, int32_t y0, int32_t x1, int32_t y1)
{
    double sum[4] = {0, 0, 0, 0};
    double count = (double)(x1 - x0) * (double)(y1 - y0);
    for (int32_t y = y0; y < y1; y++) {
        const uint16_t* px = (const uint16_t*)(image->pixels + (size_t)y * image->stride) + (size_t)x0 * 4;
        for (int32_t x = x0; x < x1; x++, px += 4)
            for (int c = 0; c < 4; c++) sum[c] += finite_or_zero(half_to_float(px[c]));
    }
    uint16_t mean[4];
    // The mean of finite halves stays within their range, so converting it back cannot overflow to
    // infinity.
    for (int c = 0; c < 4; c++) mean[c] = float_to_half((float)(sum[c] / count));
    for (int32_t y = y0; y < y1; y++) {
        uint16_t* px = (uint16_t*)(image->pixels + (size_t)y * image->stride) + (size_t)x0 * 4;
        for (int32_t x = x0; x < x1; x++, px += 4) memcpy(px, mean, sizeof mean);
    }
}

} // namespace

uint32_t redact_block_size(uint32_t dpi)
{
    // 48 is half the divisor: 100 dpi gives 1248 / 96 = 13 for an exact 12.5.
    uint32_t block = (REDACT_BLOCK_AT_96_DPI * dpi + 48) / 96;
    return block < 2 ? 2 : block;
}

uint64_t redact_pixelate(SnipImage* image, RedactArea area, uint32_t block)
{
    if (!image || !image->pixels || block == 0) return 0;
    int32_t width = (int32_t)image->width, height = (int32_t)image->height;
    int32_t left = clamp_to(area.left, 0, width), right = clamp_to(area.right, 0, width);
    int32_t top = clamp_to(area.top, 0, height), bottom = clamp_to(area.bottom, 0, height);
    if (left >= right || top >= bottom) return 0;
    // The grid belongs to the area as the user drew it, not to the part left after clipping.
    int64_t step = block;
    // Skips whole blocks left of the picture: area.left -30, left 0 and step 12 give -6, so the
    // first block covers columns 0 to 5. 64 bits keep far-off corners and large steps from
    // overflowing.
    int64_t first_x = area.left + ((int64_t)left - area.left) / step * step;
    int64_t first_y = area.top + ((int64_t)top - area.top) / step * step;
    for (int64_t by = first_y; by < bottom; by += step) {
        int32_t y0 = (int32_t)(by > top ? by : top), y1 = (int32_t)(by + step < bottom ? by + step : bottom);
        for (int64_t bx = first_x; bx < right; bx += step) {
            int32_t x0 = (int32_t)(bx > left ? bx : left), x1 = (int32_t)(bx + step < right ? bx + step : right);
            if (image->is_float) block_average_half(image, x0, y0, x1, y1);
            else block_average_8bit(image, x0, y0, x1, y1);
        }
    }
    return (uint64_t)(right - left) * (uint64_t)(bottom - top);
}
