#include <gtest/gtest.h>

#include <math.h>

#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "overlay/freeform_raster.h"
#include "tests/support/freeform_reference.h"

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

// The rasteriser only looks at the edges that span each sub-scanline and writes whole-weight
// pixels as runs; its masks must still be byte for byte those of the straightforward version
// (tests/support/freeform_reference.h), on every kind of outline a user or a bug can produce.

struct Shape {
    std::vector<POINT> points;
    RECT area;
    size_t stride;
};

long pick(std::mt19937& rng, long lo, long hi) { return std::uniform_int_distribution<long>(lo, hi)(rng); }

// An area near the origin (often not at it), rows sometimes padded.
RECT small_area(std::mt19937& rng, long max_side)
{
    long left = pick(rng, -40, 40), top = pick(rng, -40, 40);
    return {left, top, left + pick(rng, 1, max_side), top + pick(rng, 1, max_side)};
}

// Points anywhere in the area and a few pixels around it: many self-crossings.
void scattered(std::mt19937& rng, Shape& s)
{
    s.area = small_area(rng, 40);
    long n = pick(rng, 3, 24);
    for (long i = 0; i < n; i++)
        s.points.push_back({pick(rng, s.area.left - 6, s.area.right + 6), pick(rng, s.area.top - 6, s.area.bottom + 6)});
}

// Only horizontal and vertical moves, so half the edges never cross a sub-scanline.
void rectilinear(std::mt19937& rng, Shape& s)
{
    s.area = small_area(rng, 40);
    POINT p = {pick(rng, s.area.left, s.area.right), pick(rng, s.area.top, s.area.bottom)};
    long n = pick(rng, 2, 12) * 2;
    for (long i = 0; i < n; i++) {
        s.points.push_back(p);
        if (i % 2) p.y += pick(rng, -15, 15);
        else p.x += pick(rng, -15, 15);
    }
}

// Repeated points: zero-length edges, and edges that meet a sub-scanline at the same place.
void with_duplicates(std::mt19937& rng, Shape& s)
{
    scattered(rng, s);
    long copies = pick(rng, 1, 8);
    for (long i = 0; i < copies; i++) {
        size_t at = (size_t)pick(rng, 0, (long)s.points.size() - 1);
        s.points.insert(s.points.begin() + (long)at, s.points[at]);
    }
}

// Inside one or two pixels: every span is partial.
void tiny(std::mt19937& rng, Shape& s)
{
    s.area = small_area(rng, 6);
    long x = pick(rng, s.area.left - 1, s.area.right), y = pick(rng, s.area.top - 1, s.area.bottom);
    long n = pick(rng, 3, 8);
    for (long i = 0; i < n; i++) s.points.push_back({x + pick(rng, 0, 2), y + pick(rng, 0, 2)});
}

// A long sliver at most a pixel wide, at any slope.
void thin(std::mt19937& rng, Shape& s)
{
    s.area = small_area(rng, 40);
    POINT a = {pick(rng, s.area.left - 10, s.area.right + 10), pick(rng, s.area.top - 10, s.area.bottom + 10)};
    POINT b = {pick(rng, s.area.left - 10, s.area.right + 10), pick(rng, s.area.top - 10, s.area.bottom + 10)};
    long dx = pick(rng, 0, 1), dy = 1 - dx;
    s.points = {a, b, {b.x + dx, b.y + dy}, {a.x + dx, a.y + dy}};
}

// All points on one line: the crossings pair up into empty spans.
void collinear(std::mt19937& rng, Shape& s)
{
    s.area = small_area(rng, 30);
    POINT p = {pick(rng, s.area.left, s.area.right), pick(rng, s.area.top, s.area.bottom)};
    long dx = pick(rng, -3, 3), dy = pick(rng, -3, 3), n = pick(rng, 3, 10);
    for (long i = 0; i < n; i++) {
        long t = pick(rng, -8, 8);
        s.points.push_back({p.x + t * dx, p.y + t * dy});
    }
}

// Some points very far away (beyond where floats hold every integer), some near the area.
void far_points(std::mt19937& rng, Shape& s)
{
    s.area = small_area(rng, 30);
    const long distances[] = {1000000, 30000001, 16777217};
    long n = pick(rng, 3, 10);
    for (long i = 0; i < n; i++) {
        if (pick(rng, 0, 2) == 0) {
            long f = distances[pick(rng, 0, 2)];
            s.points.push_back({pick(rng, -1, 1) * f + pick(rng, -3, 3), pick(rng, -1, 1) * f + pick(rng, -3, 3)});
        } else {
            s.points.push_back({pick(rng, s.area.left - 5, s.area.right + 5), pick(rng, s.area.top - 5, s.area.bottom + 5)});
        }
    }
}

