#include <gtest/gtest.h>

#include <vector>

#include "overlay/freeform_raster.h"

namespace {

std::vector<uint8_t> rasterize(std::vector<POINT> points, RECT area, size_t stride = 0)
{
    size_t width = (size_t)(area.right - area.left);
    if (!stride) stride = width;
    std::vector<uint8_t> out((size_t)(area.bottom - area.top) * stride, 0xAA);
    poly_mask_rasterize(points.empty() ? nullptr : points.data(), (int)points.size(), &area, out.data(), stride);
    return out;
}

TEST(FreeformRaster, SmallShapesGiveTheirExactMasks)
{
    struct Case {
        const char* name;
        std::vector<POINT> points;
        std::vector<uint8_t> expected;  // 4 x 4 over (0, 0, 4, 4)
    } cases[] = {
        {"triangle", {{0, 0}, {4, 0}, {0, 4}}, {255, 255, 255, 128, 255, 255, 128, 0, 255, 128, 0, 0, 128, 0, 0, 0}},
        {"axis-aligned square", {{1, 1}, {3, 1}, {3, 3}, {1, 3}}, {0, 0, 0, 0, 0, 255, 255, 0, 0, 255, 255, 0, 0, 0, 0, 0}},
        {"bow-tie, even-odd", {{0, 0}, {4, 4}, {4, 0}, {0, 4}},
         {128, 0, 0, 128, 255, 128, 128, 255, 255, 128, 128, 255, 128, 0, 0, 128}},
        {"two points", {{0, 0}, {4, 4}}, std::vector<uint8_t>(16, 0)},
        {"no points", {}, std::vector<uint8_t>(16, 0)},
        {"left of the area is clipped", {{-4, 0}, {2, 0}, {2, 4}, {-4, 4}},
         {255, 255, 0, 0, 255, 255, 0, 0, 255, 255, 0, 0, 255, 255, 0, 0}},
        {"span ending at the right edge", {{2, 0}, {4, 0}, {4, 4}, {2, 4}},
         {0, 0, 255, 255, 0, 0, 255, 255, 0, 0, 255, 255, 0, 0, 255, 255}},
    };
    for (const Case& c : cases) {
        std::vector<uint8_t> got = rasterize(c.points, {0, 0, 4, 4});
        EXPECT_EQ(got, c.expected) << c.name;
    }
}

TEST(FreeformRaster, StarLeavesItsPentagonEmpty)
{
    std::vector<POINT> star = {{50, 10}, {74, 82}, {12, 38}, {88, 38}, {26, 82}};
    RECT area = {0, 0, 100, 100};
    std::vector<uint8_t> mask = rasterize(star, area);
    EXPECT_EQ(mask[50 * 100 + 50], 0) << "centre";
    EXPECT_EQ(mask[20 * 100 + 50], 255) << "a point";
    EXPECT_EQ(mask[5 * 100 + 50], 0) << "outside";
}

TEST(FreeformRaster, OffsetAreaAndStrideAreHonoured)
{
    // The square (11,21)-(13,23) seen through the area (10, 20, 14, 24), rows 6 bytes apart.
    std::vector<uint8_t> mask = rasterize({{11, 21}, {13, 21}, {13, 23}, {11, 23}}, {10, 20, 14, 24}, 6);
    const uint8_t expected_row1[6] = {0, 255, 255, 0, 0xAA, 0xAA};
    for (int i = 0; i < 6; i++) EXPECT_EQ(mask[6 + i], expected_row1[i]) << i << ": padding stays untouched";
    EXPECT_EQ(mask[0], 0);
}

TEST(FreeformRaster, SpanCoverageIsExactHorizontally)
{
    struct Case {
        float x0, x1;
        std::vector<float> expected;  // row of 4, weight 1
    } cases[] = {
        {0.5f, 2.25f, {0.5f, 1.0f, 0.25f, 0.0f}}, {1.25f, 1.75f, {0.0f, 0.5f, 0.0f, 0.0f}},
        {-3.0f, 1.5f, {1.0f, 0.5f, 0.0f, 0.0f}},  {2.5f, 9.0f, {0.0f, 0.0f, 0.5f, 1.0f}},
        {3.0f, 4.0f, {0.0f, 0.0f, 0.0f, 1.0f}},   {4.0f, 5.0f, {0.0f, 0.0f, 0.0f, 0.0f}},
        {2.0f, 2.0f, {0.0f, 0.0f, 0.0f, 0.0f}},   {-2.0f, 0.0f, {0.0f, 0.0f, 0.0f, 0.0f}},
    };
    for (const Case& c : cases) {
        std::vector<float> row(4, 0.0f);
        span_accumulate(row.data(), 4, c.x0, c.x1, 1.0f);
        for (int i = 0; i < 4; i++) EXPECT_FLOAT_EQ(row[i], c.expected[i]) << c.x0 << ".." << c.x1 << " col " << i;
    }
}

} // namespace
