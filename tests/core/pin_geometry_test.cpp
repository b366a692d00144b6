/*
 * Checks the pure arithmetic behind a pinned picture: its zoom percent, its window rectangle, its
 * opacity, its wheel input, its place on the work areas and the scaling of its pixels. The tests
 * share no state. Most run a table of inputs with expected results and name the failing row in the
 * message. The zoom tests lean on one another: the rectangle test takes its expected sizes from
 * pin_scaled_side, whose own rounding is checked just before.
 */
#include <gtest/gtest.h>

#include <math.h>
#include <stdint.h>

#include <string>
#include <vector>

#include "app/pin_geometry.h"

namespace {

std::string rect_text(const RECT& r)
{
    return std::to_string(r.left) + "," + std::to_string(r.top) + "," + std::to_string(r.right) + "," +
           std::to_string(r.bottom);
}

// Compares the edges one by one for use inside EXPECT_TRUE, which prints no values itself; callers
// therefore stream rect_text into the message.
bool same(const RECT& a, const RECT& b)
{
    return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}

// Turns past either end are absorbed: 100 with 20 notches stops at 400, and 400 is twelve notches
// or fewer from 25. A percent between steps counts the move to its neighbour as a whole notch, so
// 90 goes to 100 or to 80.
TEST(PinZoom, StepsAlongTheLadderAndHoldAtItsEnds)
{
    struct Case {
        int percent, notches, expected;
    } cases[] = {
        {100, 1, 125},  {125, -1, 100}, {100, -1, 80},  {80, 1, 100},   {100, 3, 200},  {200, -3, 100},
        {100, 6, 400},  {100, -6, 25},  {320, 1, 400},  {400, 1, 400},  {400, 5, 400},  {25, -1, 25},
        {32, -1, 25},   {100, 20, 400}, {100, -20, 25}, {400, -12, 25}, {25, 12, 400},
        // Off the ladder: the next step in the direction asked.
        {90, 1, 100},   {90, -1, 80},   {101, -1, 100}, {1000, -1, 400}, {10, 1, 25},
        // No turn: the percent held inside the range.
        {100, 0, 100},  {1000, 0, 400}, {10, 0, 25},
    };
    for (const Case& c : cases)
        EXPECT_EQ(pin_zoom_step(c.percent, c.notches), c.expected) << c.percent << "% " << c.notches << " notch(es)";

    // Every step is about x1.25 and 100 is reached exactly from both ends.
    for (int z = 25; z < 400;) {
        // The ratio is held between 1.24 and 1.29 in whole numbers, since integer percents cannot
        // all be exactly x1.25: 25 to 32 is x1.28, and 3200 lies between 3100 and 3225.
        int next = pin_zoom_step(z, 1);
        EXPECT_GE(next * 100, z * 124) << z;
        EXPECT_LE(next * 100, z * 129) << z;
        // Down must undo up exactly, or turning the wheel back and forth would drift away from the
        // starting zoom.
        EXPECT_EQ(pin_zoom_step(next, -1), z) << "down from " << next;
        z = next;
    }
}

// The result is the highest step, not above the percent asked, at which both the sides and the
// pixel count fit; 0 means no step does. 2000 x 2000 at 320 % would be 6400 x 6400, about 41
// million pixels, and is refused, while 250 % gives 25 million and passes. The side counts
// separately: 10000 at 400 % is 40000 and fails, at 320 % it is 32000 and passes.
TEST(PinZoom, LimitKeepsTheShownPictureWithinBounds)
{
    struct Case {
        const char* name;
        uint32_t width, height;
        int percent, expected;
    } cases[] = {
        {"a small snip at any step", 300, 200, 400, 400},
        {"an off-ladder percent comes down to a step", 300, 200, 90, 80},
        {"three 4K displays at 100 %", 11520, 2160, 100, 100},
        {"three 4K displays cannot grow", 11520, 2160, 125, 100},
        {"too many pixels at 400 %", 2000, 2000, 400, 250},
        {"a side past 16 bits", 10000, 10, 400, 320},
        {"a side past 16 bits at 100 %", 40000, 10, 100, 80},
        {"too big at any step", 65535, 65535, 100, 0},
        {"below the ladder", 10, 10, 20, 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(pin_zoom_limit(c.width, c.height, c.percent), c.expected) << c.name;
}

TEST(PinZoom, ScaledSidesRoundAndNeverVanish)
{
    EXPECT_EQ(pin_scaled_side(300, 100), 300);
    EXPECT_EQ(pin_scaled_side(301, 50), 151) << "150.5 rounds up";
    EXPECT_EQ(pin_scaled_side(7, 25), 2) << "1.75";
    // A quarter of a pixel would round to 0; the floor of 1 keeps a thin picture from getting an
    // empty side.
    EXPECT_EQ(pin_scaled_side(1, 25), 1);
    // The bounds of pin_zoom_limit are not applied here, so a side beyond 16 bits comes back
    // whole.
    EXPECT_EQ(pin_scaled_side(65535, 400), 262140);
}

// The picture coordinate (in picture pixels) under screen position p along one side.
double picture_at(long p, long start, long size, uint32_t side)
{
    // The half moves from the pixel's left edge to its centre. Pointer 250 in a window from 100 to
    // 400 showing 300 picture pixels lies at 150.5.
    return ((double)(p - start) + 0.5) * side / (double)size;
}

TEST(PinZoom, ThePointUnderThePointerStays)
{
    struct Case {
        const char* name;
        // Right and bottom are exclusive, so pointer 399, 299 in the rows below is the last pixel
        // inside. The present zoom is passed nowhere else: it follows from this size against the
        // picture's, as 750 x 500 for 300 x 200 means 250 %.
        RECT window;  // at the zoom the window shows now
        POINT pointer;
        uint32_t width, height;
        int percent;
    } cases[] = {
        {"in, middle", {100, 100, 400, 300}, {250, 200}, 300, 200, 125},
        {"in, off centre", {100, 100, 400, 300}, {130, 290}, 300, 200, 200},
        {"out, off centre", {100, 100, 400, 300}, {370, 110}, 300, 200, 50},
        {"out to 25 %", {100, 100, 400, 300}, {399, 299}, 300, 200, 25},
        {"first pixel", {100, 100, 400, 300}, {100, 100}, 300, 200, 400},
        {"odd sizes", {-17, 5, 150, 99}, {41, 60}, 167, 94, 160},
        {"from 250 % back down", {500, 40, 1250, 540}, {1000, 300}, 300, 200, 200},
        {"left of the primary display", {-1500, -300, -1200, -100}, {-1300, -250}, 300, 200, 320},
    };
    for (const Case& c : cases) {
        RECT r = pin_zoom_rect(c.window, c.pointer, c.width, c.height, c.percent);
        long w = r.right - r.left, h = r.bottom - r.top;
        // The size must match pin_scaled_side exactly; the tolerance further down is for the
        // position alone.
        EXPECT_EQ(w, pin_scaled_side(c.width, c.percent)) << c.name;
        EXPECT_EQ(h, pin_scaled_side(c.height, c.percent)) << c.name;
        long old_w = c.window.right - c.window.left, old_h = c.window.bottom - c.window.top;
        double u0 = picture_at(c.pointer.x, c.window.left, old_w, c.width);
        double v0 = picture_at(c.pointer.y, c.window.top, old_h, c.height);
        double u1 = picture_at(c.pointer.x, r.left, w, c.width), v1 = picture_at(c.pointer.y, r.top, h, c.height);
        // Whole screen pixels: the point may move by up to half a new screen pixel.
        EXPECT_LE(fabs(u1 - u0), 0.5 * c.width / w + 1e-9) << c.name << ": " << rect_text(r);
        // For the first row, 300 pixels grow to 375, so half a screen pixel is 0.4 picture pixels.
        // The ideal left edge is 62.375: 62 puts the pointer at 150.8, 0.3 off, while 63 would be
        // 0.5 off and fail. The tiny extra term absorbs floating-point error.
        EXPECT_LE(fabs(v1 - v0), 0.5 * c.height / h + 1e-9) << c.name << ": " << rect_text(r);
    }
}

TEST(PinZoom, APointerOutsideCountsAsTheNearestEdge)
{
    const RECT window = {100, 100, 400, 300};
    // Each coordinate is held inside the window on its own: 900 becomes 399 and -50 becomes 100.
    RECT beyond = pin_zoom_rect(window, {900, -50}, 300, 200, 200);
    RECT edge = pin_zoom_rect(window, {399, 100}, 300, 200, 200);
    EXPECT_TRUE(same(beyond, edge)) << rect_text(beyond) << " vs " << rect_text(edge);
    // This also fixes how ties round. Doubling puts the ideal left at -199.5 and the ideal top at
    // 99.5, and both go to the smaller number, -200 and 99.
    EXPECT_TRUE(same(edge, {-200, 99, 400, 499})) << rect_text(edge);
}

// Unlike zoom, an uneven percent is not pulled to a step: 55 goes to 65, keeping its offset. Only
// the ends, 20 and 100, cut a move short.
TEST(PinOpacity, StepsOfTenHeldBetweenTwentyAndFull)
{
    struct Case {
        int percent, notches, expected;
    } cases[] = {
        {100, -1, 90}, {90, 1, 100}, {100, 1, 100}, {30, -1, 20}, {20, -1, 20},
        {100, -20, 20}, {20, 20, 100}, {55, 1, 65}, {100, 0, 100},
    };
    for (const Case& c : cases)
        EXPECT_EQ(pin_opacity_step(c.percent, c.notches), c.expected) << c.percent << "% " << c.notches;
    EXPECT_EQ(pin_opacity_alpha(100), 255);
    EXPECT_EQ(pin_opacity_alpha(20), 51);
    EXPECT_EQ(pin_opacity_alpha(50), 128) << "127.5 rounds up";
}

// A notch is 120 units of delta. The rest keeps the sign of the turn, and a change of direction
// discards it first: 100 followed by -30 leaves -30, not 70, so the next -90 completes a notch
// backwards.
TEST(PinWheel, WholeNotchesAndTheRestKept)
{
    struct Turn {
        int delta, notches, rest;
    };
    struct Case {
        const char* name;
        std::vector<Turn> turns;
    } cases[] = {
        {"one notch each", {{120, 1, 0}, {120, 1, 0}, {-120, -1, 0}}},
        {"fast turn", {{360, 3, 0}, {-240, -2, 0}}},
        {"a fine wheel adds up", {{40, 0, 40}, {40, 0, 80}, {40, 1, 0}, {-60, 0, -60}, {-60, -1, 0}}},
        {"a turn back drops the part notch", {{100, 0, 100}, {-30, 0, -30}, {-90, -1, 0}}},
        {"part and whole at once", {{150, 1, 30}, {100, 1, 10}}},
    };
    for (const Case& c : cases) {
        // The rest is carried through all turns of one case, so their order matters, and it starts
        // afresh for the next case.
        int rest = 0;
        for (size_t i = 0; i < c.turns.size(); i++) {
            EXPECT_EQ(pin_wheel_notches(&rest, c.turns[i].delta), c.turns[i].notches) << c.name << ", turn " << i;
            EXPECT_EQ(rest, c.turns[i].rest) << c.name << ", turn " << i;
        }
    }
}

// A pin stays put if some work area shows at least 32 pixels of it along both sides, or the full
// side where that is shorter. Otherwise it moves just far enough to lie inside one area: with 31
// pixels left at the edge 1920, its right side is set to 1920. A pin too big for the area is
// aligned to the area's left or top instead.
TEST(PinKeepVisible, PinsStayWhereTheyShowAndMoveOntoTheNearestWorkArea)
{
    // A primary display with a taskbar at the bottom, and one of another size left of it.
    const RECT areas[] = {{0, 0, 1920, 1040}, {-1280, 200, 0, 1160}};
    struct Case {
        const char* name;
        RECT window, expected;
    } cases[] = {
        {"inside", {100, 100, 500, 400}, {100, 100, 500, 400}},
        {"on the left display", {-1000, 300, -600, 600}, {-1000, 300, -600, 600}},
        {"across both", {-200, 400, 200, 700}, {-200, 400, 200, 700}},
        {"32 px still on the right edge", {1888, 500, 2288, 800}, {1888, 500, 2288, 800}},
        {"31 px on the right edge", {1889, 500, 2289, 800}, {1520, 500, 1920, 800}},
        {"only under the taskbar", {300, 1040, 700, 1300}, {300, 780, 700, 1040}},
        {"far right", {5000, 100, 5400, 400}, {1520, 100, 1920, 400}},
        {"far below the left display", {-900, 3000, -500, 3300}, {-900, 860, -500, 1160}},
        {"above the left display, nearer to it", {-700, -700, -600, -600}, {-700, 200, -600, 300}},
        {"left of everything", {-3000, 500, -2600, 800}, {-1280, 500, -880, 800}},
        {"a small pin wholly inside", {10, 10, 20, 20}, {10, 10, 20, 20}},
        {"a small pin half off", {-5, -5, 5, 5}, {0, 0, 10, 10}},
        {"a thin pin across both", {-200, 500, 200, 510}, {-200, 500, 200, 510}},
        {"too little on either, more on the left one", {-20, 300, 12, 700}, {-32, 300, 0, 700}},
        {"in the gap above the left display", {-600, 0, -500, 150}, {-600, 200, -500, 350}},
        {"wider than every work area", {3000, 100, 6000, 300}, {0, 100, 3000, 300}},
        {"taller too", {3000, 3000, 6000, 5000}, {0, 0, 3000, 2000}},
        {"bigger, left of everything", {-9000, 500, -6000, 2000}, {-1280, 200, 1720, 1700}},
    };
    for (const Case& c : cases) {
        RECT r = pin_keep_visible(c.window, areas, 2);
        EXPECT_TRUE(same(r, c.expected)) << c.name << ": " << rect_text(r);
    }
    const RECT lost = {5000, 5000, 5100, 5100};
    // With no areas there is nowhere to move to, so the rectangle comes back unchanged, whether
    // the pointer is null or merely the count is 0.
    EXPECT_TRUE(same(pin_keep_visible(lost, nullptr, 0), lost)) << "no work area known";
    EXPECT_TRUE(same(pin_keep_visible(lost, areas, 0), lost));
}

// One premultiplied pixel as B, G, R, A.
struct Px {
    // Four single bytes leave no padding, so a vector of these can be handed over as a raw pixel
    // buffer and compared with memcmp.
    uint8_t b, g, r, a;
};

std::vector<Px> scaled(const std::vector<Px>& src, uint32_t sw, uint32_t sh, uint32_t dw, uint32_t dh)
{
    // The odd filler makes a pixel the scaler never wrote show up as a mismatch instead of passing
    // as clear.
    std::vector<Px> out(dw * dh, Px{1, 2, 3, 4});
    EXPECT_EQ(pin_scale_bgra((const uint8_t*)src.data(), sw, sh, sw * 4, (uint8_t*)out.data(), dw, dh, dw * 4), 1);
    return out;
}

std::string px_text(const Px& p)
{
    return "(" + std::to_string(p.b) + "," + std::to_string(p.g) + "," + std::to_string(p.r) + "," +
           std::to_string(p.a) + ")";
}

void expect_pixels(const std::vector<Px>& got, const std::vector<Px>& want, const char* what)
{
    // The loop indexes both vectors by the size of got, so unequal sizes must stop here. ASSERT
    // leaves this helper only; the calling test goes on.
    ASSERT_EQ(got.size(), want.size()) << what;
    for (size_t i = 0; i < got.size(); i++)
        EXPECT_TRUE(memcmp(&got[i], &want[i], 4) == 0)
            << what << ", pixel " << i << ": " << px_text(got[i]) << " wanted " << px_text(want[i]);
}

TEST(PinScale, SmallerAveragesBlocksLargerRepeatsPixels)
{
    const Px W = {255, 255, 255, 255}, K = {0, 0, 0, 255}, C = {0, 0, 0, 0}, R = {0, 0, 200, 200};
    // 4 x 2: a white and black checker on the left, red and clear (a freeform edge) on the right.
    const std::vector<Px> src = {W, K, R, C,  //
                                 K, W, C, R};
    // Colour and alpha are averaged alike, which is right for premultiplied pixels: two of 255 and
    // two of 0 give 127.5, rounded up to 128, and red 200 beside clear gives 100 in both.
    expect_pixels(scaled(src, 4, 2, 2, 1), {{128, 128, 128, 255}, {0, 0, 100, 100}}, "halved");
    // All eight pixels count equally: red is (510 + 400) / 8 = 113.75, so 114, and alpha is 1420 /
    // 8 = 177.5, so 178.
    expect_pixels(scaled(src, 4, 2, 1, 1), {{64, 64, 114, 178}}, "to one pixel");
    expect_pixels(scaled(src, 4, 2, 4, 2), src, "same size");
    expect_pixels(scaled(src, 4, 2, 8, 4),
                  {W, W, K, K, R, R, C, C,  //
                   W, W, K, K, R, R, C, C,  //
                   K, K, W, W, C, C, R, R,  //
                   K, K, W, W, C, C, R, R},
                  "doubled");
    // 2 x 1 to 5 x 1: each new pixel takes the source pixel under its centre; the middle one's
    // centre lies on the border and takes the right one.
    expect_pixels(scaled({W, K}, 2, 1, 5, 1), {W, W, K, K, K}, "2.5 times");
    // 7 to 2 columns: blocks of 3 and 4, every source pixel used once.
    const std::vector<Px> ramp = {{0, 0, 0, 0},     {30, 30, 30, 30},    {60, 60, 60, 60},   {90, 90, 90, 90},
                                  {120, 120, 120, 120}, {150, 150, 150, 150}, {180, 180, 180, 180}};
    // The first block averages 0, 30 and 60 to 30, the second 90 to 180 to 135; a shared or
    // skipped column would change one of them.
    expect_pixels(scaled(ramp, 7, 1, 2, 1), {{30, 30, 30, 30}, {135, 135, 135, 135}}, "uneven blocks");
    // All clear stays all clear at any size.
    const std::vector<Px> clear(12, C);
    expect_pixels(scaled(clear, 4, 3, 1, 1), {C}, "clear, smaller");
    expect_pixels(scaled(clear, 4, 3, 9, 7), std::vector<Px>(63, C), "clear, larger");
}

TEST(PinScale, RowsWithPaddingAndBadArguments)
{
    // Source rows of 2 pixels padded to 3, destination rows padded to 2 pixels; the pads must
    // neither be read as pixels nor written.
    const uint8_t pad = 0xEE;
    std::vector<uint8_t> src = {10, 10, 10, 10, 30, 30, 30, 30, pad, pad, pad, pad,
                                50, 50, 50, 50, 70, 70, 70, 70, pad, pad, pad, pad};
    std::vector<uint8_t> dst(8, pad);
    // The strides of 12 and 8 bytes are larger than the rows' 8 and 4. The average of 10, 30, 50
    // and 70 is 40; one pad of 0xEE read as a pixel would raise it.
    ASSERT_EQ(pin_scale_bgra(src.data(), 2, 2, 12, dst.data(), 1, 1, 8), 1);
    EXPECT_EQ(dst, (std::vector<uint8_t>{40, 40, 40, 40, pad, pad, pad, pad}));

    // Serves as source and destination at once, which does no harm as these calls are expected to
    // return 0 for a null buffer or a zero side.
    uint8_t one[4] = {};
    EXPECT_EQ(pin_scale_bgra(nullptr, 1, 1, 4, one, 1, 1, 4), 0);
    EXPECT_EQ(pin_scale_bgra(one, 1, 1, 4, nullptr, 1, 1, 4), 0);
    EXPECT_EQ(pin_scale_bgra(one, 0, 1, 4, one, 1, 1, 4), 0);
    EXPECT_EQ(pin_scale_bgra(one, 1, 1, 4, one, 1, 0, 4), 0);
}

} // namespace
