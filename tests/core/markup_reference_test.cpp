// The marks against pictures drawn independently by ImageMagick from the same geometry
// (tests/fixtures/markup/make_references.sh: 16 x 16 point samples per pixel, averaged). The
// rasteriser's coverage is exact across and sampled 16 times down, so the two agree exactly where
// a pixel is all ink or all background, and differ a little on edges, where the reference's
// sample points land on one side of an edge or the other.
#include <gtest/gtest.h>

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <algorithm>

#include <string>
#include <vector>

#include "tests/support/markup_sketch.h"
#include "tests/support/png_decode.h"
#include "tests/support/read_bytes.h"

namespace {

const uint8_t GREY[4] = {128, 128, 128, 255};
const uint8_t WHITE[4] = {255, 255, 255, 255};

struct Picture {
    SnipImage image = {};
    ~Picture() { snip_image_free(&image); }
};

// How far the rasteriser's picture is from the reference, split by what the reference shows
// around each pixel: flat where its 3 x 3 neighbourhood is one colour, edge elsewhere.
struct Difference {
    int flat_largest = 0;  // levels, any channel
    int edge_largest = 0;
    double edge_sum = 0;   // of each edge pixel's largest channel difference
    int edge_pixels = 0;
};

Difference compare(const SnipImage& image, const TestPng& reference)
{
    const int width = (int)image.width, height = (int)image.height;
    auto want = [&](int x, int y) { return &reference.rgba[((size_t)y * width + x) * 4]; };
    Difference d;
    for (int y = 0; y < height; y++)
        for (int x = 0; x < width; x++) {
            bool flat = true;
            for (int ny = std::max(y - 1, 0); ny <= std::min(y + 1, height - 1); ny++)
                for (int nx = std::max(x - 1, 0); nx <= std::min(x + 1, width - 1); nx++)
                    flat = flat && memcmp(want(nx, ny), want(x, y), 3) == 0;
            const uint8_t* got = image.pixels + (size_t)y * image.stride + (size_t)x * 4;
            int worst = 0;
            for (int ch = 0; ch < 3; ch++) worst = std::max(worst, abs(got[2 - ch] - want(x, y)[ch]));
            if (flat) {
                d.flat_largest = std::max(d.flat_largest, worst);
                continue;
            }
            d.edge_largest = std::max(d.edge_largest, worst);
            d.edge_sum += worst;
            d.edge_pixels++;
        }
    return d;
}

// The tolerance. Flat pixels: 1 level, for the see-through highlighter, which the reference
// rounds through 16 bits. Edge pixels: 12 levels each, 3 on average. The reference samples 16
// points across a pixel where the rasteriser measures the span exactly, which is off by at most
// half a sample (1/32 of the pixel, 8 levels at full contrast), and its circles come out a little
// fuller than the exact area (up to 10 levels on the yellow step). A mark a sixteenth of a pixel
// too wide or shifted already moves every edge pixel of it by about 8 levels; the average catches
// that where the largest difference alone would not.
const int FLAT_LEVELS = 1, EDGE_LEVELS = 12;
const double EDGE_MEAN_LEVELS = 3.0;

TEST(MarkupRasterReference, MarksMatchAnIndependentDrawing)
{
    struct Case {
        const char* picture;
        const uint8_t* background;
        uint32_t dpi;
        std::vector<SketchMark> marks;
    } cases[] = {
        // The second arrow is shorter than its head: the head alone, scaled down.
        {"arrow_0", GREY, 96,
         {sketch_arrow(SKETCH_RED, 1, {5, 20}, {58, 20}), sketch_arrow(SKETCH_BLACK, 0, {20, 38}, {27, 38})}},
        {"arrow_37", WHITE, 96, {sketch_arrow(SKETCH_BLUE, 2, {8, 6}, {48, 36})}},
        {"arrow_90", GREY, 144, {sketch_arrow(SKETCH_GREEN, 0, {31, 2}, {31, 44})}},
        // Each width; the blue one dragged from its bottom-right corner; a rectangle of no width
        // and one of no size.
        {"rects", WHITE, 96,
         {sketch_rect(SKETCH_RED, 0, {4, 4}, {20, 18}), sketch_rect(SKETCH_BLUE, 1, {40, 22}, {27, 5}),
          sketch_rect(SKETCH_BLACK, 2, {7, 29}, {40, 41}), sketch_rect(SKETCH_GREEN, 0, {52, 6}, {52, 20}),
          sketch_rect(SKETCH_GREEN, 1, {57, 40}, {57, 40})}},
        {"highlight", GREY, 96, {sketch_highlight(SKETCH_BLUE, 0, {{6, 40}, {30, 6}, {54, 40}, {10, 18}, {58, 22}})}},
        {"steps", WHITE, 96, {sketch_step(SKETCH_RED, 1, {17, 18}, 1), sketch_step(SKETCH_YELLOW, 0, {47, 31}, 12)}},
        {"outside", GREY, 96,
         {sketch_arrow(SKETCH_RED, 1, {40, 10}, {80, 10}), sketch_rect(SKETCH_BLACK, 2, {-10, -10}, {20, 30}),
          sketch_text(SKETCH_BLUE, 0, {52, 38}, L"ab"),
          sketch_highlight(SKETCH_GREEN, 1, {{30, 60}, {50, 40}, {70, 60}})}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.picture);
        std::vector<uint8_t> file = test_read_bytes(std::string(VISTREL_MARKUP_FIXTURES) + "/" + c.picture + ".png");
        TestPng reference = test_png_decode(file.data(), file.size());
        ASSERT_EQ(reference.error, "");
        ASSERT_EQ(reference.bit_depth, 8);
        Picture picture;
        SnipImage& image = picture.image;
        ASSERT_TRUE(sketch_picture(&image, reference.width, reference.height, c.background));
        MarkupSketch sketch;
        sketch_make(&sketch, c.marks);
        FakeFont font = {};
        MarkupRenderParams params = {c.dpi, fake_text_render, &font};
        ASSERT_EQ(markup_render(&image, &sketch.markup, &params), 1);
        Difference d = compare(image, reference);
        EXPECT_LE(d.flat_largest, FLAT_LEVELS);
        EXPECT_LE(d.edge_largest, EDGE_LEVELS);
        EXPECT_LE(d.edge_sum / d.edge_pixels, EDGE_MEAN_LEVELS);
    }
}

} // namespace
