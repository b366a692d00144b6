/*
 * Checks the placement, inner layout and time text of the recording bar against fixed pixel
 * values. The functions under test take rectangles and a DPI and fill in rectangles, so no window
 * is needed and the tests share nothing but the constant WORK. The bar and the frame are expected
 * in screen coordinates, while the stop button, the dot, the time and the frame's hole are
 * relative to the bar or frame they belong to. A changed margin or rounding rule therefore shows
 * up as a difference of a few pixels, printed as four edges.
 */
#include <gtest/gtest.h>

#include <string.h>
#include <wchar.h>

#include <string>

#include "record/record_bar_layout.h"

namespace {

// RECT is a plain Windows struct without an equality operator, so the edges are compared one by
// one.
bool same(const RECT& a, const RECT& b)
{
    return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}

// Gives failures readable edges in the order left, top, right, bottom; gtest would otherwise have
// only raw bytes to show for a RECT.
std::string text_of(const RECT& r)
{
    return std::to_string(r.left) + "," + std::to_string(r.top) + "," + std::to_string(r.right) + "," +
           std::to_string(r.bottom);
}

const RECT WORK = {0, 0, 1920, 1040};  // a 1920 x 1080 monitor with a taskbar at the bottom

// At 96 DPI the bar is 160 x 40 and keeps 11 pixels from the area: 3 for the frame, 8 of margin.
// Only the margin scales, so at 144 DPI the distance is 3 + 12 = 15. An area ending at 989 puts
// the bar at 1000 to 1040, which just fits; 990 would need 1041, so it goes above, at 300 - 11 -
// 40 = 249. With a top of 50 that gives -1, and the bar moves inside, 8 below the work area's top
// rather than the area's.
TEST(RecordBarLayout, BarGoesBelowAboveOrInsideAndStaysInTheWorkArea)
{
    struct Case {
        const char* name;
        RECT area, work;
        int dpi;
        RECT bar;
    } cases[] = {
        {"below the frame", {400, 300, 1000, 700}, WORK, 96, {620, 711, 780, 751}},
        {"below the frame", {400, 300, 1000, 700}, WORK, 144, {580, 715, 820, 775}},
        {"below, ending on the work area's bottom", {400, 300, 1000, 989}, WORK, 96, {620, 1000, 780, 1040}},
        {"one pixel lower goes above", {400, 300, 1000, 990}, WORK, 96, {620, 249, 780, 289}},
        {"area on the work area's bottom", {400, 600, 1000, 1040}, WORK, 96, {620, 549, 780, 589}},
        {"area on the work area's bottom", {400, 600, 1000, 1040}, WORK, 144, {580, 525, 820, 585}},
        {"above, starting on the work area's top", {400, 51, 1000, 1040}, WORK, 96, {620, 0, 780, 40}},
        {"one pixel higher goes inside", {400, 50, 1000, 1040}, WORK, 96, {620, 8, 780, 48}},
        {"whole monitor: inside the top, over the picture", {0, 0, 1920, 1080}, WORK, 96, {880, 8, 1040, 48}},
        {"whole monitor: inside the top, over the picture", {0, 0, 1920, 1080}, WORK, 144, {840, 12, 1080, 72}},
        {"work area starting lower", {0, 0, 1920, 1080}, {0, 40, 1920, 1080}, 96, {880, 48, 1040, 88}},
        {"far left is clamped", {0, 300, 100, 400}, WORK, 96, {0, 411, 160, 451}},
        {"far left is clamped", {0, 300, 100, 400}, WORK, 144, {0, 415, 240, 475}},
        {"far right is clamped", {1850, 300, 1920, 400}, WORK, 96, {1760, 411, 1920, 451}},
        {"far right is clamped", {1850, 300, 1920, 400}, WORK, 144, {1680, 415, 1920, 475}},
        // The centre -750.5 truncates toward zero, as on the primary monitor.
        {"monitor left of the primary", {-1001, 100, -500, 200}, {-1920, 0, 0, 1040}, 96, {-830, 211, -670, 251}},
        {"monitor left of the primary", {-1001, 100, -500, 200}, {-1920, 0, 0, 1040}, 144, {-870, 215, -630, 275}},
        {"monitor above, clamped right", {-100, -900, -2, -800}, {-1920, -1080, 0, 0}, 96, {-160, -789, 0, -749}},
        // Narrower than the bar: the right edge wins.
        {"work area narrower than the bar", {10, 10, 90, 90}, {0, 0, 100, 1040}, 96, {-60, 101, 100, 141}},
        {"no DPI counts as 96", {400, 300, 1000, 700}, WORK, 0, {620, 711, 780, 751}},
    };
    for (const Case& c : cases) {
        RecordBarLayout layout = {};
        // A failed call leaves nothing worth comparing, so the assertion ends the test here.
        ASSERT_EQ(record_bar_layout(&layout, &c.area, &c.work, c.dpi), 1);
        EXPECT_TRUE(same(layout.bar, c.bar)) << c.name << " at " << c.dpi << " DPI: " << text_of(layout.bar);
    }
}

// Lengths scale by DPI / 96 with halves rounded up: at 120 DPI the corner is 10 x 1.25 = 12.5, so
// 13, and the time starts at 30 x 1.25 = 37.5, so 38. The dot's sides of 11, 14 and 16 equal the
// scaled 10, 13 and 15 plus one pixel.
TEST(RecordBarLayout, SizesAtEachDpi)
{
    struct Case {
        int dpi;
        long width, height;
        RECT stop;
        int corner;
        RECT dot, time;
    } cases[] = {
        {96, 160, 40, {98, 6, 152, 34}, 10, {12, 15, 23, 26}, {30, 0, 160, 40}},
        {144, 240, 60, {147, 9, 228, 51}, 15, {18, 22, 34, 38}, {45, 0, 240, 60}},
        {120, 200, 50, {122, 8, 190, 42}, 13, {15, 18, 29, 32}, {38, 0, 200, 50}},
    };
    // Leaves room below at the DPIs tried, and its position must not show in the stop rectangle,
    // which counts from the bar's own corner.
    const RECT area = {400, 300, 1000, 700};
    for (const Case& c : cases) {
        RecordBarLayout layout = {};
        record_bar_layout(&layout, &area, &WORK, c.dpi);
        EXPECT_EQ(layout.bar.right - layout.bar.left, c.width) << c.dpi;
        EXPECT_EQ(layout.bar.bottom - layout.bar.top, c.height) << c.dpi;
        EXPECT_TRUE(same(layout.stop, c.stop)) << c.dpi << ": " << text_of(layout.stop);
        EXPECT_EQ(layout.corner, c.corner) << c.dpi;
        // The paint function gets the bar's size from the origin and the DPI, not the layout, so
        // both functions must scale by the same rule to fit together.
        RECT client = {0, 0, c.width, c.height}, dot, time;
        record_bar_paint_rects(&client, c.dpi, &dot, &time);
        EXPECT_TRUE(same(dot, c.dot)) << c.dpi << ": " << text_of(dot);
        EXPECT_TRUE(same(time, c.time)) << c.dpi << ": " << text_of(time);
    }
}

// The ring lies entirely outside the recorded area; its width does not follow the DPI.
TEST(RecordBarLayout, FrameIsAThreePixelRingOutsideTheArea)
{
    struct Case {
        // The hole is the recorded area seen from the frame's corner: an area 600 wide starts at 3
        // and ends at 603. The second case checks that negative screen coordinates do not leak
        // into it.
        RECT area, frame, hole;
    } cases[] = {
        {{400, 300, 1000, 700}, {397, 297, 1003, 703}, {3, 3, 603, 403}},
        {{-1920, -8, 0, 1072}, {-1923, -11, 3, 1075}, {3, 3, 1923, 1083}},
    };
    for (const Case& c : cases) {
        RECT frame, hole;
        record_frame_rects(&c.area, &frame, &hole);
        EXPECT_TRUE(same(frame, c.frame)) << text_of(frame);
        EXPECT_TRUE(same(hole, c.hole)) << text_of(hole);
    }
}

TEST(RecordBarLayout, NothingForMissingRectangles)
{
    // Both start zeroed, so the comparison at the end shows that a refused call writes nothing to
    // the layout.
    RecordBarLayout layout = {}, untouched = {};
    RECT area = {0, 0, 10, 10};
    EXPECT_EQ(record_bar_layout(&layout, nullptr, &WORK, 96), 0);
    EXPECT_EQ(record_bar_layout(&layout, &area, nullptr, 96), 0);
    EXPECT_EQ(record_bar_layout(nullptr, &area, &WORK, 96), 0);
    EXPECT_EQ(memcmp(&layout, &untouched, sizeof layout), 0);
}

TEST(RecordBarLayout, ElapsedTimeText)
{
    struct Case {
        // Milliseconds are cut to whole seconds, not rounded, so 999 still reads 0:00. The largest
        // 32-bit value is 4294967 seconds, or 71582 minutes and 47 seconds; its eight characters
        // and the terminator must fit in RECORD_BAR_TIME_CAP.
        uint32_t ms;
        const wchar_t* text;
    } cases[] = {
        {0, L"0:00"},
        {999, L"0:00"},
        {1000, L"0:01"},
        {59999, L"0:59"},
        {60000, L"1:00"},
        {3599999, L"59:59"},
        {3725000, L"62:05"},  // minutes go on past the hour
        {4294967295u, L"71582:47"},
    };
    for (const Case& c : cases) {
        wchar_t text[RECORD_BAR_TIME_CAP];
        EXPECT_EQ(record_bar_time_text(c.ms, text, RECORD_BAR_TIME_CAP), 1);
        EXPECT_EQ(wcscmp(text, c.text), 0) << c.ms;
    }
    // Room for three characters and the terminator: the call reports failure with 0 but still
    // leaves a terminated string.
    wchar_t small[4];
    EXPECT_EQ(record_bar_time_text(3725000, small, 4), 0);
    EXPECT_EQ(wcscmp(small, L"62:"), 0) << "cut, terminated";
}

} // namespace
