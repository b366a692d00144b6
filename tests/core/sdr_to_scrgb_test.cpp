#include <gtest/gtest.h>

#include <math.h>
#include <string.h>

#include <vector>

#include "capture/half.h"
#include "capture/hdr.h"
#include "capture/sdr_to_scrgb.h"

namespace {

struct LiftCase {
    const char* what;
    uint8_t b, g, r, a;
    float white;
    float expected_r, expected_g, expected_b;  // scRGB, 1.0 = 80 nits
};

// Half precision keeps 11 significant bits; the table may be off by that much, no more.
void expect_half_near(uint16_t got, float expected, const char* what, const char* channel)
{
    float value = half_to_float(got);
    EXPECT_NEAR(value, expected, fabsf(expected) / 1024.0f) << what << " " << channel;
}

TEST(SdrToScrgb, Pixels)
{
    // sRGB 128/255 is 0.2158605 in linear light.
    const float GREY = 0.2158605f;
    const LiftCase cases[] = {
        {"black", 0, 0, 0, 255, 80, 0, 0, 0},
        {"white at 80 nits is scRGB 1", 255, 255, 255, 255, 80, 1, 1, 1},
        {"white at 240 nits is scRGB 3", 255, 255, 255, 255, 240, 3, 3, 3},
        {"mid grey follows the sRGB curve", 128, 128, 128, 255, 80, GREY, GREY, GREY},
        {"mid grey at 240 nits", 128, 128, 128, 255, 240, 3 * GREY, 3 * GREY, 3 * GREY},
        {"bytes B, G, R become R, G, B", 0, 128, 255, 255, 80, 1, GREY, 0},
        {"whatever GDI left in alpha, the pixel is opaque", 255, 255, 255, 0, 80, 1, 1, 1},
        {"white 0 means 80", 255, 255, 255, 255, 0, 1, 1, 1},
        {"NaN white means 80", 255, 255, 255, 255, NAN, 1, 1, 1},
    };
    for (const LiftCase& c : cases) {
        const uint8_t src[4] = {c.b, c.g, c.r, c.a};
        uint16_t dst[4] = {0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF};
        scrgb_from_sdr(src, 4, dst, 4, 1, 1, c.white);
        expect_half_near(dst[0], c.expected_r, c.what, "R");
        expect_half_near(dst[1], c.expected_g, c.what, "G");
        expect_half_near(dst[2], c.expected_b, c.what, "B");
        EXPECT_EQ(half_to_float(dst[3]), 1.0f) << c.what;
    }
}

// The GDI part of an HDR snip must save as the colours GDI saw: tone mapping (without
// roll-off) with the same white gives every byte value back.
TEST(SdrToScrgb, ToneMappingGivesTheBytesBack)
{
    std::vector<uint8_t> src(256 * 4);
    for (int v = 0; v < 256; v++) {
        src[v * 4 + 0] = (uint8_t)v;
        src[v * 4 + 1] = (uint8_t)(255 - v);
        src[v * 4 + 2] = (uint8_t)v;
        src[v * 4 + 3] = 255;
    }
    for (float white : {80.0f, 203.0f, 240.0f, 1000.0f}) {
        std::vector<uint16_t> lifted(256 * 4);
        scrgb_from_sdr(src.data(), src.size(), lifted.data(), lifted.size(), 256, 1, white);
        std::vector<uint8_t> back(256 * 4);
        tone_map_to_sdr(lifted.data(), lifted.size(), back.data(), back.size(), 256, 1, white, 0);
        for (int i = 0; i < 256 * 4; i++) ASSERT_EQ(back[i], src[i]) << "white " << white << " byte " << i;
    }
}

// Rows are found by their strides; padding on either side is left alone.
TEST(SdrToScrgb, RowsFollowTheirStrides)
{
    const uint8_t src[2 * 12] = {
        255, 255, 255, 255, 0, 0, 0, 255, 7, 7, 7, 7,  // two pixels and four bytes of padding
        0, 0, 255, 255, 255, 0, 0, 255, 7, 7, 7, 7,
    };
    uint16_t dst[2 * 10];
    memset(dst, 0xAB, sizeof dst);
    scrgb_from_sdr(src, 12, dst, 10, 2, 2, 80);
    const uint16_t one = float_to_half(1.0f), zero = float_to_half(0.0f);
    const uint16_t expected[2][10] = {
        {one, one, one, one, zero, zero, zero, one, 0xABAB, 0xABAB},
        {one, zero, zero, one, zero, zero, one, one, 0xABAB, 0xABAB},
    };
    EXPECT_EQ(memcmp(dst, expected, sizeof dst), 0);
}

} // namespace