// A shaky closed stroke around an ellipse, as a mouse draws it: long, with small loops.
void hand_drawn(std::mt19937& rng, Shape& s)
{
    s.area = small_area(rng, 120);
    double cx = (double)(s.area.left + s.area.right) / 2, cy = (double)(s.area.top + s.area.bottom) / 2;
    double rx = (double)pick(rng, 2, 70), ry = (double)pick(rng, 2, 70), wobble = 0;
    long n = pick(rng, 20, 300);
    for (long i = 0; i < n; i++) {
        double a = 6.283185307179586 * (double)i / (double)n;
        wobble += (double)pick(rng, -2, 2);
        s.points.push_back({(long)lround(cx + (rx + wobble) * cos(a)) + pick(rng, -1, 1),
                            (long)lround(cy + (ry + wobble) * sin(a)) + pick(rng, -1, 1)});
    }
}

// Many teeth starting on one row, so many edges join the same sub-scanline at once.
void comb(std::mt19937& rng, Shape& s)
{
    s.area = small_area(rng, 80);
    long x = s.area.left - 2, base = pick(rng, s.area.top, s.area.bottom), teeth = pick(rng, 10, 60);
    for (long i = 0; i < teeth; i++) {
        s.points.push_back({x, base});
        s.points.push_back({x + pick(rng, 0, 2), base - pick(rng, 1, 60)});
        x += pick(rng, 1, 3);
    }
    s.points.push_back({x, base + pick(rng, 1, 20)});
    s.points.push_back({s.area.left - 2, base + pick(rng, 1, 20)});
}

// An area around +-2^24, where float rounds the sub-scanline heights and the edges' ends. Just
// below -2^24 two rows round to the same height, and the next row's first sub-scanline lies
// above the previous row's last one.
void far_area(std::mt19937& rng, Shape& s)
{
    long side = pick(rng, 0, 1) ? 1 : -1;
    long left = side * 33554400 + pick(rng, -40, 40), top = side * 16777216 + pick(rng, -40, 20);
    s.area = {left, top, left + pick(rng, 1, 30), top + pick(rng, 1, 40)};
    long n = pick(rng, 3, 12);
    for (long i = 0; i < n; i++)
        s.points.push_back({pick(rng, s.area.left - 5, s.area.right + 5), pick(rng, s.area.top - 5, s.area.bottom + 5)});
}

// Empty when the product and the reference leave the same bytes, padding included (both buffers
// start as 0xAA); otherwise where they first differ.
std::string difference_from_reference(const Shape& s)
{
    size_t height = (size_t)(s.area.bottom - s.area.top);
    std::vector<uint8_t> expected(height * s.stride, 0xAA), got(height * s.stride, 0xAA);
    reference_poly_mask_rasterize(s.points.data(), (int)s.points.size(), &s.area, expected.data(), s.stride);
    poly_mask_rasterize(s.points.data(), (int)s.points.size(), &s.area, got.data(), s.stride);
    if (got == expected) return "";
    size_t at = 0;
    while (got[at] == expected[at]) at++;
    std::ostringstream text;
    text << s.points.size() << " points, area (" << s.area.left << ", " << s.area.top << ", " << s.area.right << ", "
         << s.area.bottom << "), stride " << s.stride << "; first difference at row " << at / s.stride << " column "
         << at % s.stride << ": " << (int)got[at] << " instead of " << (int)expected[at];
    return text.str();
}

TEST(FreeformRaster, MasksMatchTheStraightforwardRasteriserByteForByte)
{
    struct Kind {
        const char* name;
        void (*make)(std::mt19937&, Shape&);
        uint32_t seeds;
    } kinds[] = {
        {"scattered", scattered, 600},     {"rectilinear", rectilinear, 300}, {"duplicates", with_duplicates, 300},
        {"tiny", tiny, 300},               {"thin", thin, 300},               {"collinear", collinear, 200},
        {"far points", far_points, 300},   {"hand-drawn", hand_drawn, 150},   {"comb", comb, 100},
        {"far area", far_area, 300},
    };
    for (const Kind& kind : kinds) {
        for (uint32_t seed = 1; seed <= kind.seeds; seed++) {
            std::mt19937 rng(seed);
            Shape s;
            kind.make(rng, s);
            s.stride = (size_t)(s.area.right - s.area.left) + (size_t)pick(rng, 0, 1) * (size_t)pick(rng, 1, 5);
            std::string difference = difference_from_reference(s);
            if (!difference.empty()) {
                ADD_FAILURE() << kind.name << ", seed " << seed << ": " << difference;
                break;  // one report per kind is enough to reproduce it
            }
        }
    }
}

TEST(FreeformRaster, SumsThatDependOnTheirOrderMatchTheStraightforwardRasteriser)
{
    // In each of these a pixel gets a whole sub-scanline weight before a partial one, and adding
    // the two in the other order rounds its float sum to a different byte.
    const std::vector<POINT> outlines[] = {
        {{7, 5}, {0, 2}, {8, 0}, {0, 0}},
        {{0, 3}, {8, 1}, {0, 1}, {7, 6}},
        {{1, 0}, {3, 5}, {0, 3}, {7, 2}},
    };
    for (const std::vector<POINT>& outline : outlines) {
        Shape s = {outline, {0, 0, 8, 8}, 8};
        EXPECT_EQ(difference_from_reference(s), "");
    }
}

} // namespace
