/*
 * Checks how a row of tabs is placed, hit by the mouse, painted and walked with the keyboard,
 * using plain numbers and no window. The layout turns label widths, a client rectangle and a DPI
 * value into tab rectangles, and the hit test then reads that same array, so it has to run after
 * the layout. The painted parts are derived from a single tab rectangle, and key handling needs
 * only indices. At 96 DPI the expected numbers rest on a margin of 12 pixels on each side of a
 * label.
 */
#include <gtest/gtest.h>

#include <string>

#include "settings/tab_strip_layout.h"

namespace {

// Failure messages need this because RECT is a plain struct that googletest would otherwise print
// as raw bytes.
std::string text_of(const RECT& r)
{
    return std::to_string(r.left) + "," + std::to_string(r.top) + "," + std::to_string(r.right) + "," +
           std::to_string(r.bottom);
}

// Label widths as a font might measure "General", "HDR", "Recording", "Hotkeys", "Advanced".
const int32_t WIDTHS[] = {44, 27, 57, 45, 52};
const RECT CLIENT = {0, 0, 489, 27};  // 326 x 18 dialog units at 96 DPI

TEST(TabStripLayout, TabsFollowEachOtherAtTheirLabelWidthPlusBothMargins)
{
    // Each row checks one tab out of the five. The last tab carries the sum of the widths before
    // it: at 96 DPI the tabs are 68, 51, 81, 69 and 76 wide, so it runs from 269 to 345.
    struct Case {
        const char* name;
        int dpi;
        RECT client;
        int index;
        RECT tab;
    } cases[] = {
        {"first tab starts on the left edge", 96, CLIENT, 0, {0, 0, 68, 27}},
        {"second starts where the first ended", 96, CLIENT, 1, {68, 0, 119, 27}},
        {"last", 96, CLIENT, 4, {269, 0, 345, 27}},
        // 12 * 1.5 = 18 pixels each side.
        {"first at 144 DPI", 144, CLIENT, 0, {0, 0, 80, 27}},
        {"last at 144 DPI", 144, CLIENT, 4, {317, 0, 405, 27}},
        // 12 * 1.25 = 15.
        {"last at 120 DPI", 120, CLIENT, 4, {293, 0, 375, 27}},
        {"no DPI counts as 96", 0, CLIENT, 4, {269, 0, 345, 27}},
        {"client area not at the origin", 96, {10, 5, 200, 30}, 1, {78, 5, 129, 30}},
        {"tabs run past a narrow client area", 96, {0, 0, 100, 27}, 4, {269, 0, 345, 27}},
    };
    for (const Case& c : cases) {
        RECT tabs[TAB_STRIP_MAX] = {};
        // A wrong count ends the test here, since the rectangle compared below might never have
        // been filled in.
        ASSERT_EQ(tab_strip_layout(WIDTHS, 5, &c.client, c.dpi, tabs), 5) << c.name;
        const RECT& r = tabs[c.index];
        EXPECT_TRUE(r.left == c.tab.left && r.top == c.tab.top && r.right == c.tab.right && r.bottom == c.tab.bottom)
            << c.name << ": " << text_of(r);
    }
}

TEST(TabStripLayout, CountsOutsideTheRangeLayOutNothing)
{
    // Both arrays hold one element more than the maximum, so the refused count still has real
    // memory behind it and the last slot can reveal a stray write. Margins alone make a tab 24
    // pixels wide, so a tab written there would have a right edge other than 0.
    int32_t widths[TAB_STRIP_MAX + 1] = {};
    RECT tabs[TAB_STRIP_MAX + 1] = {};
    EXPECT_EQ(tab_strip_layout(widths, 0, &CLIENT, 96, tabs), 0);
    EXPECT_EQ(tab_strip_layout(widths, -1, &CLIENT, 96, tabs), 0);
    EXPECT_EQ(tab_strip_layout(widths, TAB_STRIP_MAX + 1, &CLIENT, 96, tabs), 0);
    // The maximum itself is accepted. One more is refused outright instead of being cut down to
    // the maximum.
    EXPECT_EQ(tab_strip_layout(widths, TAB_STRIP_MAX, &CLIENT, 96, tabs), TAB_STRIP_MAX);
    EXPECT_EQ(tabs[TAB_STRIP_MAX].right, 0) << "written past the last tab";
    EXPECT_EQ(tab_strip_layout(nullptr, 2, &CLIENT, 96, tabs), 0);
}

TEST(TabStripLayout, HitTestFindsTheTabUnderThePoint)
{
    // Tabs include their left and top edges but not their right and bottom ones, so neighbours
    // never share a column: 67 belongs to the first tab and 68 to the second.
    struct Case {
        const char* name;
        int dpi;
        POINT p;
        int hit;
    } cases[] = {
        {"left edge of the first tab", 96, {0, 0}, 0},
        {"last column of the first tab", 96, {67, 10}, 0},
        {"first column of the second", 96, {68, 10}, 1},
        {"bottom row", 96, {70, 26}, 1},
        {"below the client area", 96, {70, 27}, -1},
        {"above", 96, {70, -1}, -1},
        {"left of the strip", 96, {-1, 10}, -1},
        {"last column of the last tab", 96, {344, 10}, 4},
        {"right of the last tab, still in the client area", 96, {345, 10}, -1},
        // The same points move into other tabs when the margins grow.
        {"column 68 is still the first tab at 144 DPI", 144, {68, 10}, 0},
        {"first column of the second at 144 DPI", 144, {80, 10}, 1},
        {"last column of the last at 144 DPI", 144, {404, 10}, 4},
        {"right of the last at 144 DPI", 144, {405, 10}, -1},
    };
    for (const Case& c : cases) {
        RECT tabs[TAB_STRIP_MAX] = {};
        tab_strip_layout(WIDTHS, 5, &CLIENT, c.dpi, tabs);
        EXPECT_EQ(tab_strip_hit_test(tabs, 5, c.p), c.hit) << c.name;
    }
    RECT tabs[TAB_STRIP_MAX] = {};
    // No tabs and no array give the same -1 as a miss, so a caller has one value to test for.
    EXPECT_EQ(tab_strip_hit_test(tabs, 0, {0, 0}), -1) << "no tabs";
    EXPECT_EQ(tab_strip_hit_test(nullptr, 5, {0, 0}), -1);
}

TEST(TabStripLayout, PaintedPartsScaleWithTheDpi)
{
    // This is the second tab of the 96 DPI layout. It stays the same in the 144 DPI rows, so only
    // the bar, the insets and the line change.
    const RECT tab = {68, 0, 119, 27};
    struct Case {
        const char* what;
        int dpi;
        // The parts build on each other. At 96 DPI the 3 pixel bar leaves the label 0 to 24, and
        // the focus rectangle lies 3 pixels inside that label area, giving 71, 3, 116, 21.
        RECT got, want;
    } cases[] = {
        {"label above the bar", 96, tab_strip_label_rect(&tab, 96), {68, 0, 119, 24}},
        {"accent bar", 96, tab_strip_accent_rect(&tab, &CLIENT, 96), {76, 24, 111, 27}},
        {"focus rectangle", 96, tab_strip_focus_rect(&tab, 96), {71, 3, 116, 21}},
        {"bottom line", 96, tab_strip_bottom_line(&CLIENT, 96), {0, 26, 489, 27}},
        // 3 * 1.5 = 4.5 rounds away from zero to 5; 8 * 1.5 = 12; 1 * 1.5 = 1.5 rounds to 2.
        {"label above the bar", 144, tab_strip_label_rect(&tab, 144), {68, 0, 119, 22}},
        {"accent bar", 144, tab_strip_accent_rect(&tab, &CLIENT, 144), {80, 22, 107, 27}},
        {"focus rectangle", 144, tab_strip_focus_rect(&tab, 144), {73, 5, 114, 17}},
        {"bottom line", 144, tab_strip_bottom_line(&CLIENT, 144), {0, 25, 489, 27}},
        {"accent bar, no DPI", 0, tab_strip_accent_rect(&tab, &CLIENT, 0), {76, 24, 111, 27}},
    };
    for (const Case& c : cases) {
        const RECT& r = c.got;
        EXPECT_TRUE(r.left == c.want.left && r.top == c.want.top && r.right == c.want.right &&
                    r.bottom == c.want.bottom)
            << c.what << " at " << c.dpi << " DPI: " << text_of(r);
    }
    TabStripMetrics m = tab_strip_metrics(144);
    EXPECT_EQ(m.bar, 5);
    EXPECT_EQ(m.margin, 18);
}

TEST(TabStripLayout, KeysSelectWithWrapAround)
{
    // A result of -1 means the key selects nothing, which differs from selecting the current tab
    // again: Home on tab 0 returns 0. A count of 20 is treated as 8 here, while the layout refuses
    // counts above its maximum.
    struct Case {
        const char* name;
        int key, current, count, want;
    } cases[] = {
        {"Right steps on", TAB_KEY_RIGHT, 1, 5, 2},
        {"Right on the last wraps to the first", TAB_KEY_RIGHT, 4, 5, 0},
        {"Left steps back", TAB_KEY_LEFT, 3, 5, 2},
        {"Left on the first wraps to the last", TAB_KEY_LEFT, 0, 5, 4},
        {"Home", TAB_KEY_HOME, 3, 5, 0},
        {"Home on the first stays there", TAB_KEY_HOME, 0, 5, 0},
        {"End", TAB_KEY_END, 1, 5, 4},
        {"End with eight tabs", TAB_KEY_END, 0, 8, 7},
        {"Right with one tab stays on it", TAB_KEY_RIGHT, 0, 1, 0},
        {"Left with one tab stays on it", TAB_KEY_LEFT, 0, 1, 0},
        {"no tabs: Right does nothing", TAB_KEY_RIGHT, 0, 0, -1},
        {"no tabs: Left does nothing", TAB_KEY_LEFT, 0, 0, -1},
        {"no tabs: Home does nothing", TAB_KEY_HOME, 0, 0, -1},
        {"no tabs: End does nothing", TAB_KEY_END, 0, 0, -1},
        {"another key", 99, 2, 5, -1},
        {"a count above the maximum is the maximum", TAB_KEY_END, 0, 20, 7},
    };
    for (const Case& c : cases) EXPECT_EQ(tab_strip_index_for_key(c.key, c.current, c.count), c.want) << c.name;
}

}  // namespace
