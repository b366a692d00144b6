/*
 * Pins the calculations behind a countdown: the delays it steps through, the number its label
 * shows, where the label goes beside the chosen area, and when a grab counts as free of the
 * countdown's own pixels. Label positions are checked twice, against exact coordinates and, with
 * the two rectangle helpers, against the rules that the label stays off the framed area and inside
 * the work area.
 */
#include "app/countdown_layout.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

bool overlaps(const RECT& a, const RECT& b)
{
    // Strict comparisons, because right and bottom are exclusive: rectangles that merely share an
    // edge do not overlap.
    return a.left < b.right && b.left < a.right && a.top < b.bottom && b.top < a.bottom;
}

bool inside(const RECT& inner, const RECT& outer)
{
    // Equal edges count as inside, so a label may sit flush with the work area, as the one ending
    // at x = 1920 does.
    return inner.left >= outer.left && inner.top >= outer.top && inner.right <= outer.right &&
           inner.bottom <= outer.bottom;
}

} // namespace

TEST(CountdownLayout, TheTimerStepsThroughItsDelaysAndTheSettingHoldsOnlyThose)
{
    EXPECT_EQ(countdown_next_delay(0), 3);
    EXPECT_EQ(countdown_next_delay(3), 5);
    EXPECT_EQ(countdown_next_delay(5), 10);
    EXPECT_EQ(countdown_next_delay(10), 0);
    EXPECT_EQ(countdown_next_delay(7), 3) << "an edited file's odd value counts as off";
    // A valid delay is returned as itself and a refused one as 0, so 0 means off in both cases.
    for (int v : {0, 3, 5, 10}) EXPECT_EQ(countdown_delay_valid(v), v);
    for (int v : {-3, 1, 4, 9, 11, 600}) EXPECT_EQ(countdown_delay_valid(v), 0) << v;
}

TEST(CountdownLayout, TheLabelShowsTheSecondsStillToGoRoundedUp)
{
    // A started second counts in full: 2001 ms shows 3 and 2000 ms shows 2, so 0 appears only when
    // no time is left.
    struct Case {
        uint32_t left_ms;
        int shown;
    } cases[] = {{3000, 3}, {2001, 3}, {2000, 2}, {1000, 1}, {1, 1}, {0, 0}, {10000, 10}};
    for (const Case& c : cases) EXPECT_EQ(countdown_seconds_shown(c.left_ms), c.shown) << c.left_ms;
}

// A 1920 x 1080 monitor with a taskbar at the bottom, and one of 1280 x 1024 to its left.
TEST(CountdownLayout, TheLabelGoesBesideTheAreaOnItsWorkArea)
{
    const RECT main_work = {0, 0, 1920, 1040}, left_work = {-1280, 0, 0, 1024};
    const int w = 56, h = 44, ring = 3, gap = 8;
    // Below the first area, the top is 400 + 3 + 8 = 411 and the left is the centre 300 less half
    // the width, 272. Above, the top is 900 - 3 - 8 - 44 = 845. Beside a full-height area the
    // label is centred vertically: 520 - 22 = 498. An area from 0 to 40 would put the left at -8,
    // so it slides to 0.
    struct Case {
        const char* name;
        RECT area, work, label;
    } cases[] = {
        {"below, centred", {100, 100, 500, 400}, main_work, {272, 411, 328, 455}},
        {"above, when the area reaches the taskbar", {100, 900, 500, 1040}, main_work, {272, 845, 328, 889}},
        {"right, for a full-height area at the left edge", {0, 0, 300, 1040}, main_work, {311, 498, 367, 542}},
        {"left, for a full-height area at the right edge", {1620, 0, 1920, 1040}, main_work, {1553, 498, 1609, 542}},
        {"slid inside the left edge", {0, 0, 40, 30}, main_work, {0, 41, 56, 85}},
        {"slid inside the right edge", {1900, 500, 1920, 520}, main_work, {1864, 531, 1920, 575}},
        {"on the monitor at negative coordinates", {-1200, 50, -900, 300}, left_work, {-1078, 311, -1022, 355}},
        {"above, in that monitor's bottom-right corner", {-300, 800, 0, 1024}, left_work, {-178, 745, -122, 789}},
        {"left, for a full-height area there", {-600, 0, 0, 1024}, left_work, {-667, 490, -611, 534}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RECT got = countdown_label_place(&c.area, &c.work, w, h, ring, gap);
        EXPECT_EQ(got.left, c.label.left);
        EXPECT_EQ(got.top, c.label.top);
        EXPECT_EQ(got.right, c.label.right);
        EXPECT_EQ(got.bottom, c.label.bottom);
        RECT framed = {c.area.left - ring, c.area.top - ring, c.area.right + ring, c.area.bottom + ring};
        EXPECT_FALSE(overlaps(got, framed)) << "never over the area or its frame";
        EXPECT_TRUE(inside(got, c.work));
    }
    // An area that fills the work area leaves no side: the label goes inside its top, centred.
    RECT whole = {0, 0, 1920, 1080};
    RECT got = countdown_label_place(&whole, &main_work, w, h, ring, gap);
    EXPECT_EQ(got.left, 932);
    // The gap alone, measured from the top of the work area, without the ring.
    EXPECT_EQ(got.top, 8);
    EXPECT_TRUE(inside(got, main_work));
}

TEST(CountdownLayout, OurPixelsAreCountedByColourAndAFewStrayOnesDoNotHoldTheGrab)
{
    const uint8_t red[4] = {48, 48, 224, 255};
    std::vector<uint8_t> ours, shot;
    for (int i = 0; i < 200; i++) ours.insert(ours.end(), red, red + 4);
    shot = ours;
    for (size_t i = 3; i < shot.size(); i += 4) shot[i] = 0;  // a grab's alpha is not compared
    EXPECT_EQ(countdown_pixels_left(shot.data(), ours.data(), 200), 200u);
    EXPECT_FALSE(countdown_gone(200, 200));
    // Index 1 is green. A single step of difference must be enough, so matching is exact in
    // colour; 198 of 200 changed leaves 2.
    for (int i = 0; i < 198; i++) shot[(size_t)i * 4 + 1] = 49;  // repainted, one green step off
    EXPECT_EQ(countdown_pixels_left(shot.data(), ours.data(), 200), 2u);
    EXPECT_TRUE(countdown_gone(2, 200)) << "a red window below may share two pixels' colour";
    EXPECT_FALSE(countdown_gone(3, 200));
    // With no pixels to look for, the answer is gone, so there is nothing to wait on.
    EXPECT_TRUE(countdown_gone(0, 0));
}
