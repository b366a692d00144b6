// Pixelation that removes what it hides: block sizes by scale, and every pixel of an area equal to
// its block's mean, worked out here from a copy of the original, with the grid starting where the
// user's area starts and the pixels outside the area left alone.
#include <gtest/gtest.h>

#include <math.h>
#include <string.h>

#include <vector>

#include "capture/half.h"
#include "snip/redact.h"

namespace {

struct Picture {
    SnipImage image = {};
    ~Picture() { snip_image_free(&image); }
};

TEST(Redact, BlockSizeFollowsTheScale)
{
    const struct {
        uint32_t dpi, block;
    } cases[] = {{96, 12}, {120, 15}, {144, 18}, {192, 24}, {288, 36}, {24, 3}, {8, 2}, {0, 2}};
    for (const auto& c : cases) EXPECT_EQ(redact_block_size(c.dpi), c.block) << c.dpi << " dpi";
}

// The mean of channel c over the original pixels [x0, x1) × [y0, y1), as a byte or as a double.
double mean_of(const std::vector<double>& original, uint32_t width, int x0, int y0, int x1, int y1, int c)
{
    double sum = 0;
    for (int y = y0; y < y1; y++)
        for (int x = x0; x < x1; x++) sum += original[((size_t)y * width + x) * 4 + c];
    return sum / ((double)(x1 - x0) * (y1 - y0));
}

TEST(Redact, EveryPixelOfTheAreaIsItsBlocksMean)
{
    struct Case {
        const char* what;
        int is_float;
        RedactArea area;
        uint32_t block;
        uint64_t replaced;
    } cases[] = {
        {"100 %, inside", 0, {3, 2, 27, 17}, 12, 24 * 15},
        {"150 %, the whole picture", 0, {0, 0, 30, 20}, 18, 30 * 20},
        {"partly outside: the grid starts off the picture", 0, {-5, -7, 10, 9}, 12, 10 * 9},
        {"past the right and bottom edges", 0, {20, 12, 45, 40}, 12, 10 * 8},
        {"float picture", 1, {1, 1, 29, 19}, 12, 28 * 18},
        {"outside entirely", 0, {31, 0, 40, 20}, 12, 0},
        {"empty", 0, {5, 5, 5, 9}, 12, 0},
    };
    const uint32_t W = 30, H = 20;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Picture p;
        ASSERT_TRUE(snip_image_alloc(&p.image, W, H, c.is_float));
        std::vector<double> original((size_t)W * H * 4);
        for (uint32_t y = 0; y < H; y++)
            for (uint32_t x = 0; x < W; x++)
                for (int ch = 0; ch < 4; ch++) {
                    size_t i = ((size_t)y * W + x) * 4 + ch;
                    int v = (int)((x * 37 + y * 101 + ch * 53 + x * y) % 256);
                    if (c.is_float) {
                        float f = v / 64.0f;  // 0 .. 4: above SDR white too
                        ((uint16_t*)p.image.pixels)[i] = float_to_half(f);
                        original[i] = half_to_float(float_to_half(f));
                    } else {
                        p.image.pixels[i] = (uint8_t)v;
                        original[i] = v;
                    }
                }
        EXPECT_EQ(redact_pixelate(&p.image, c.area, c.block), c.replaced);
        int wrong = 0;
        for (int y = 0; y < (int)H; y++)
            for (int x = 0; x < (int)W; x++) {
                bool inside = x >= c.area.left && x < c.area.right && y >= c.area.top && y < c.area.bottom;
                // The block of this pixel, from the area's corner, cut by the area and the picture.
                int bx = c.area.left + (int)floor((double)(x - c.area.left) / c.block) * (int)c.block;
                int by = c.area.top + (int)floor((double)(y - c.area.top) / c.block) * (int)c.block;
                int x0 = bx > c.area.left ? bx : c.area.left, y0 = by > c.area.top ? by : c.area.top;
                x0 = x0 < 0 ? 0 : x0;
                y0 = y0 < 0 ? 0 : y0;
                int x1 = bx + (int)c.block, y1 = by + (int)c.block;
                x1 = x1 < c.area.right ? x1 : c.area.right;
                y1 = y1 < c.area.bottom ? y1 : c.area.bottom;
                x1 = x1 < (int)W ? x1 : (int)W;
                y1 = y1 < (int)H ? y1 : (int)H;
                for (int ch = 0; ch < 4; ch++) {
                    size_t i = ((size_t)y * W + x) * 4 + ch;
                    double want = inside ? mean_of(original, W, x0, y0, x1, y1, ch) : original[i];
                    double got;
                    if (c.is_float) {
                        got = half_to_float(((uint16_t*)p.image.pixels)[i]);
                        want = half_to_float(float_to_half((float)want));
                    } else {
                        got = p.image.pixels[i];
                        want = inside ? floor(want + 0.5) : want;
                    }
                    if (got != want && wrong++ < 5) ADD_FAILURE() << "pixel " << x << "," << y << " channel " << ch;
                }
            }
        EXPECT_EQ(wrong, 0);
    }
}

// A NaN or an infinity in a block counts as 0: it neither blanks the block nor survives in it.
TEST(Redact, BadFloatsCountAsNothing)
{
    Picture p;
    ASSERT_TRUE(snip_image_alloc(&p.image, 2, 1, 1));
    const uint16_t px[8] = {0x7E00, 0x7C00, float_to_half(1.0f), 0x3C00, float_to_half(3.0f), float_to_half(2.0f),
                            float_to_half(1.0f), 0x3C00};
    memcpy(p.image.pixels, px, sizeof px);
    EXPECT_EQ(redact_pixelate(&p.image, {0, 0, 2, 1}, 12), 2u);
    const uint16_t* out = (const uint16_t*)p.image.pixels;
    const float want[4] = {1.5f, 1.0f, 1.0f, 1.0f};
    for (int x = 0; x < 2; x++)
        for (int c = 0; c < 4; c++) EXPECT_EQ(half_to_float(out[x * 4 + c]), want[c]) << x << "," << c;
}

} // namespace
