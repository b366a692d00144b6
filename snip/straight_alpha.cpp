/*
 * Turns premultiplied colour into straight colour by dividing each partly transparent pixel by its
 * own alpha. The whole-image function clears and allocates the target, copies one source row at a
 * time and divides that copy in place, so the source is only read. The scan for partial alpha
 * applies the same alpha test as the row routines, so an image it answers 0 for would pass through
 * the conversion unchanged.
 */
#include "snip/straight_alpha.h"

#include <string.h>

#include "capture/half.h"

namespace {

// Alpha strictly between 0 and 1; a negative or NaN alpha is left alone.
int half_alpha_partial(uint16_t a)
{
    float f = half_to_float(a);
    return f > 0.0f && f < 1.0f;
}

void unpremultiply_row_half(uint16_t* px, uint32_t width)
{
    for (uint32_t x = 0; x < width; x++, px += 4) {
        if (!half_alpha_partial(px[3])) continue;
        float a = half_to_float(px[3]);
        // No upper limit here: 2.0 at alpha 0.5 becomes 4.0, as HDR colour may exceed 1.
        for (int c = 0; c < 3; c++) px[c] = float_to_half(half_to_float(px[c]) / a);
    }
}

} // namespace

void snip_unpremultiply_row_8bit(uint8_t* px, uint32_t width)
{
    for (uint32_t x = 0; x < width; x++, px += 4) {
        unsigned a = px[3];
        if (a == 0 || a == 255) continue;
        for (int c = 0; c < 3; c++) {
            // Adding a / 2 rounds to nearest: 100 at alpha 128 gives (25500 + 64) / 128 = 199. A
            // colour above its alpha, such as 200 at alpha 100, gives 510 and is clamped, as the
            // cast would wrap it.
            unsigned v = (px[c] * 255u + a / 2) / a;
            px[c] = (uint8_t)(v > 255 ? 255 : v);
        }
    }
}

int snip_image_has_partial_alpha(const SnipImage* image)
{
    if (!image || !image->pixels) return 0;
    for (uint32_t y = 0; y < image->height; y++) {
        const uint8_t* row = image->pixels + (size_t)y * image->stride;
        for (uint32_t x = 0; x < image->width; x++) {
            if (image->is_float) {
                if (half_alpha_partial(((const uint16_t*)row)[(size_t)x * 4 + 3])) return 1;
            } else {
                uint8_t a = row[(size_t)x * 4 + 3];
                if (a != 0 && a != 255) return 1;
            }
        }
    }
    return 0;
}

int snip_image_unpremultiply(const SnipImage* src, SnipImage* dst)
{
    if (!dst) return 0;
    // Cleared before src is checked, so a missing source also leaves dst empty; nothing dst held
    // is freed.
    memset(dst, 0, sizeof *dst);
    if (!src || !src->pixels) return 0;
    if (!snip_image_alloc(dst, src->width, src->height, src->is_float)) return 0;
    dst->sdr_white_nits = src->sdr_white_nits;
    dst->mastering = src->mastering;
    for (uint32_t y = 0; y < src->height; y++) {
        uint8_t* row = dst->pixels + (size_t)y * dst->stride;
        memcpy(row, src->pixels + (size_t)y * src->stride, (size_t)src->width * src->bytes_per_pixel);
        if (src->is_float)
            unpremultiply_row_half((uint16_t*)row, src->width);
        else
            snip_unpremultiply_row_8bit(row, src->width);
    }
    return 1;
}
