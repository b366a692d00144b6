// The marks drawn into a snip's pixels: sizes by width choice and scale, alpha and transparency
// kept, the highlighter's ink laid once, float pictures in linear light, pixelation in list order,
// texts and numbers from the renderer, and marks far outside or empty clipped or left out. The
// shapes themselves are compared with independent drawings in markup_reference_test.cpp.
#include <gtest/gtest.h>

#include <math.h>
#include <string.h>

#include <vector>

#include "capture/half.h"
#include "snip/markup_raster.h"
#include "snip/redact.h"
#include "tests/support/markup_sketch.h"

namespace {

const uint8_t GREY[4] = {128, 128, 128, 255};
const int32_t FAR_OFF = 2000000000;

struct Picture {
    SnipImage image = {};
    ~Picture() { snip_image_free(&image); }
};

const uint8_t* pixel(const SnipImage& image, uint32_t x, uint32_t y)
{
    return image.pixels + (size_t)y * image.stride + (size_t)x * image.bytes_per_pixel;
}

std::vector<uint8_t> bytes_of(const SnipImage& image)
{
    return std::vector<uint8_t>(image.pixels, image.pixels + (size_t)image.stride * image.height);
}

int render(SnipImage* image, const std::vector<SketchMark>& marks, uint32_t dpi = 96, FakeFont* font = nullptr)
{
    MarkupSketch sketch;
    sketch_make(&sketch, marks);
    MarkupRenderParams params = {dpi, font ? fake_text_render : nullptr, font};
    return markup_render(image, &sketch.markup, &params);
}

// A pattern that pixelation visibly changes: no two neighbours alike.
void fill_pattern(SnipImage* image)
{
    for (uint32_t y = 0; y < image->height; y++)
        for (uint32_t x = 0; x < image->width; x++) {
            uint8_t* p = image->pixels + (size_t)y * image->stride + (size_t)x * 4;
            p[0] = (uint8_t)(x * 37 + y * 11);
            p[1] = (uint8_t)(x * 5 + y * 71);
            p[2] = (uint8_t)(x * y);
            p[3] = 255;
        }
}

TEST(MarkupRaster, SizesFollowTheChoiceAndTheScale)
{
    const struct {
        uint32_t choice, dpi;
        float pen, highlight;
        uint32_t text;
        float step;
        uint32_t number;
    } cases[] = {
        {0, 96, 3, 12, 16, 24, 14},     {1, 96, 5, 20, 24, 32, 19},      {2, 96, 8, 32, 36, 44, 26},
        {0, 144, 4.5f, 18, 24, 36, 22}, {1, 120, 6.25f, 25, 30, 40, 24}, {2, 192, 16, 64, 72, 88, 53},
        {0, 0, 3, 12, 16, 24, 14},      {7, 96, 8, 32, 36, 44, 26},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "choice " << c.choice << " at " << c.dpi << " dpi");
        EXPECT_FLOAT_EQ(markup_stroke_px(c.choice, c.dpi), c.pen);
        EXPECT_FLOAT_EQ(markup_highlight_px(c.choice, c.dpi), c.highlight);
        EXPECT_EQ(markup_text_px(c.choice, c.dpi), c.text);
        EXPECT_FLOAT_EQ(markup_step_diameter_px(c.choice, c.dpi), c.step);
        EXPECT_EQ(markup_step_number_px(c.choice, c.dpi), c.number);
    }
}

