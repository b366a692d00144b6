/*
 * Converts between half and single precision by moving sign, exponent and mantissa bits directly,
 * with memcpy to reinterpret the float.
 */
#include "capture/half.h"

#include <string.h>

namespace {

float float_from_bits(uint32_t bits)
{
    float f;
    memcpy(&f, &bits, sizeof f);
    return f;
}

uint32_t bits_from_float(float f)
{
    uint32_t bits;
    memcpy(&bits, &f, sizeof bits);
    return bits;
}

} // namespace

float half_to_float(uint16_t h)
{
    uint32_t sign = (uint32_t)(h & 0x8000) << 16;
    uint32_t e = (h >> 10) & 0x1F;
    uint32_t m = h & 0x3FF;
    if (e == 0) {
        if (m == 0) return float_from_bits(sign);
        // Subnormal: m * 2^-24, renormalised into single precision (exact).
        e = 113;
        // Each shift halves the exponent's weight until the implicit bit appears: m = 1 takes ten
        // shifts, so e ends at 103, which is 2^-24.
        while (!(m & 0x400)) {
            m <<= 1;
            e--;
        }
        m &= 0x3FF;
        return float_from_bits(sign | (e << 23) | (m << 13));
    }
    if (e == 31) return float_from_bits(sign | 0x7F800000u | (m << 13));
    // 112 is the difference of the exponent biases, 127 - 15.
    return float_from_bits(sign | ((e + 112) << 23) | (m << 13));
}

uint16_t float_to_half(float f)
{
    uint32_t bits = bits_from_float(f);
    uint16_t sign = (uint16_t)((bits >> 16) & 0x8000);
    uint32_t e = (bits >> 23) & 0xFF;
    uint32_t m = bits & 0x7FFFFF;
    if (e == 255) return (uint16_t)(sign | (m ? 0x7E00 : 0x7C00));
    // Exponent 143 means 65536 or more, beyond the largest finite half.
    if (e >= 143) return (uint16_t)(sign | 0x7C00);
    if (e >= 113) return (uint16_t)(sign | ((e - 112) << 10) | (m >> 13));
    if (e < 102) return sign;
    // Subnormal result with the implicit bit made explicit: 2^-24 has e = 103, and shifts of 10
    // and 13 leave 1.
    return (uint16_t)(sign | (((m | 0x800000u) >> (113 - e)) >> 13));
}
