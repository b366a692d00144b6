/*
 * Checks the conversions between 16-bit half floats and 32-bit floats. Decoding is compared with
 * an independent reference for all 65536 patterns, and each pattern is then sent back through the
 * encoder. Floats that fall between halves are covered by a table that fixes truncation, overflow
 * and NaN handling.
 */
#include <gtest/gtest.h>

#include <math.h>
#include <string.h>

#include "capture/half.h"

namespace {

// Comparing bits tells -0 from 0 and lets a NaN equal itself, which comparing floats does not. The
// memcpy avoids the undefined behaviour of reading a float through an integer pointer.
uint32_t bits_of(float f)
{
    uint32_t bits;
    memcpy(&bits, &f, sizeof bits);
    return bits;
}

// Makes values that no plain literal gives, such as a NaN with a chosen payload.
float float_of(uint32_t bits)
{
    float f;
    memcpy(&f, &bits, sizeof f);
    return f;
}

// An all-ones exponent with a zero mantissa is infinity, so the mantissa has to be tested too.
bool is_half_nan(uint32_t h) { return (h & 0x7C00) == 0x7C00 && (h & 0x3FF) != 0; }

// Decodes a half by its definition rather than by moving bit fields: subnormals are
// m * 2^-24, normals (1024 + m) * 2^(e - 25). NaNs keep their payload in the top mantissa bits.
float reference_half(uint32_t h)
{
    uint32_t e = (h >> 10) & 0x1F;
    uint32_t m = h & 0x3FF;
    bool negative = (h & 0x8000) != 0;
    if (e == 31) return float_of((negative ? 0x80000000u : 0u) | 0x7F800000u | (m << 13));
    // 0x3C00 has e = 15 and m = 0, so it is 1024 * 2^-10 = 1. A half has at most 11 significant
    // bits, so the later cast to float is exact.
    double magnitude = e == 0 ? ldexp((double)m, -24) : ldexp(1024.0 + m, (int)e - 25);
    // Negating the double keeps the sign of zero, so 0x8000 decodes to -0.
    return (float)(negative ? -magnitude : magnitude);
}

TEST(Half, EveryPatternDecodesExactly)
{
    // The counter is wider than 16 bits; a uint16_t would wrap to 0 and the loop would never end.
    for (uint32_t h = 0; h < 65536; h++) {
        ASSERT_EQ(bits_of(half_to_float((uint16_t)h)), bits_of(reference_half(h))) << "half 0x" << std::hex << h;
    }
}

TEST(Half, EveryNumberSurvivesTheRoundTrip)
{
    for (uint32_t h = 0; h < 65536; h++) {
        uint16_t back = float_to_half(half_to_float((uint16_t)h));
        if (is_half_nan(h)) {
            // The payload is lost on the way back and only the sign survives.
            ASSERT_EQ(back, (h & 0x8000) ? 0xFE00 : 0x7E00) << "NaN 0x" << std::hex << h << " becomes the quiet NaN";
        } else {
            ASSERT_EQ(back, h) << "half 0x" << std::hex << h;
        }
    }
}

struct TruncationCase {
    const char* what;
    float value;
    uint16_t half;
};

TEST(Half, ConversionTruncatesTowardZero)
{
    // Its mantissa bits are all ones, so rounding to nearest would carry up to 0x3C00, which is 1.
    const float below_one = nextafterf(1.0f, 0.0f);
    const TruncationCase cases[] = {
        {"largest finite half", 65504.0f, 0x7BFF},
        {"below the rounding midpoint", 65519.0f, 0x7BFF},
        {"where rounding would overflow", 65520.0f, 0x7BFF},
        {"just below 2^16 stays finite", 65535.99f, 0x7BFF},
        {"2^16 overflows", 65536.0f, 0x7C00},
        {"huge", 1e10f, 0x7C00},
        {"huge negative", -1e10f, 0xFC00},
        {"infinity", INFINITY, 0x7C00},
        {"negative infinity", -INFINITY, 0xFC00},
        {"largest float below 1 is not rounded up", below_one, 0x3BFF},
        {"largest float below 2", nextafterf(2.0f, 0.0f), 0x3FFF},
        {"negative values truncate in magnitude", -nextafterf(2.0f, 0.0f), 0xBFFF},
        {"one", 1.0f, 0x3C00},
        {"smallest normal", ldexpf(1.0f, -14), 0x0400},
        {"just below the smallest normal", nextafterf(ldexpf(1.0f, -14), 0.0f), 0x03FF},
        {"smallest subnormal", ldexpf(1.0f, -24), 0x0001},
        {"just below the smallest subnormal", nextafterf(ldexpf(1.0f, -24), 0.0f), 0x0000},
        {"half the smallest subnormal", ldexpf(1.0f, -25), 0x0000},
        {"just below the third subnormal", nextafterf(ldexpf(3.0f, -24), 0.0f), 0x0002},
        {"just below the second subnormal", nextafterf(ldexpf(2.0f, -24), 0.0f), 0x0001},
        {"tiny negative keeps its sign", -ldexpf(1.0f, -25), 0x8000},
        {"float subnormal", ldexpf(1.0f, -140), 0x0000},
        {"positive zero", 0.0f, 0x0000},
        {"negative zero", -0.0f, 0x8000},
        {"NaN", NAN, 0x7E00},
        {"negative NaN", -NAN, 0xFE00},
        {"NaN whose payload is below half precision", float_of(0x7F800001u), 0x7E00},
    };
    for (const TruncationCase& c : cases) {
        // In the last row the payload's only set bit is lost when the mantissa shrinks to 10 bits.
        // Without a forced quiet bit the result would be 0x7C00, infinity.
        EXPECT_EQ(float_to_half(c.value), c.half) << c.what;
    }
}

} // namespace
