// Where the mark-up bar goes beside the chosen area: under it, above it when there is no room,
// inside its bottom edge when the area fills the monitor; always on the area's monitor, its
// buttons smaller on a monitor narrower than the bar; and which button a point is on.
#include <gtest/gtest.h>

#include "overlay/markup_bar_layout.h"

namespace {

// RECT is a plain Windows struct without an equality operator, hence the comparison side by side.
bool same(const RECT& a, const RECT& b)
{
    return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}

TEST(MarkupBarLayout, SitsBesideTheAreaOnItsMonitor)
{
    struct Case {
        const char* what;
        int dpi;
        // Both are in desktop coordinates, which are negative on a monitor left of the primary.
        // There the bar centred on the area would start at -1100 - 363 = -1463, so it is moved to
        // the monitor's edge at -1280.
        RECT area, monitor;
        // The bar and the buttons at its two ends, MB_ARROW and MB_CANCEL. At 96 dpi the bar is
        // 726 by 46, its buttons 36 wide and 5 in from the edge, and it keeps 8 from the area. The
        // first case gives 600 - 363 = 237 for the left side and 600 + 8 = 608 for the top.
        RECT bar, first, cancel;
    } cases[] = {
        {"under the area", 96, {400, 300, 800, 600}, {0, 0, 1920, 1080}, {237, 608, 963, 654}, {242, 613, 278, 649},
         {922, 613, 958, 649}},
        {"no room under: above", 96, {400, 700, 800, 1060}, {0, 0, 1920, 1080}, {237, 646, 963, 692},
         {242, 651, 278, 687}, {922, 651, 958, 687}},
        {"the area fills the monitor: inside its bottom edge", 96, {0, 0, 1920, 1080}, {0, 0, 1920, 1080},
         {597, 1026, 1323, 1072}, {602, 1031, 638, 1067}, {1282, 1031, 1318, 1067}},
        {"near the left edge: moved onto the monitor", 96, {0, 100, 100, 200}, {0, 0, 1920, 1080},
         {0, 208, 726, 254}, {5, 213, 41, 249}, {685, 213, 721, 249}},
        {"near the right edge", 96, {1850, 100, 1920, 200}, {0, 0, 1920, 1080}, {1194, 208, 1920, 254},
         {1199, 213, 1235, 249}, {1879, 213, 1915, 249}},
        {"a monitor left of the primary", 96, {-1200, 900, -1000, 1000}, {-1280, 0, 0, 1024},
         {-1280, 846, -554, 892}, {-1275, 851, -1239, 887}, {-595, 851, -559, 887}},
        {"150 %", 144, {400, 300, 800, 600}, {0, 0, 1920, 1080}, {55, 612, 1145, 682}, {63, 620, 117, 674},
         {1083, 620, 1137, 674}},
        {"a narrow monitor: smaller buttons", 96, {100, 100, 300, 300}, {0, 0, 600, 800}, {0, 308, 593, 347},
         {5, 313, 34, 342}, {559, 313, 588, 342}},
        {"narrower than the smallest bar: its left edge stays on", 96, {100, 100, 300, 300}, {0, 0, 400, 800},
         {0, 308, 498, 342}, {5, 313, 29, 337}, {469, 313, 493, 337}},
    };
    for (const Case& c : cases) {
        MarkupBarLayout t = {};
        // On the narrow monitors only the buttons shrink, to 29 and then 24, while the margin of 5
        // and the gap of 8 stay. With 24 the bar is still 498 wide, so on a monitor of 400 it
        // starts at 0 and runs past the right edge.
        markup_bar_layout(&t, &c.area, &c.monitor, c.dpi);
        EXPECT_TRUE(same(t.barRect, c.bar)) << c.what << ": " << t.barRect.left << "," << t.barRect.top << ","
                                            << t.barRect.right << "," << t.barRect.bottom;
        EXPECT_TRUE(same(t.buttons[MB_ARROW], c.first)) << c.what;
        EXPECT_TRUE(same(t.buttons[MB_CANCEL], c.cancel)) << c.what << ": " << t.buttons[MB_CANCEL].left;
    }
}

TEST(MarkupBarLayout, HitTestsOwnTheirLeftAndTopEdges)
{
    MarkupBarLayout t = {};
    RECT area = {400, 300, 800, 600}, monitor = {0, 0, 1920, 1080};
    // The same input as the first case above, so the bar spans 237 to 963 across and 608 to 654
    // down.
    markup_bar_layout(&t, &area, &monitor, 96);
    struct Case {
        POINT p;
        // A point can be in the bar and on no button, as at x = 458, where a gap of 8 parts
        // MB_PIXELATE from the first colour. Right and bottom edges belong to what follows: 277 is
        // still MB_ARROW, 278 is already MB_RECT, and 963 is outside the bar.
        int button, inside;
    } cases[] = {
        {{242, 613}, MB_ARROW, 1},        {{277, 648}, MB_ARROW, 1},      {{278, 613}, MB_RECT, 1},
        {{457, 620}, MB_PIXELATE, 1},     {{458, 620}, -1, 1},            {{466, 620}, MB_COLOUR_FIRST, 1},
        {{922, 620}, MB_CANCEL, 1},       {{958, 620}, -1, 1},            {{241, 620}, -1, 1},
        {{963, 620}, -1, 0},              {{500, 607}, -1, 0},            {{500, 654}, -1, 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(markup_bar_hit_test(&t, c.p), c.button) << c.p.x << "," << c.p.y;
        EXPECT_EQ(markup_bar_contains(&t, c.p), c.inside) << c.p.x << "," << c.p.y;
    }
    // The point is one that hits MB_ARROW in a real layout, so the -1 comes from the null layout
    // alone.
    EXPECT_EQ(markup_bar_hit_test(nullptr, {242, 613}), -1);
}

} // namespace
