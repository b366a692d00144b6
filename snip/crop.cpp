#include "snip/crop.h"

#include <string.h>

#include "base/heap.h"
#include "capture/half.h"
#include "overlay/freeform_raster.h"

namespace {

enum : uint16_t { HALF_ONE = 0x3C00 };

void coverage_row_8bit(uint8_t* px, const uint8_t* mask, uint32_t width)
{
    for (uint32_t x = 0; x < width; x++, px += 4) {
        unsigned m = mask[x];
        // Most of a freeform snip is wholly outside or wholly inside, where the division below
        // gives 0 or the value itself: those pixels skip it.
        if (m == 0) {
            memset(px, 0, 4);
            continue;
        }
        if (m == 255) {
            px[3] = 255;
            continue;
        }
        px[0] = (uint8_t)(px[0] * m / 255u);
        px[1] = (uint8_t)(px[1] * m / 255u);
        px[2] = (uint8_t)(px[2] * m / 255u);
        px[3] = (uint8_t)m;
    }
}

void coverage_row_float(uint16_t* px, const uint8_t* mask, uint32_t width)
{
    for (uint32_t x = 0; x < width; x++, px += 4) {
        unsigned m = mask[x];
        if (m == 0) {
            // Written out rather than multiplied: a negative (wide-gamut) channel times 0 is -0
            // and a NaN stays NaN, but outside the outline every half must be plain 0.
            px[0] = px[1] = px[2] = px[3] = 0;
            continue;
        }
        if (m == 255) {
            px[3] = HALF_ONE;  // times 1.0 leaves every colour as it is
            continue;
        }
        float k = (float)m / 255.0f;
        for (int c = 0; c < 3; c++) px[c] = float_to_half(half_to_float(px[c]) * k);
        px[3] = float_to_half(k);
    }
}

} // namespace

int snip_image_crop(const SnipImage* src, const RECT* rect, SnipImage* dst)
{
    if (!dst) return 0;
    memset(dst, 0, sizeof *dst);
    if (!src || !rect || !src->pixels) return 0;

    // RECT fields are 32-bit on Windows and 64-bit natively; 64-bit maths suits both.
    int64_t x0 = rect->left > 0 ? (int64_t)rect->left : 0;
    int64_t y0 = rect->top > 0 ? (int64_t)rect->top : 0;
    int64_t x1 = (int64_t)rect->right < (int64_t)src->width ? (int64_t)rect->right : (int64_t)src->width;
    int64_t y1 = (int64_t)rect->bottom < (int64_t)src->height ? (int64_t)rect->bottom : (int64_t)src->height;
    if (x0 >= x1 || y0 >= y1) return 0;

    if (!snip_image_alloc(dst, (uint32_t)(x1 - x0), (uint32_t)(y1 - y0), src->is_float)) return 0;
    dst->sdr_white_nits = src->sdr_white_nits;
    dst->mastering = src->mastering;

    const uint8_t* from = src->pixels + (size_t)y0 * src->stride + (size_t)x0 * src->bytes_per_pixel;
    uint8_t* to = dst->pixels;
    for (uint32_t row = 0; row < dst->height; row++) {
        memcpy(to, from, dst->stride);
        from += src->stride;
        to += dst->stride;
    }
    return 1;
}

int snip_apply_selection(const SnipImage* picture, const OverlayResult* result, SnipImage* dst)
{
    if (dst) memset(dst, 0, sizeof *dst);
    if (!picture || !result || !dst || !result->taken) return 0;
    if (!snip_image_crop(picture, &result->rect, dst)) return 0;
    if (result->mode != MODE_FREEFORM || !result->poly || result->polyCount <= 2) return 1;

    // The mask covers exactly the cropped pixels: the selection clamped as the crop clamped it.
    RECT area = result->rect;
    if (area.left < 0) area.left = 0;
    if (area.top < 0) area.top = 0;
    area.right = area.left + (long)dst->width;
    area.bottom = area.top + (long)dst->height;
    uint8_t* mask = (uint8_t*)heap_alloc((size_t)dst->width * dst->height);
    if (!mask) return 1;  // no memory for the mask: the plain rectangle is still a snip
    memset(mask, 255, (size_t)dst->width * dst->height);  // kept as is if the rasteriser cannot run
    poly_mask_rasterize(result->poly, result->polyCount, &area, mask, dst->width);
    snip_apply_coverage(dst, mask, dst->width);
    heap_free(mask);
    return 1;
}

void snip_apply_coverage(SnipImage* image, const uint8_t* mask, size_t mask_stride)
{
    if (!image || !image->pixels || !mask) return;
    uint8_t* row = image->pixels;
    for (uint32_t y = 0; y < image->height; y++, row += image->stride, mask += mask_stride) {
        if (image->is_float) coverage_row_float((uint16_t*)row, mask, image->width);
        else coverage_row_8bit(row, mask, image->width);
    }
}

void overlay_result_free(OverlayResult* result)
{
    if (!result) return;
    heap_free(result->poly);
    result->poly = nullptr;
    result->polyCount = 0;
    markup_clear(&result->markup);
}
