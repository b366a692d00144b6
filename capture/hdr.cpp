#include "capture/hdr.h"

#include <math.h>
#include <string.h>

#include "base/heap.h"
#include "capture/half.h"

namespace {

enum { HALF_PATTERNS = 65536 };

const uint16_t HALF_ONE = 0x3C00;
const float ROLL_OFF_KNEE = 0.75f;
const float ROLL_OFF_SPAN = 0.25f;
// The video shader holds this in single precision; rounding it the same way here keeps a still
// and a recording of the same screen alike.
const float ROLL_OFF_DECAY = (4.0f - ROLL_OFF_KNEE) / 3.0f;

uint8_t byte_from_linear(float v, int roll_off)
{
    if (!(v > 0.0f)) v = 0.0f;  // negative (outside sRGB) and NaN both go to black
    if (roll_off) {
        if (v > ROLL_OFF_KNEE) {
            float decay = (float)exp(-(double)((v - ROLL_OFF_KNEE) / ROLL_OFF_DECAY));
            v = ROLL_OFF_KNEE + ROLL_OFF_SPAN * (1.0f - decay);
        }
    } else if (v > 1.0f) {
        v = 1.0f;
    }
    if (v <= 0.0031308f) v *= 12.92f;
    else v = 1.055f * (float)pow((double)v, 1.0 / 2.4) - 0.055f;
    if (v < 0.0f) v = 0.0f;
    if (v > 1.0f) v = 1.0f;
    return (uint8_t)(v * 255.0f + 0.5f);
}

// Every pattern with the sign bit set is zero, a negative value or a NaN, all of which give 0,
// so only the lower half needs the exponential and the power.
void build_table(uint8_t* table, float scale, int roll_off)
{
    for (uint32_t h = 0; h < HALF_PATTERNS / 2; h++) table[h] = byte_from_linear(half_to_float((uint16_t)h) * scale, roll_off);
    memset(table + HALF_PATTERNS / 2, 0, HALF_PATTERNS / 2);
}

// Premultiplied colour back to straight colour, through the table, premultiplied again.
uint8_t edge_byte(const uint8_t* table, uint16_t colour, float alpha)
{
    uint8_t straight = table[float_to_half(half_to_float(colour) / alpha)];
    return (uint8_t)((float)straight * alpha + 0.5f);
}

} // namespace

void tone_map_to_sdr(const uint16_t* src, size_t src_stride, uint8_t* dst, size_t dst_stride, uint32_t width,
                     uint32_t height, float sdr_white_nits, int roll_off)
{
    if (!src || !dst) return;
    // An unknown or nonsensical white (0, negative, NaN) means the SDR reference of 80 nits.
    float white = sdr_white_nits >= 1.0f ? sdr_white_nits : 80.0f;
    uint8_t* table = (uint8_t*)heap_alloc(HALF_PATTERNS);
    if (!table) return;
    build_table(table, 80.0f / white, roll_off);

    for (uint32_t y = 0; y < height; y++) {
        const uint16_t* s = src + (size_t)y * src_stride;
        uint8_t* d = dst + (size_t)y * dst_stride;
        for (uint32_t x = 0; x < width; x++, s += 4, d += 4) {
            uint16_t px[4];
            memcpy(px, s, sizeof px);
            // Nearly every pixel of a capture is exactly opaque: decide that on the bits.
            float a = px[3] == HALF_ONE ? 1.0f : half_to_float(px[3]);
            if (a >= 1.0f) {
                d[0] = table[px[2]];
                d[1] = table[px[1]];
                d[2] = table[px[0]];
                d[3] = 255;
            } else if (!(a > 0.0f)) {  // a NaN alpha counts as transparent too
                memset(d, 0, 4);
            } else {
                d[0] = edge_byte(table, px[2], a);
                d[1] = edge_byte(table, px[1], a);
                d[2] = edge_byte(table, px[0], a);
                d[3] = (uint8_t)(a * 255.0f + 0.5f);
            }
        }
    }
    heap_free(table);
}

float srgb_to_linear(float x)
{
    if (x <= 0.04045f) return x / 12.92f;
    return (float)pow((double)((x + 0.055f) / 1.055f), 2.4);
}