// A window or freeform snip: clear on the left, half see-through in the middle, opaque on the
// right, with every kind of mark across all three.
TEST(MarkupRaster, AlphaIsKeptAndClearPixelsStayClear)
{
    Picture p;
    const uint8_t clear[4] = {0, 0, 0, 0}, half[4] = {64, 64, 64, 128};
    ASSERT_TRUE(sketch_picture(&p.image, 48, 32, GREY));
    for (uint32_t y = 0; y < 32; y++)
        for (uint32_t x = 0; x < 32; x++) memcpy(p.image.pixels + (size_t)y * p.image.stride + x * 4, x < 16 ? clear : half, 4);
    std::vector<uint8_t> before = bytes_of(p.image);
    FakeFont font = {};
    ASSERT_EQ(render(&p.image,
                     {sketch_rect(SKETCH_BLACK, 0, {1, 1}, {46, 30}), sketch_arrow(SKETCH_RED, 2, {2, 8}, {46, 8}),
                      sketch_highlight(SKETCH_BLUE, 1, {{2, 22}, {46, 22}}), sketch_step(SKETCH_GREEN, 0, {24, 24}, 7),
                      sketch_text(SKETCH_YELLOW, 0, {30, 2}, L"ok")},
                     96, &font),
              1);
    int changed[3] = {0, 0, 0};  // clear, half, opaque
    for (uint32_t y = 0; y < 32; y++)
        for (uint32_t x = 0; x < 48; x++) {
            const uint8_t* now = pixel(p.image, x, y);
            const uint8_t* was = &before[(size_t)y * p.image.stride + x * 4];
            ASSERT_EQ(now[3], was[3]) << x << "," << y;
            for (int c = 0; c < 3; c++) ASSERT_LE(now[c], now[3]) << "not premultiplied at " << x << "," << y;
            changed[x < 16 ? 0 : x < 32 ? 1 : 2] += memcmp(now, was, 4) != 0;
        }
    EXPECT_EQ(changed[0], 0);
    EXPECT_GT(changed[1], 0);
    EXPECT_GT(changed[2], 0);
    // Inside the arrow's shaft, half see-through: the red premultiplied by 128 / 255.
    const uint8_t* shaft = pixel(p.image, 20, 8);
    EXPECT_EQ(shaft[0], 20);
    EXPECT_EQ(shaft[1], 20);
    EXPECT_EQ(shaft[2], 115);
}

// Blue at 40 % over grey, however often the stroke passes over a place: never darker than one
// pass, and a stroke that goes back over itself leaves exactly what going once leaves.
TEST(MarkupRaster, HighlighterLaysItsInkOnce)
{
    const struct {
        const char* what;
        std::vector<MarkPoint> points;
        std::vector<MarkPoint> once;  // the same band, each place passed once; empty: none such
        MarkPoint full;   // a pixel the band covers whole
        MarkPoint clear;  // one just past its edge
    } cases[] = {
        {"crossing itself", {{4, 4}, {60, 44}, {60, 4}, {4, 44}}, {}, {32, 24}, {32, 4}},
        {"back over itself", {{8, 24}, {56, 24}, {8, 24}}, {{8, 24}, {56, 24}}, {32, 24}, {32, 31}},
        {"there and back at a slant", {{8, 40}, {50, 9}, {8, 40}}, {{8, 40}, {50, 9}}, {29, 24}, {40, 40}},
        {"resting on one point", {{32, 24}, {32, 24}, {32, 24}, {40, 24}}, {{32, 24}, {40, 24}}, {36, 24}, {36, 31}},
        {"one point: a dot", {{32, 24}}, {}, {32, 24}, {32, 31}},
    };
    const uint8_t blue_bgr[3] = {230, 110, 30};
    uint8_t single[3];
    for (int c = 0; c < 3; c++) single[c] = (uint8_t)lround(128 + (blue_bgr[c] - 128) * 0.4);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Picture p, once;
        ASSERT_TRUE(sketch_picture(&p.image, 64, 48, GREY));
        ASSERT_EQ(render(&p.image, {sketch_highlight(SKETCH_BLUE, 0, c.points)}), 1);
        for (uint32_t y = 0; y < 48; y++)
            for (uint32_t x = 0; x < 64; x++)
                for (int ch = 0; ch < 3; ch++) {
                    int v = pixel(p.image, x, y)[ch];
                    ASSERT_TRUE(v >= std::min<int>(128, single[ch]) && v <= std::max<int>(128, single[ch]))
                        << "pixel " << x << "," << y << " channel " << ch << ": " << v;
                }
        EXPECT_EQ(memcmp(pixel(p.image, c.full.x, c.full.y), single, 3), 0);
        EXPECT_EQ(memcmp(pixel(p.image, c.clear.x, c.clear.y), GREY, 4), 0);
        if (c.once.empty()) continue;
        ASSERT_TRUE(sketch_picture(&once.image, 64, 48, GREY));
        ASSERT_EQ(render(&once.image, {sketch_highlight(SKETCH_BLUE, 0, c.once)}), 1);
        EXPECT_TRUE(bytes_of(p.image) == bytes_of(once.image));
    }
}

