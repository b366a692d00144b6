/*
 * Checks the arithmetic behind the capture overlay and its toolbar with tables of hand-worked
 * inputs and results, on plain structs and pixel buffers. Selections go through drag_rect,
 * clamp_to_picture and drag_accepted in that order; toolbar tests first fill a ToolbarLayout with
 * toolbar_layout and then query it. The image tests follow toolbar pixels from coverage to
 * premultiplied BGRA and on to half-float linear light. Tests share no state, so they can run in
 * any order. Rectangles are half-open throughout: right and bottom are one past the last pixel.
 */
#include <gtest/gtest.h>

#include <math.h>
#include <string.h>

#include "base/dpi.h"
#include "base/heap.h"
#include "capture/half.h"
#include "overlay/geometry.h"
#include "overlay/toolbar_layout.h"

namespace {

// RECT is a plain C struct without operator==, so the edges are compared one by one.
bool same(const RECT& a, const RECT& b)
{
    return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}

// Acceptance needs at least two pixels both ways and is judged on the clamped rectangle. The order
// matters: the drag from (-50, -50) to (-10, -10) is 40 x 40 before clamping and would pass, but
// nothing of it remains inside the picture.
TEST(OverlayGeometry, DragsInEveryDirectionClampedAndJudged)
{
    struct Case {
        const char* name;
        POINT anchor, release;
        RECT expected;  // after clamping to 200 x 100
        int accepted;
    } cases[] = {
        {"down-right", {10, 10}, {110, 60}, {10, 10, 110, 60}, 1},
        {"up-left gives the same", {110, 60}, {10, 10}, {10, 10, 110, 60}, 1},
        {"up-right", {10, 60}, {110, 10}, {10, 10, 110, 60}, 1},
        {"one pixel wide", {10, 10}, {11, 60}, {10, 10, 11, 60}, 0},
        {"one pixel high", {10, 10}, {60, 11}, {10, 10, 60, 11}, 0},
        {"two by two is the smallest", {10, 10}, {12, 12}, {10, 10, 12, 12}, 1},
        {"a click", {10, 10}, {10, 10}, {10, 10, 10, 10}, 0},
        {"released left of and above the picture", {50, 50}, {-30, -20}, {0, 0, 50, 50}, 1},
        {"released beyond the right and bottom", {150, 80}, {500, 400}, {150, 80, 200, 100}, 1},
        {"entirely outside", {-50, -50}, {-10, -10}, {0, 0, 0, 0}, 0},
    };
    for (const Case& c : cases) {
        RECT r = drag_rect(c.anchor, c.release);
        clamp_to_picture(&r, 200, 100);
        EXPECT_TRUE(same(r, c.expected)) << c.name << ": " << r.left << "," << r.top << "," << r.right << "," << r.bottom;
        EXPECT_EQ(drag_accepted(&r), c.accepted) << c.name;
    }
}

// Right and bottom are the largest coordinate plus one: the triangle's largest x is 20 and largest
// y is 30, giving 21 and 31. A single point therefore still covers one pixel, and a count of zero
// gives an empty rectangle even with a null pointer.
TEST(OverlayGeometry, OutlineBounds)
{
    POINT tri[] = {{5, 7}, {20, 3}, {9, 30}};
    EXPECT_TRUE(same(poly_bounds(tri, 3), {5, 3, 21, 31}));
    POINT one[] = {{4, 4}};
    EXPECT_TRUE(same(poly_bounds(one, 1), {4, 4, 5, 5}));
    EXPECT_TRUE(same(poly_bounds(nullptr, 0), {0, 0, 0, 0}));
    // With every x below zero the right edge is -1 + 1 = 0; a maximum that started from 0 instead
    // of the first point would give 1.
    POINT negative[] = {{-3, 2}, {-1, -8}};
    EXPECT_TRUE(same(poly_bounds(negative, 2), {-3, -8, 0, 3}));
}

// Covers the spacing filter and the growing array separately: freeform_point_wanted only answers
// whether a point is far enough from the last one, while points_append stores whatever it is given
// until the limit.
TEST(OverlayGeometry, FreeformPointsSpacingGrowthAndLimit)
{
    POINT* points = nullptr;
    int count = 0, capacity = 0;
    // With an empty list there is no last point to measure from, so the first point is wanted even
    // though the array is still null.
    EXPECT_TRUE(freeform_point_wanted(points, count, {0, 0}));
    ASSERT_TRUE(points_append(&points, &count, &capacity, {10, 10}));
    EXPECT_EQ(capacity, OVERLAY_FIRST_POINT_CAPACITY);
    // Measured from (10, 10): two pixels away on both axes is too near, three along one axis is
    // enough, in either direction.
    struct Step {
        POINT p;
        int wanted;
    } steps[] = {{{12, 12}, 0}, {{8, 8}, 0}, {{13, 10}, 1}, {{10, 13}, 1}, {{7, 10}, 1}};
    for (const Step& s : steps) EXPECT_EQ(freeform_point_wanted(points, count, s.p), s.wanted) << s.p.x << "," << s.p.y;

    // Starts at 1 because one point is already stored. Neighbours here are one pixel apart, which
    // the spacing filter would refuse, so this also shows that appending does not apply it.
    for (int i = 1; i < OVERLAY_MAX_POINTS; i++) ASSERT_TRUE(points_append(&points, &count, &capacity, {i, i}));
    EXPECT_EQ(count, OVERLAY_MAX_POINTS);
    EXPECT_EQ(capacity, OVERLAY_MAX_POINTS) << "256 doubled five times";
    EXPECT_EQ(points[0].x, 10) << "growing keeps the points";
    EXPECT_EQ(points[OVERLAY_MAX_POINTS - 1].x, OVERLAY_MAX_POINTS - 1);
    // A refused append leaves the count and the array as they were; the array still belongs to the
    // caller, who releases it with heap_free.
    EXPECT_FALSE(points_append(&points, &count, &capacity, {1, 1})) << "the 8193rd point";
    EXPECT_EQ(count, OVERLAY_MAX_POINTS);
    heap_free(points);
}

// Device coordinates run from -1 to 1 with y upwards, texture coordinates from 0 to 1 with y
// downwards. For the left edge, 50 / 200 * 2 - 1 = -0.5; for the top, 1 - 25 / 100 * 2 = 0.5. The
// source and mask edges are just divided by 200 and 100.
TEST(OverlayGeometry, QuadConstantsMapPixelsToDeviceAndTexture)
{
    RECT dst = {50, 25, 150, 75}, mask = {0, 0, 100, 50};
    QuadConstants q = quad_constants(&dst, &dst, &mask, 200, 100, 0.6f, 0.6f, 0.6f, 1.0f);
    const float expected_dst[4] = {-0.5f, 0.5f, 0.5f, -0.5f};
    const float expected_src[4] = {0.25f, 0.25f, 0.75f, 0.75f};
    const float expected_mask[4] = {0.0f, 0.0f, 0.5f, 0.5f};
    for (int i = 0; i < 4; i++) {
        EXPECT_FLOAT_EQ(q.dst[i], expected_dst[i]) << i;
        EXPECT_FLOAT_EQ(q.src[i], expected_src[i]) << i;
        EXPECT_FLOAT_EQ(q.src2[i], expected_mask[i]) << i;
    }
    EXPECT_FLOAT_EQ(q.tint[0], 0.6f);
    // A null source or mask rectangle selects the whole texture, so its far edges land on 1.
    QuadConstants whole = quad_constants(&dst, nullptr, nullptr, 200, 100, 1, 1, 1, 1);
    EXPECT_FLOAT_EQ(whole.src[2], 1.0f);
    EXPECT_FLOAT_EQ(whole.src2[3], 1.0f);
}

TEST(OverlayGeometry, DimFactorsAndOutlineColour)
{
    // The integer factor is 1 - percent / 100. For float pictures that factor is decoded from sRGB
    // to linear light, so 40 percent gives ((0.6 + 0.055) / 1.055) ^ 2.4 = 0.3185 and looks
    // equally dark on both kinds of picture.
    struct Case {
        int percent, is_float;
        float expected;
    } cases[] = {{0, 0, 1.0f}, {40, 0, 0.6f}, {90, 0, 0.1f}, {0, 1, 1.0f}, {40, 1, 0.3185f}, {90, 1, 0.0100f}};
    for (const Case& c : cases) EXPECT_NEAR(overlay_dim_factor(c.percent, c.is_float), c.expected, 5e-4) << c.percent;

    // Integer pictures take the colour as it is. Float pictures take it in linear light times
    // white / 80, so a full blue at 240 nits becomes 3.
    const float outline[3] = {0.3f, 0.76f, 1.0f};
    float out[3];
    overlay_colour(outline, 0, 80.0f, out);
    EXPECT_FLOAT_EQ(out[1], 0.76f);
    overlay_colour(outline, 1, 80.0f, out);
    EXPECT_NEAR(out[0], 0.0732, 1e-4);
    EXPECT_NEAR(out[1], 0.5382, 1e-4);
    EXPECT_NEAR(out[2], 1.0, 1e-6);
    overlay_colour(outline, 1, 240.0f, out);
    EXPECT_NEAR(out[2], 3.0, 1e-5) << "drawn at the desktop's SDR white";
    overlay_colour(outline, 1, 0.5f, out);
    EXPECT_NEAR(out[2], 1.0, 1e-6) << "an unknown white counts as 80 nits";
}

// At 96 DPI the bar is 372 wide: 6 padding, seven 44-pixel buttons, an 8-pixel gap, the close
// button and 6 padding. Centred in 1920 that starts at (1920 - 372) / 2 = 774. The last case shows
// that the area's own origin is added: -1280 + 454 = -826.
TEST(ToolbarLayout, PlacementAtEachDpi)
{
    struct Case {
        int dpi;
        RECT area;
        RECT bar, first, last_mode, close;
    } cases[] = {
        {96, {0, 0, 1920, 1080}, {774, 16, 1146, 72}, {780, 22, 824, 66}, {1044, 22, 1088, 66}, {1096, 22, 1140, 66}},
        {72, {0, 0, 1920, 1080}, {774, 16, 1146, 72}, {780, 22, 824, 66}, {1044, 22, 1088, 66}, {1096, 22, 1140, 66}},
        {144, {0, 0, 1920, 1080}, {681, 24, 1239, 108}, {690, 33, 756, 99}, {1086, 33, 1152, 99}, {1164, 33, 1230, 99}},
        {96, {-1280, 200, 0, 1224}, {-826, 216, -454, 272}, {-820, 222, -776, 266}, {-556, 222, -512, 266},
         {-504, 222, -460, 266}},
    };
    for (const Case& c : cases) {
        ToolbarLayout t = {};
        toolbar_layout(&t, &c.area, c.dpi);
        EXPECT_TRUE(same(t.barRect, c.bar)) << c.dpi << ": " << t.barRect.left << "," << t.barRect.top << ","
                                            << t.barRect.right << "," << t.barRect.bottom;
        EXPECT_TRUE(same(t.buttons[BTN_RECTANGLE], c.first)) << c.dpi;
        EXPECT_TRUE(same(t.buttons[BTN_RECORD], c.last_mode)) << c.dpi;
        EXPECT_TRUE(same(t.buttons[BTN_CLOSE], c.close)) << c.dpi;
        // A DPI below 96 is raised to 96 and stored that way, which is why the 72 DPI case expects
        // the same rectangles as the first.
        EXPECT_EQ(t.dpi, c.dpi < 96 ? 96 : c.dpi);
    }
}

// Adjoining buttons share an edge without both claiming it: x = 823 is the last column of the
// rectangle button and 824 the first of the freeform one. The gap before the close button (1088 to
// 1095) and the padding hit no button yet count as inside the bar, so the two functions must be
// checked separately.
TEST(ToolbarLayout, HitTestsOwnTheirLeftAndTopEdges)
{
    ToolbarLayout t = {};
    RECT area = {0, 0, 1920, 1080};
    toolbar_layout(&t, &area, 96);
    struct Case {
        POINT p;
        int button, inside;
    } cases[] = {
        {{780, 22}, BTN_RECTANGLE, 1}, {{823, 65}, BTN_RECTANGLE, 1}, {{824, 22}, BTN_FREEFORM, 1},
        {{999, 40}, BTN_MARKUP, 1},    {{1000, 40}, BTN_TIMER, 1},    {{1087, 40}, BTN_RECORD, 1},
        {{1088, 40}, -1, 1},           {{1095, 40}, -1, 1},           {{1096, 40}, BTN_CLOSE, 1},
        {{776, 40}, -1, 1},            {{780, 66}, -1, 1},            {{1146, 40}, -1, 0},
        {{900, 15}, -1, 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(toolbar_hit_test(&t, c.p), c.button) << c.p.x << "," << c.p.y;
        EXPECT_EQ(toolbar_contains(&t, c.p), c.inside) << c.p.x << "," << c.p.y;
    }
    EXPECT_EQ(toolbar_hit_test(nullptr, {780, 22}), -1);
    EXPECT_EQ(toolbar_contains(nullptr, {780, 22}), 0);
}

// An icon sits at the same place in the toolbar image wherever the monitor is: at 120 DPI the
// buttons are 55 pixels wide, so their centres fall between two pixels and go to the left one.
TEST(ToolbarLayout, IconBoxesDoNotDependOnWhereTheBarSits)
{
    // At 120 DPI the padding is 8 and half of a 55-pixel button is 27, so the centre is 35. The
    // 25-pixel icon reaches 12 either way, giving 23 to 47, which is 24 wide. Areas with negative
    // coordinates matter because C++ division rounds toward zero, which would move an odd negative
    // sum to the right-hand pixel.
    struct Case {
        const char* name;
        int dpi;
        RECT area;
        int button;
        RECT box;  // from the bar's top-left corner
    } cases[] = {
        {"96 DPI, primary", 96, {0, 0, 1920, 1080}, BTN_RECTANGLE, {18, 18, 38, 38}},
        {"96 DPI, above and left", 96, {-1920, -1080, 0, 0}, BTN_RECTANGLE, {18, 18, 38, 38}},
        {"144 DPI, primary", 144, {0, 0, 1920, 1080}, BTN_RECTANGLE, {27, 27, 57, 57}},
        {"120 DPI, primary", 120, {0, 0, 1920, 1080}, BTN_RECTANGLE, {23, 23, 47, 47}},
        {"120 DPI, above and left", 120, {-1920, -1080, 0, 0}, BTN_RECTANGLE, {23, 23, 47, 47}},
        {"120 DPI, above and left, close button", 120, {-1920, -1080, 0, 0}, BTN_CLOSE, {418, 23, 442, 47}},
        {"120 DPI, left of the primary", 120, {-1280, 0, 0, 1024}, BTN_RECORD, {353, 23, 377, 47}},
        {"120 DPI, above the primary", 120, {0, -1200, 1920, 0}, BTN_WINDOW, {133, 23, 157, 47}},
    };
    for (const Case& c : cases) {
        ToolbarLayout t = {};
        toolbar_layout(&t, &c.area, c.dpi);
        RECT box = toolbar_icon_box(&t, c.button, dpi_scale(20, c.dpi));
        EXPECT_TRUE(same(box, c.box)) << c.name << ": " << box.left << "," << box.top << "," << box.right << ","
                                      << box.bottom;
    }
}

// One toolbar pixel over a 4 x 4 block of canvas pixels of which `white` are covered; coverage
// is read from the blue byte only, so the other channels of the canvas carry noise.
TEST(ToolbarImage, CoverageIsCompositedOverThePremultipliedImage)
{
    // The expected bytes depend on truncation at each step. One sub-pixel gives coverage 255 / 16
    // = 15, alpha 15 * 242 / 255 = 14 and blue 36 * 14 / 255 = 1. At opacity 16 the alpha is 15 *
    // 16 / 255 = 0, so the pixel stays as it was.
    struct Case {
        const char* name;
        int white;  // covered sub-pixels, 0..16
        // The colour is in R, G, B order and not premultiplied, while the pixels before and after
        // are premultiplied B, G, R, A.
        uint8_t before[4], colour_rgb[3];
        int alpha;
        uint8_t after[4];  // B, G, R, A
    } cases[] = {
        {"panel over nothing", 16, {0, 0, 0, 0}, {32, 32, 36}, 242, {34, 30, 30, 242}},
        {"half-covered highlight over the panel", 8, {34, 30, 30, 242}, {14, 99, 156}, 255, {94, 64, 21, 248}},
        {"one sub-pixel", 1, {0, 0, 0, 0}, {32, 32, 36}, 242, {1, 1, 1, 14}},
        {"uncovered pixel untouched", 0, {5, 6, 7, 8}, {242, 244, 248}, 255, {5, 6, 7, 8}},
        {"weak coverage at low opacity rounds to nothing", 1, {5, 6, 7, 8}, {242, 244, 248}, 16, {5, 6, 7, 8}},
        {"opaque icon replaces what is below", 16, {156, 99, 14, 255}, {242, 244, 248}, 255, {248, 244, 242, 255}},
    };
    for (const Case& c : cases) {
        // Toolbar 2 x 1: the case's pixel, then a fully covered neighbour that must not leak in.
        enum { W = 2, H = 1, CW = 4 * W };
        uint8_t canvas[4 * H][CW][4] = {};
        for (int y = 0; y < 4; y++)
            for (int x = 0; x < CW; x++) {
                // Fills the first block in reading order until the wanted number of sub-pixels is
                // covered; columns 4 to 7 are the neighbour's block.
                int covered = x >= 4 || y * 4 + x < c.white;
                canvas[y][x][0] = covered ? 255 : 0;
                canvas[y][x][1] = (uint8_t)(x * 37);
                canvas[y][x][2] = (uint8_t)(y * 91 + 5);
            }
        uint8_t out[H][W][4] = {};
        memcpy(out[0][0], c.before, 4);
        coverage_resolve(&canvas[0][0][0], CW * 4, W, H, &out[0][0][0], W * 4, c.colour_rgb[0], c.colour_rgb[1],
                         c.colour_rgb[2], c.alpha);
        for (int i = 0; i < 4; i++) EXPECT_EQ(out[0][0][i], c.after[i]) << c.name << ", byte " << i;
    }
}

TEST(ToolbarImage, FloatPicturesGetPremultipliedLinearLightAtTheSdrWhite)
{
    // The sRGB decoding curve, written out here so that the expected values do not come from the
    // code under test.
    auto linear = [](double v) { return v <= 0.04045 ? v / 12.92 : pow((v + 0.055) / 1.055, 2.4); };
    struct Case {
        const char* name;
        uint8_t bgra[4];
        float white;
        // Channel order changes on the way: bytes come in as B, G, R, A and halfs go out as R, G,
        // B, A. The white scale applies to colour only, so alpha stays within 0 to 1.
        double rgba[4];
    } cases[] = {
        {"icon colour at 240 nits", {248, 244, 242, 255}, 240.0f,
         {3 * linear(242 / 255.0), 3 * linear(244 / 255.0), 3 * linear(248 / 255.0), 1.0}},
        {"white at an unknown SDR white", {255, 255, 255, 255}, 0.0f, {1.0, 1.0, 1.0, 1.0}},
        // Half-covered white: un-premultiplied to full white before linearising, then
        // premultiplied again, so the edge is not darkened.
        {"half-covered white edge", {128, 128, 128, 128}, 80.0f, {128 / 255.0, 128 / 255.0, 128 / 255.0, 128 / 255.0}},
        {"panel colour", {34, 30, 30, 242}, 80.0f,
         {linear(30 / 242.0) * 242 / 255.0, linear(30 / 242.0) * 242 / 255.0, linear(34 / 242.0) * 242 / 255.0,
          242 / 255.0}},
        {"transparent", {0, 0, 0, 0}, 240.0f, {0, 0, 0, 0}},
    };
    for (const Case& c : cases) {
        uint16_t out[4];
        toolbar_row_to_half(c.bgra, 1, c.white, out);
        // The tolerance is relative because a half's step grows with its value, up to 1/1024 of
        // it; the small constant covers channels expected to be zero.
        for (int i = 0; i < 4; i++)
            EXPECT_NEAR(half_to_float(out[i]), c.rgba[i], c.rgba[i] / 512 + 1e-6) << c.name << ", channel " << i;
    }
}

} // namespace
