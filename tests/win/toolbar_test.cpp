// The toolbar image painted with GDI, checked at chosen pixels: the panel, the highlights and
// the icons at 96 and 144 DPI.
#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <gtest/gtest.h>

#include <vector>

#include "overlay/overlay.h"

namespace {

// Premultiplied BGRA of the composited colours: the panel (32, 32, 36) at alpha 242 over nothing,
// the highlights and the icon colour opaque.
const uint8_t PANEL[4] = {34, 30, 30, 242};
const uint8_t SELECTED[4] = {156, 99, 14, 255};
const uint8_t HOVER[4] = {72, 66, 64, 255};
const uint8_t CLOSE_HOVER[4] = {28, 43, 196, 255};
const uint8_t ICON[4] = {248, 244, 242, 255};
const uint8_t CLEAR[4] = {0, 0, 0, 0};

// Where a probe looks, relative to a button: its left margin (inside a highlight, left of the
// icon), its centre, or a point on the panel outside every button.
enum Where { MARGIN, CENTRE, ICON_LEFT_EDGE, PANEL_LEFT, BAR_CORNER, CLOSE_GAP };

struct Probe {
    Where where;
    int button;
    const uint8_t* expected;
};

struct Case {
    const char* name;
    int selected, hover;
    std::vector<Probe> probes;
};

POINT probe_point(const ToolbarLayout& t, const Probe& p)
{
    const RECT& bar = t.barRect;
    const RECT& b = t.buttons[p.button];
    int cy = (int)((b.top + b.bottom) / 2 - bar.top);
    int cx = (int)((b.left + b.right) / 2 - bar.left);
    switch (p.where) {
    case MARGIN: return {(int)(b.left - bar.left) + toolbar_scale(5, t.dpi), cy};
    case CENTRE: return {cx, cy};
    case ICON_LEFT_EDGE: return {cx - toolbar_scale(20, t.dpi) / 2, cy};  // on the outline's stroke
    case PANEL_LEFT: return {toolbar_scale(3, t.dpi), (int)(bar.bottom - bar.top) / 2};
    case BAR_CORNER: return {0, 0};
    case CLOSE_GAP: return {(int)(t.buttons[BTN_CLOSE].left - bar.left) - 2, cy};
    }
    return {0, 0};
}

TEST(ToolbarPaint, PanelHighlightsAndIconsAtEachDpi)
{
    const Case cases[] = {
        {"rectangle selected, nothing hovered", MODE_RECTANGLE, -1,
         {{PANEL_LEFT, 0, PANEL},
          {BAR_CORNER, 0, CLEAR},
          {CLOSE_GAP, 0, PANEL},
          {MARGIN, BTN_RECTANGLE, SELECTED},
          {MARGIN, BTN_FREEFORM, PANEL},
          {ICON_LEFT_EDGE, BTN_RECTANGLE, ICON},
          {ICON_LEFT_EDGE, BTN_WINDOW, ICON},
          {CENTRE, BTN_RECORD, ICON},
          {CENTRE, BTN_CLOSE, ICON},
          {CENTRE, BTN_RECTANGLE, SELECTED}}},
        {"close hovered is red", MODE_RECTANGLE, BTN_CLOSE, {{MARGIN, BTN_CLOSE, CLOSE_HOVER}, {MARGIN, BTN_RECTANGLE, SELECTED}}},
        {"another button hovered is grey", MODE_WINDOW, BTN_FREEFORM,
         {{MARGIN, BTN_FREEFORM, HOVER}, {MARGIN, BTN_WINDOW, SELECTED}, {MARGIN, BTN_RECTANGLE, PANEL}}},
        {"hovering the selected button shows only the blue", MODE_FREEFORM, BTN_FREEFORM,
         {{MARGIN, BTN_FREEFORM, SELECTED}}},
        {"recording armed highlights the record button", BTN_RECORD, BTN_RECORD,
         {{MARGIN, BTN_RECORD, SELECTED}, {MARGIN, BTN_RECTANGLE, PANEL}}},
        {"nothing selected", -1, -1, {{MARGIN, BTN_RECTANGLE, PANEL}, {MARGIN, BTN_FULLSCREEN, PANEL}}},
    };
    for (int dpi : {96, 144}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.name) + " at " + std::to_string(dpi) + " DPI");
            ToolbarLayout t = {};
            RECT monitor = {0, 0, 1920, 1080};
            toolbar_layout(&t, &monitor, dpi);
            t.selected = c.selected;
            t.hover = c.hover;
            int w = (int)(t.barRect.right - t.barRect.left), h = (int)(t.barRect.bottom - t.barRect.top);
            size_t stride = (size_t)w * 4 + 16;  // padding the painter must leave alone
            std::vector<uint8_t> image((size_t)h * stride, 0xEE);
            ASSERT_EQ(toolbar_draw(&t, image.data(), stride), 1);
            for (const Probe& p : c.probes) {
                POINT at = probe_point(t, p);
                const uint8_t* px = &image[(size_t)at.y * stride + (size_t)at.x * 4];
                EXPECT_TRUE(memcmp(px, p.expected, 4) == 0)
                    << "at " << at.x << "," << at.y << ": " << (int)px[0] << " " << (int)px[1] << " " << (int)px[2]
                    << " " << (int)px[3] << ", expected " << (int)p.expected[0] << " " << (int)p.expected[1] << " "
                    << (int)p.expected[2] << " " << (int)p.expected[3];
            }
            EXPECT_EQ(image[stride - 1], 0xEE) << "row padding";
            // Anti-aliased: the record disc's rim has partial coverage between panel and icon.
            int rim = 0;
            POINT centre = probe_point(t, {CENTRE, BTN_RECORD, nullptr});
            for (int x = centre.x; x < w; x++) {
                const uint8_t* px = &image[(size_t)centre.y * stride + (size_t)x * 4];
                if (px[0] > PANEL[0] && px[0] < ICON[0] && px[3] > PANEL[3]) rim++;
            }
            EXPECT_GE(rim, 1) << "a soft edge on the record icon";
        }
    }
}

TEST(ToolbarPaint, NothingToPaint)
{
    ToolbarLayout t = {};
    uint8_t byte = 0xEE;
    EXPECT_EQ(toolbar_draw(&t, &byte, 4), 0) << "an empty bar";
    EXPECT_EQ(byte, 0xEE);
    RECT monitor = {0, 0, 1920, 1080};
    toolbar_layout(&t, &monitor, 96);
    EXPECT_EQ(toolbar_draw(&t, nullptr, 4), 0);
    EXPECT_EQ(toolbar_draw(nullptr, &byte, 4), 0);
}

} // namespace