double srgb_decoded(int byte)
{
    double v = byte / 255.0;
    return v <= 0.04045 ? v / 12.92 : pow((v + 0.055) / 1.055, 2.4);
}

// A float pixel inside a rectangle's band: linear light with sRGB white at the picture's SDR
// white, premultiplied by the pixel's own alpha, which stays as it was.
TEST(MarkupRaster, FloatPicturesGetTheInkInLinearLight)
{
    const float NOT_A_NUMBER = NAN;
    const struct {
        const char* what;
        float white, alpha, before;  // the pixel's R, G and B before
        int highlight;
        double scale;  // the ink's linear value over its sRGB decoding
    } cases[] = {
        {"SDR white at 80 nits", 80, 1, 0.3f, 0, 1},
        {"SDR white at 240 nits", 240, 1, 0.3f, 0, 3},
        {"white not known", 0, 1, 0.3f, 0, 1},
        {"half see-through", 240, 0.5f, 0.3f, 0, 3},
        {"not a number before", 240, 1, NOT_A_NUMBER, 0, 3},
        {"infinite before", 80, 1, INFINITY, 0, 1},
        {"alpha not a number: opaque", 80, NOT_A_NUMBER, 0.3f, 0, 1},
        {"highlighter", 240, 1, 0.3f, 1, 3},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Picture p;
        ASSERT_TRUE(snip_image_alloc(&p.image, 24, 24, 1));
        p.image.sdr_white_nits = c.white;
        for (size_t i = 0; i < 24 * 24; i++) {
            uint16_t* px = (uint16_t*)p.image.pixels + i * 4;
            for (int ch = 0; ch < 3; ch++) px[ch] = float_to_half(c.before);
            px[3] = float_to_half(c.alpha);
        }
        SketchMark mark = c.highlight ? sketch_highlight(SKETCH_RED, 2, {{2, 12}, {20, 12}})
                                    : sketch_rect(SKETCH_RED, 2, {4, 4}, {19, 19});
        ASSERT_EQ(render(&p.image, {mark}), 1);
        const uint16_t* inside = (const uint16_t*)pixel(p.image, 4, 12);
        for (int ch = 0; ch < 3; ch++) {
            double ink = srgb_decoded(MARK_RGB[SKETCH_RED][ch]) * c.scale * (isfinite(c.alpha) ? c.alpha : 1.0);
            double before = isfinite(c.before) ? c.before : 0.0;
            double want = c.highlight ? before + (ink - before) * 0.4 : ink;
            EXPECT_NEAR(half_to_float(inside[ch]), want, want * 2e-3 + 1e-6) << "channel " << ch;
        }
        EXPECT_EQ(inside[3], float_to_half(c.alpha));
    }
}

