/*
 * Checks the conversion of premultiplied pixels to straight alpha, for 8-bit and half-float
 * pictures, and the scan that tells whether a picture needs it. The conversion allocates a second
 * picture and leaves the source alone, so the caller has both to free. Fully opaque and fully
 * transparent pixels come through unchanged; only alpha values in between call for a division.
 */
#include <gtest/gtest.h>

#include <string.h>

#include "capture/half.h"
#include "capture/snip_image.h"
#include "snip/straight_alpha.h"

namespace {

TEST(StraightAlpha, EightBitEdgePixelsAreDividedByTheirAlpha)
{
    // Each colour becomes colour * 255 / alpha, rounded and held at 255, while alpha stays. 100 at
    // alpha 128 is 199.2, so 199; 50 is 99.6, so 100; 200 at alpha 100 would be 510 and stops at
    // 255. Alpha 0 must not reach the division.
    struct Case {
        const char* what;
        uint8_t in[4], out[4];  // B, G, R, A
    } cases[] = {
        {"half-covered white edge", {128, 128, 128, 128}, {255, 255, 255, 128}},
        {"a crop's edge pixel", {100, 50, 25, 128}, {199, 100, 50, 128}},
        {"rounded to nearest", {1, 2, 3, 3}, {85, 170, 255, 3}},
        {"faint edge", {0, 1, 0, 1}, {0, 255, 0, 1}},
        {"colour above alpha saturates", {200, 0, 90, 100}, {255, 0, 230, 100}},
        {"opaque as it is", {200, 100, 50, 255}, {200, 100, 50, 255}},
        {"transparent as it is", {0, 0, 0, 0}, {0, 0, 0, 0}},
    };
    const size_t n = sizeof cases / sizeof cases[0];
    SnipImage src;
    ASSERT_TRUE(snip_image_alloc_8bit(&src, (uint32_t)n, 1));
    // The cases form a picture one row high, so a pixel's offset is i * 4 without the stride.
    for (size_t i = 0; i < n; i++) memcpy(src.pixels + i * 4, cases[i].in, 4);
    SnipImage dst;
    ASSERT_EQ(snip_image_unpremultiply(&src, &dst), 1);
    for (size_t i = 0; i < n; i++) {
        const uint8_t* px = dst.pixels + i * 4;
        EXPECT_EQ(memcmp(px, cases[i].out, 4), 0) << cases[i].what << ": " << (int)px[0] << "," << (int)px[1] << ","
                                                  << (int)px[2] << "," << (int)px[3];
        EXPECT_EQ(memcmp(src.pixels + i * 4, cases[i].in, 4), 0) << "the source is left premultiplied";
    }
    snip_image_free(&src);
    snip_image_free(&dst);
}

TEST(StraightAlpha, HalfFloatEdgePixelsKeepTheirHdrValues)
{
    // Nothing is held at 1.0 here: 1.5 / 0.5 gives 3.0, and an opaque pixel keeps its negative
    // green. The values chosen fit a half exactly, so the round trip adds no error.
    struct Case {
        const char* what;
        float in[4], out[4];  // R, G, B, A
    } cases[] = {
        {"HDR edge", {1.5f, 0.25f, 0.0f, 0.5f}, {3.0f, 0.5f, 0.0f, 0.5f}},
        {"opaque as it is", {5.0f, -0.25f, 0.5f, 1.0f}, {5.0f, -0.25f, 0.5f, 1.0f}},
        {"transparent as it is", {0.0f, 0.0f, 0.0f, 0.0f}, {0.0f, 0.0f, 0.0f, 0.0f}},
    };
    const size_t n = sizeof cases / sizeof cases[0];
    SnipImage src;
    ASSERT_TRUE(snip_image_alloc(&src, (uint32_t)n, 1, 1));
    // Differs from the 80 that allocation sets, so the check below proves the white level was
    // carried over.
    src.sdr_white_nits = 240.0f;
    uint16_t* in = (uint16_t*)src.pixels;
    // i / 4 is the pixel and i % 4 the channel, in R, G, B, A order.
    for (size_t i = 0; i < n * 4; i++) in[i] = float_to_half(cases[i / 4].in[i % 4]);
    SnipImage dst;
    ASSERT_EQ(snip_image_unpremultiply(&src, &dst), 1);
    EXPECT_EQ(dst.is_float, 1);
    EXPECT_EQ(dst.sdr_white_nits, 240.0f);
    const uint16_t* out = (const uint16_t*)dst.pixels;
    for (size_t i = 0; i < n * 4; i++)
        EXPECT_FLOAT_EQ(half_to_float(out[i]), cases[i / 4].out[i % 4]) << cases[i / 4].what << ", channel " << i % 4;
    snip_image_free(&src);
    snip_image_free(&dst);
}

TEST(StraightAlpha, OnlyPartlyTransparentPicturesNeedACopy)
{
    // Partial means strictly between transparent and opaque. A single alpha of 1 in 255 is enough,
    // while opaque pixels beside a fully transparent one are not.
    struct Case {
        const char* what;
        int is_float;
        uint8_t alpha_byte;  // 8-bit alpha, or 0 / 128 / 255 standing for 0, 0.5, 1.0 in halves
        int partial;
    } cases[] = {
        {"8-bit opaque", 0, 255, 0},   {"8-bit transparent", 0, 0, 0},   {"8-bit edge", 0, 1, 1},
        {"float opaque", 1, 255, 0}, {"float transparent", 1, 0, 0}, {"float edge", 1, 128, 1},
    };
    for (const Case& c : cases) {
        SnipImage image;
        ASSERT_TRUE(snip_image_alloc(&image, 3, 2, c.is_float));
        // Makes all 3 * 2 = 6 pixels opaque first, as allocation leaves alpha at 0. The rows have
        // no padding, so one index runs through both.
        for (uint32_t i = 0; i < 6; i++) {
            if (c.is_float) ((uint16_t*)image.pixels)[i * 4 + 3] = float_to_half(1.0f);
            else image.pixels[i * 4 + 3] = 255;
        }
        // The odd pixel sits last, where a scan that stops early or skips rows would miss it.
        uint16_t half_alpha = float_to_half(c.alpha_byte == 255 ? 1.0f : c.alpha_byte == 128 ? 0.5f : 0.0f);
        if (c.is_float) ((uint16_t*)image.pixels)[5 * 4 + 3] = half_alpha;
        else image.pixels[5 * 4 + 3] = c.alpha_byte;
        EXPECT_EQ(snip_image_has_partial_alpha(&image), c.partial) << c.what;
        snip_image_free(&image);
    }
    EXPECT_EQ(snip_image_has_partial_alpha(nullptr), 0);
    SnipImage empty = {};
    SnipImage dst;
    // An empty source is refused, and dst, which was never initialised here, must still come back
    // without pixels.
    EXPECT_EQ(snip_image_unpremultiply(&empty, &dst), 0);
    EXPECT_EQ(dst.pixels, nullptr);
}

} // namespace
