/*
 * Checks the life of a SnipImage, from allocation through moving to freeing, and the conversion of
 * a display's white level to nits. A failed allocation, a move and a free all have to leave an
 * empty picture behind, which is what makes a later free harmless.
 */
#include <gtest/gtest.h>

#include "capture/display_colour_units.h"
#include "capture/snip_image.h"

namespace {

TEST(SnipImage, AllocationRules)
{
    // Each side may be 1 to 65535. The stride is width times bytes per pixel with no padding: 3 *
    // 8 = 24 for floats, 65535 * 4 = 262140 for bytes.
    struct Case {
        uint32_t width, height;
        int is_float;
        int ok;
        uint32_t bpp, stride;
    } cases[] = {
        {1, 1, 0, 1, 4, 4},          {3, 2, 1, 1, 8, 24},        {65535, 1, 0, 1, 4, 262140},
        {0, 5, 0, 0, 0, 0},          {5, 0, 1, 0, 0, 0},         {65536, 1, 0, 0, 0, 0},
        {1, 65536, 1, 0, 0, 0},
    };
    for (const Case& c : cases) {
        SnipImage image;
        image.width = 77;  // stale content must not survive a failed allocation
        int ok = snip_image_alloc(&image, c.width, c.height, c.is_float);
        EXPECT_EQ(ok, c.ok) << c.width << "x" << c.height;
        EXPECT_EQ(image.bytes_per_pixel, c.bpp);
        EXPECT_EQ(image.stride, c.stride);
        if (ok) {
            EXPECT_EQ(image.is_float, c.is_float);
            EXPECT_FLOAT_EQ(image.sdr_white_nits, 80.0f);
            for (size_t i = 0; i < (size_t)image.stride * image.height; i++) ASSERT_EQ(image.pixels[i], 0) << i;
        } else {
            EXPECT_EQ(image.pixels, nullptr);
            EXPECT_EQ(image.width, 0u);
        }
        snip_image_free(&image);
        EXPECT_EQ(image.pixels, nullptr);
        snip_image_free(&image);  // freeing an empty picture does nothing
    }
}

TEST(SnipImage, MoveLeavesTheSourceEmpty)
{
    SnipImage a, b = {};
    ASSERT_TRUE(snip_image_alloc_8bit(&a, 4, 4));
    // Kept to show that the move hands over the very same buffer instead of copying it.
    uint8_t* pixels = a.pixels;
    snip_image_move(&b, &a);
    EXPECT_EQ(b.pixels, pixels);
    EXPECT_EQ(b.width, 4u);
    EXPECT_EQ(a.pixels, nullptr);
    EXPECT_EQ(a.width, 0u);
    // After the move only b owns the pixels, so freeing both releases them once.
    snip_image_free(&a);
    snip_image_free(&b);
}

TEST(DisplayColourUnits, LevelToNits)
{
    // A level of 1000 stands for 80 nits, so nits = level * 80 / 1000: 2500 gives 200 and 1234
    // gives 98.72.
    struct Case {
        uint32_t level;
        float nits;
    } cases[] = {{1000, 80.0f}, {2500, 200.0f}, {3000, 240.0f}, {0, 0.0f}, {1234, 98.72f}};
    for (const Case& c : cases) EXPECT_FLOAT_EQ(display_nits_from_level(c.level), c.nits) << c.level;
}

} // namespace
