/*
 * Checks the mapping of half-float scRGB pixels to premultiplied 8-bit BGRA, and the sRGB decoding
 * curve. Pixels with known results go through map_pixel one at a time, while map_every_pattern
 * sends all 65536 half values through as one row, so that the shape of the curve can be checked
 * too. Further tests cover row strides and null or empty pictures. Pixel results are compared as
 * exact bytes, so even a change of rounding shows up.
 */
#include <gtest/gtest.h>

#include <math.h>
#include <string.h>

#include <vector>

#include "capture/half.h"
#include "capture/hdr.h"

namespace {

// Fields stand in the order of the bytes that tone_map_to_sdr writes, which is the reverse of the
// R, G, B order of its input.
struct Bgra {
    uint8_t b, g, r, a;
};

bool operator==(const Bgra& x, const Bgra& y) { return x.b == y.b && x.g == y.g && x.r == y.r && x.a == y.a; }

// EXPECT_EQ prints a mismatch through this operator. The casts to int matter because a uint8_t
// would otherwise be streamed as a character.
std::ostream& operator<<(std::ostream& out, const Bgra& p)
{
    return out << "B" << (int)p.b << " G" << (int)p.g << " R" << (int)p.r << " A" << (int)p.a;
}

// Runs one pixel through the public call as a 1 × 1 picture. The source stride of 4 counts halfs
// and the destination stride of 4 counts bytes.
Bgra map_pixel(float r, float g, float b, float a, float white, int roll_off)
{
    const uint16_t src[4] = {float_to_half(r), float_to_half(g), float_to_half(b), float_to_half(a)};
    // A start value that is neither 0 nor 255, so a byte left unwritten can't pass for black or
    // full.
    uint8_t dst[4] = {0xAB, 0xAB, 0xAB, 0xAB};
    tone_map_to_sdr(src, 4, dst, 4, 1, 1, white, roll_off);
    return Bgra{dst[0], dst[1], dst[2], dst[3]};
}

struct PixelCase {
    const char* what;
    // Light in scRGB, where 1.0 is 80 nits, with the colour already multiplied by the alpha.
    float r, g, b, a;
    // Level of SDR white in nits. Values below 1, and NaN, fall back to 80.
    float white;
    int roll_off;
    Bgra expected;
};

TEST(ToneMap, Pixels)
{
    // Worked example for the white level: an input of 1 is 80 nits, a third of a 240-nit white,
    // and 1/3 encodes in sRGB to 0.6125, times 255 is 156.2, so 156. Expected values are listed B,
    // G, R, A while the inputs are R, G, B, A.
    const PixelCase cases[] = {
        {"SDR white clips to full", 1, 1, 1, 1, 80, 0, {255, 255, 255, 255}},
        {"SDR white sits on the shoulder", 1, 1, 1, 1, 80, 1, {231, 231, 231, 255}},
        {"a third of a brighter white", 1, 1, 1, 1, 240, 0, {156, 156, 156, 255}},
        {"a third of a brighter white, below the knee", 1, 1, 1, 1, 240, 1, {156, 156, 156, 255}},
        {"half of SDR white", 0.5f, 0.5f, 0.5f, 1, 80, 0, {188, 188, 188, 255}},
        {"half of SDR white, below the knee", 0.5f, 0.5f, 0.5f, 1, 80, 1, {188, 188, 188, 255}},
        {"twice SDR white clips", 2, 2, 2, 1, 80, 0, {255, 255, 255, 255}},
        {"twice SDR white keeps detail", 2, 2, 2, 1, 80, 1, {246, 246, 246, 255}},
        {"very bright approaches full", 60000, 60000, 60000, 1, 80, 1, {255, 255, 255, 255}},
        {"infinity is full", INFINITY, INFINITY, INFINITY, 1, 80, 1, {255, 255, 255, 255}},
        {"channels land as B, G, R", 1, 0.5f, 0, 1, 80, 0, {0, 188, 255, 255}},
        {"outside sRGB is black in that channel", -0.5f, 0.5f, 1, 1, 80, 0, {255, 188, 0, 255}},
        {"negative zero is black", -0.0f, 0.5f, 1, 1, 80, 0, {255, 188, 0, 255}},
        {"NaN is black in that channel", 1, NAN, 0.5f, 1, 80, 1, {188, 0, 231, 255}},
        {"a white of 1 nit is honoured", 0.0078125f, 0.0078125f, 0.0078125f, 1, 1, 0, {207, 207, 207, 255}},
        {"white 0 means 80", 0.5f, 0.5f, 0.5f, 1, 0, 0, {188, 188, 188, 255}},
        {"white below 1 means 80", 0.5f, 0.5f, 0.5f, 1, 0.5f, 0, {188, 188, 188, 255}},
        {"negative white means 80", 0.5f, 0.5f, 0.5f, 1, -100, 0, {188, 188, 188, 255}},
        {"NaN white means 80", 0.5f, 0.5f, 0.5f, 1, NAN, 0, {188, 188, 188, 255}},
        {"transparent is all zero", 1, 1, 1, 0, 80, 0, {0, 0, 0, 0}},
        {"negative alpha is transparent", 1, 1, 1, -0.5f, 80, 0, {0, 0, 0, 0}},
        {"NaN alpha is transparent", 1, 1, 1, NAN, 80, 0, {0, 0, 0, 0}},
        {"alpha above 1 is opaque", 1, 0.5f, 0, 2, 80, 0, {0, 188, 255, 255}},
        {"half-covered white", 0.5f, 0.5f, 0.5f, 0.5f, 80, 0, {128, 128, 128, 128}},
        {"half-covered grey is encoded straight, then premultiplied", 0.25f, 0.25f, 0.25f, 0.5f, 80, 0,
         {94, 94, 94, 128}},
        {"half-covered highlight clips", 1, 1, 1, 0.5f, 80, 0, {128, 128, 128, 128}},
        {"half-covered highlight on the shoulder", 1, 1, 1, 0.5f, 80, 1, {123, 123, 123, 128}},
        {"quarter-covered highlight", 15000, 0, -1, 0.25f, 80, 1, {0, 0, 64, 64}},
    };
    for (const PixelCase& c : cases) {
        EXPECT_EQ(map_pixel(c.r, c.g, c.b, c.a, c.white, c.roll_off), c.expected) << c.what;
    }
}

// Every half pattern as one opaque pixel, so the whole table is seen through the public call.
std::vector<uint8_t> map_every_pattern(int roll_off)
{
    std::vector<uint16_t> src(65536 * 4);
    for (uint32_t h = 0; h < 65536; h++) {
        src[h * 4 + 0] = (uint16_t)h;
        src[h * 4 + 1] = (uint16_t)h;
        src[h * 4 + 2] = (uint16_t)h;
        // Alpha of 1.0 as a half, so neither the division nor the multiplication by alpha alters
        // the result.
        src[h * 4 + 3] = 0x3C00;
    }
    std::vector<uint8_t> dst(65536 * 4);
    tone_map_to_sdr(src.data(), src.size(), dst.data(), dst.size(), 65536, 1, 80, roll_off);
    return dst;
}

// Compares the two curves at each half value: equal up to 0.75, the shoulder at or below the
// clipping curve above that, and neither one ever falling as the light rises.
TEST(ToneMap, CurvesAgreeBelowTheKneeAndTheShoulderNeverBrightens)
{
    const std::vector<uint8_t> clip = map_every_pattern(0);
    const std::vector<uint8_t> shoulder = map_every_pattern(1);
    for (uint32_t h = 0; h < 65536; h++) {
        const uint8_t c = clip[h * 4], s = shoulder[h * 4];
        ASSERT_EQ(clip[h * 4 + 1], c);
        ASSERT_EQ(clip[h * 4 + 2], c);
        ASSERT_EQ(clip[h * 4 + 3], 255);
        const float v = half_to_float((uint16_t)h);
        // Written as a negation so that NaN takes this branch as well as zero and the negative
        // values; NaN fails every comparison, and v <= 0 would let it through.
        if (!(v > 0)) {
            ASSERT_EQ(c, 0) << "half 0x" << std::hex << h;
            ASSERT_EQ(s, 0) << "half 0x" << std::hex << h;
            continue;
        }
        if (v <= 0.75f) {
            ASSERT_EQ(s, c) << "half 0x" << std::hex << h;
        }
        ASSERT_LE(s, c) << "half 0x" << std::hex << h;
        // Positive halfs sort like their bit patterns, from 0x0001 up to infinity at 0x7C00, so
        // the pattern one lower is the next darker light and its byte is a lower bound.
        if (h > 0 && h <= 0x7C00) {
            ASSERT_GE(c, clip[(h - 1) * 4]) << "clipping curve falls at half 0x" << std::hex << h;
            ASSERT_GE(s, shoulder[(h - 1) * 4]) << "shoulder falls at half 0x" << std::hex << h;
        }
    }
}

// Uses strides that are no multiple of a pixel, 17 halfs and 19 bytes, so a mixed-up unit or a
// skipped stride moves the second row off its pixels.
TEST(ToneMap, StridesSkipPaddingOnBothSides)
{
    const uint32_t width = 3, height = 2;
    const size_t src_stride = width * 4 + 5;  // halfs
    const size_t dst_stride = width * 4 + 7;  // bytes
    const float levels[] = {0, 0.25f, 0.5f, 1};
    // The sRGB bytes of the four levels above, index for index.
    const uint8_t bytes[] = {0, 137, 188, 255};

    // Padding halfs hold a bright opaque pixel, which would show if a row started in the wrong place.
    std::vector<uint16_t> src(src_stride * height, 0x3C00);
    for (uint32_t y = 0; y < height; y++) {
        for (uint32_t x = 0; x < width; x++) {
            uint16_t* p = &src[y * src_stride + x * 4];
            // Each channel picks its level by a different formula, so swapped channels or rows
            // change the picture. At x = 1, y = 0 red is 0.25, green 0.5 and blue 0, which must
            // come out as the bytes 0, 188, 137, 255.
            p[0] = float_to_half(levels[(x + y) % 4]);
            p[1] = float_to_half(levels[(x + 2 * y + 1) % 4]);
            p[2] = float_to_half(levels[(2 * x + y + 2) % 4]);
            p[3] = 0x3C00;
        }
    }
    std::vector<uint8_t> dst(dst_stride * height, 0xAB);
    tone_map_to_sdr(src.data(), src_stride, dst.data(), dst_stride, width, height, 80, 0);

    for (uint32_t y = 0; y < height; y++) {
        for (uint32_t x = 0; x < width; x++) {
            const uint8_t* d = &dst[y * dst_stride + x * 4];
            EXPECT_EQ(d[0], bytes[(2 * x + y + 2) % 4]) << "B at " << x << "," << y;
            EXPECT_EQ(d[1], bytes[(x + 2 * y + 1) % 4]) << "G at " << x << "," << y;
            EXPECT_EQ(d[2], bytes[(x + y) % 4]) << "R at " << x << "," << y;
            EXPECT_EQ(d[3], 255) << "A at " << x << "," << y;
        }
        // Bytes 12 to 18 of each row lie past its three pixels and must keep their fill.
        for (size_t i = width * 4; i < dst_stride; i++) EXPECT_EQ(dst[y * dst_stride + i], 0xAB) << "padding of row " << y;
    }
}

TEST(ToneMap, MissingPixelsDoNothing)
{
    const uint16_t src[4] = {0x3C00, 0x3C00, 0x3C00, 0x3C00};
    uint8_t dst[4] = {1, 2, 3, 4};
    tone_map_to_sdr(nullptr, 4, dst, 4, 1, 1, 80, 0);
    EXPECT_EQ(memcmp(dst, "\x01\x02\x03\x04", 4), 0);
    // With no destination there is nothing to compare, so this call only has to return.
    tone_map_to_sdr(src, 4, nullptr, 4, 1, 1, 80, 0);
    tone_map_to_sdr(src, 4, dst, 4, 0, 1, 80, 0);
    tone_map_to_sdr(src, 4, dst, 4, 1, 0, 80, 0);
    EXPECT_EQ(memcmp(dst, "\x01\x02\x03\x04", 4), 0) << "an empty picture writes nothing";
}

// Both sides of the joint in the sRGB curve are covered: up to 0.04045 it is a division by 12.92,
// above that a power curve.
TEST(Hdr, SrgbDecoding)
{
    struct {
        float encoded, linear;
    } const cases[] = {
        {0.0f, 0.0f},
        {0.04045f, 0.04045f / 12.92f},  // last value of the linear segment
        {0.5f, 0.214041f},
        {1.0f, 1.0f},
    };
    for (const auto& c : cases) EXPECT_NEAR(srgb_to_linear(c.encoded), c.linear, 1e-6f) << "sRGB " << c.encoded;
    EXPECT_GT(srgb_to_linear(0.0405f), srgb_to_linear(0.04045f)) << "the curve continues upward past the threshold";
}

} // namespace
