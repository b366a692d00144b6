/*
 * Turns 8-bit BGRA rows into half-float RGBA rows through a table built once per call for the
 * given white.
 */
#include "capture/sdr_to_scrgb.h"

#include "capture/half.h"
#include "capture/hdr.h"

namespace {

const uint16_t HALF_ONE = 0x3C00;

} // namespace

void scrgb_from_sdr(const uint8_t* src, size_t src_stride, uint16_t* dst, size_t dst_stride, uint32_t width,
                    uint32_t height, float sdr_white_nits)
{
    if (!src || !dst) return;
    // NaN fails this comparison too, so it also takes the 80-nit default.
    float white = sdr_white_nits >= 1.0f ? sdr_white_nits : 80.0f;
    float scale = white / 80.0f;
    uint16_t table[256];  // one half per byte value, so each pixel is three lookups
    // With white at 200 nits the scale is 2.5, so byte 255 becomes 2.5 and byte 0 stays 0.
    for (int v = 0; v < 256; v++) table[v] = float_to_half(srgb_to_linear((float)v / 255.0f) * scale);

    for (uint32_t y = 0; y < height; y++) {
        const uint8_t* s = src + (size_t)y * src_stride;
        uint16_t* d = dst + (size_t)y * dst_stride;
        for (uint32_t x = 0; x < width; x++, s += 4, d += 4) {
            d[0] = table[s[2]];
            d[1] = table[s[1]];
            d[2] = table[s[0]];
            d[3] = HALF_ONE;
        }
    }
}