// The user saw the arrow pixelated by the area drawn after it, and an arrow drawn after an area
// over the pixelated pixels. Corners come in either order; the far row and column stay out.
TEST(MarkupRaster, PixelationComesInListOrder)
{
    const SketchMark arrow = sketch_arrow(SKETCH_RED, 2, {4, 20}, {60, 20});
    const SketchMark area = sketch_pixelate({62, 36}, {2, 6});
    const RedactArea same_area = {2, 6, 62, 36};
    Picture expected, got;
    for (int arrow_first = 0; arrow_first < 2; arrow_first++) {
        SCOPED_TRACE(arrow_first ? "arrow, then the area" : "the area, then the arrow");
        snip_image_free(&expected.image);
        snip_image_free(&got.image);
        ASSERT_TRUE(snip_image_alloc_8bit(&expected.image, 64, 48));
        ASSERT_TRUE(snip_image_alloc_8bit(&got.image, 64, 48));
        fill_pattern(&expected.image);
        fill_pattern(&got.image);
        if (arrow_first) {
            ASSERT_EQ(render(&expected.image, {arrow}), 1);
            redact_pixelate(&expected.image, same_area, redact_block_size(96));
            ASSERT_EQ(render(&got.image, {arrow, area}), 1);
        } else {
            redact_pixelate(&expected.image, same_area, redact_block_size(96));
            ASSERT_EQ(render(&expected.image, {arrow}), 1);
            ASSERT_EQ(render(&got.image, {area, arrow}), 1);
        }
        EXPECT_TRUE(bytes_of(got.image) == bytes_of(expected.image));
    }
}

// Texts and step numbers come from the renderer, at the cell height of the mark's width and the
// monitor's scale; without it (none, or it fails) a text is left out and a step keeps its disc.
TEST(MarkupRaster, TextsAndNumbersComeFromTheRenderer)
{
    const uint8_t red_bgr[3] = {40, 40, 230}, white[3] = {255, 255, 255}, black[3] = {0, 0, 0};
    const struct {
        const char* what;
        SketchMark mark;
        uint32_t dpi;
        int renderer;  // 0 none, 1 working, 2 failing
        uint32_t height;  // asked of the renderer
        MarkPoint probe;
        const uint8_t* colour;  // at the probe (B, G, R); null: the grey it had
    } cases[] = {
        {"text", sketch_text(SKETCH_RED, 1, {10, 10}, L"0"), 144, 1, 36, {15, 30}, red_bgr},
        {"text beside its ink", sketch_text(SKETCH_RED, 1, {10, 10}, L"0"), 144, 1, 36, {10, 30}, nullptr},
        {"text without a renderer", sketch_text(SKETCH_RED, 1, {10, 10}, L"0"), 144, 0, 0, {15, 30}, nullptr},
        {"text the renderer fails", sketch_text(SKETCH_RED, 1, {10, 10}, L"0"), 144, 2, 36, {15, 30}, nullptr},
        {"step's number", sketch_step(SKETCH_RED, 2, {30, 24}, 8), 96, 1, 26, {30, 24}, white},
        {"step's number on yellow", sketch_step(SKETCH_YELLOW, 2, {30, 24}, 8), 96, 1, 26, {30, 24}, black},
        {"step without a renderer", sketch_step(SKETCH_RED, 2, {30, 24}, 8), 96, 0, 0, {30, 24}, red_bgr},
        {"step the renderer fails", sketch_step(SKETCH_RED, 2, {30, 24}, 8), 96, 2, 26, {30, 24}, red_bgr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Picture p;
        ASSERT_TRUE(sketch_picture(&p.image, 64, 48, GREY));
        FakeFont font = {};
        font.fail = c.renderer == 2;
        ASSERT_EQ(render(&p.image, {c.mark}, c.dpi, c.renderer ? &font : nullptr), 1);
        EXPECT_EQ(font.calls, c.renderer ? 1 : 0);
        EXPECT_EQ(font.last_height, c.height);
        EXPECT_EQ(memcmp(pixel(p.image, c.probe.x, c.probe.y), c.colour ? c.colour : GREY, 3), 0);
    }
}

// Marks a long way off, in part or whole: no overflow, no time spent on the pixels outside,
// nothing drawn that was not in the picture; and marks with nothing to draw.
TEST(MarkupRaster, FarAndEmptyMarksAreClippedOrLeftOut)
{
    const uint8_t red_bgr[3] = {40, 40, 230};
    const struct {
        const char* what;
        std::vector<SketchMark> marks;
        MarkPoint inked;  // a pixel that gets red; (-1, -1): the picture stays as it was
    } cases[] = {
        {"arrow across the picture from far off", {sketch_arrow(SKETCH_RED, 1, {-FAR_OFF, 20}, {FAR_OFF, 20})}, {3, 20}},
        {"rectangle around the picture", {sketch_rect(SKETCH_RED, 2, {-FAR_OFF, -FAR_OFF}, {FAR_OFF, FAR_OFF})}, {-1, -1}},
        {"rectangle from far off into the picture", {sketch_rect(SKETCH_RED, 2, {-FAR_OFF, -FAR_OFF}, {30, 30})}, {30, 10}},
        {"stroke passing the picture", {sketch_highlight(SKETCH_RED, 0, {{FAR_OFF, 200 - FAR_OFF}, {-FAR_OFF, FAR_OFF + 200}})}, {-1, -1}},
        {"text partly off the top-left corner", {sketch_text(SKETCH_RED, 0, {-5, -3}, L"0")}, {0, 5}},
        {"step far off", {sketch_step(SKETCH_RED, 2, {-FAR_OFF, FAR_OFF}, 3)}, {-1, -1}},
        {"text far off", {sketch_text(SKETCH_RED, 2, {FAR_OFF, FAR_OFF}, L"12")}, {-1, -1}},
        {"area far off", {sketch_pixelate({-FAR_OFF, -FAR_OFF}, {10 - FAR_OFF, FAR_OFF})}, {-1, -1}},
        {"arrow of no length", {sketch_arrow(SKETCH_RED, 2, {30, 20}, {30, 20})}, {-1, -1}},
        {"stroke of no points", {sketch_highlight(SKETCH_RED, 2, {})}, {-1, -1}},
        {"text of no characters", {sketch_text(SKETCH_RED, 2, {10, 10}, L"")}, {-1, -1}},
        {"no marks", {}, {-1, -1}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Picture p;
        ASSERT_TRUE(sketch_picture(&p.image, 64, 48, GREY));
        fill_pattern(&p.image);
        std::vector<uint8_t> before = bytes_of(p.image);
        FakeFont font = {};
        ASSERT_EQ(render(&p.image, c.marks, 96, &font), 1);
        if (c.inked.x < 0) EXPECT_TRUE(bytes_of(p.image) == before);
        else EXPECT_EQ(memcmp(pixel(p.image, c.inked.x, c.inked.y), red_bgr, 3), 0);
    }
}

// Only the marks in effect are drawn: the undone ones after them are not, and a run that lies
// outside its store is left out rather than read.
TEST(MarkupRaster, OnlyMarksInEffectAreDrawn)
{
    MarkupSketch sketch;
    sketch_make(&sketch, {sketch_highlight(SKETCH_RED, 0, {{10, 10}, {50, 10}}), sketch_rect(SKETCH_RED, 2, {4, 4}, {40, 40})});
    Picture p;
    ASSERT_TRUE(sketch_picture(&p.image, 64, 48, GREY));
    std::vector<uint8_t> before = bytes_of(p.image);
    MarkupRenderParams params = {96, nullptr, nullptr};
    sketch.markup.applied = 0;
    ASSERT_EQ(markup_render(&p.image, &sketch.markup, &params), 1);
    EXPECT_TRUE(bytes_of(p.image) == before) << "nothing in effect";
    sketch.markup.applied = 1;
    sketch.markup.point_count = 1;  // the stroke's run reaches past the stored points
    ASSERT_EQ(markup_render(&p.image, &sketch.markup, &params), 1);
    EXPECT_TRUE(bytes_of(p.image) == before) << "the stroke runs past its store, the rectangle is undone";
}

} // namespace
