#include <gtest/gtest.h>

#include "record/video_plan.h"

namespace {

TEST(VideoPlan, CentreOfTheAreaPicksTheDisplay)
{
    struct Case {
        RECT area;
        long x, y;
    } cases[] = {
        {{0, 0, 1920, 1080}, 960, 540},
        {{-1920, 0, 0, 1080}, -960, 540},
        {{-3, -3, 0, 0}, -1, -1},  // -1.5 truncates toward zero, not down
        {{-1919, 100, 2, 301}, -958, 200},
        {{2147483000, 0, 2147483600, 2}, 2147483300, 1},  // no overflow in the sum
    };
    for (const Case& c : cases) {
        POINT p = video_area_centre(&c.area);
        EXPECT_EQ(p.x, c.x) << c.area.left << "," << c.area.right;
        EXPECT_EQ(p.y, c.y) << c.area.top << "," << c.area.bottom;
    }

    const RECT second = {-1920, -200, 0, 880};
    struct Point {
        POINT p;
        int inside;
    } points[] = {
        {{-1920, -200}, 1}, {{-1, 879}, 1}, {{0, 0}, 0}, {{-1, 880}, 0}, {{-1921, 0}, 0}, {{-960, -201}, 0},
    };
    for (const Point& c : points) EXPECT_EQ(video_rect_contains(&second, c.p), c.inside) << c.p.x << "," << c.p.y;
}

TEST(VideoPlan, DisplayColourAndSettingsDecideTheCaptureFormat)
{
    struct Case {
        const char* what;
        int enabled;
        float white;
        int force_sdr, record_hdr;
        VideoPlanColour plan;
    } cases[] = {
        {"SDR display", 0, 80.0f, 0, 1, {0, 0, 80.0f}},
        {"SDR display reporting a white", 0, 200.0f, 0, 1, {0, 0, 80.0f}},
        {"HDR display", 1, 240.0f, 0, 1, {1, 1, 240.0f}},
        {"HDR display, forced SDR: 8-bit, white 80", 1, 240.0f, 1, 1, {0, 0, 80.0f}},
        {"HDR display, 8-bit files: float capture, tone-mapped", 1, 240.0f, 0, 0, {1, 0, 240.0f}},
        {"SDR display, 8-bit files", 0, 80.0f, 0, 0, {0, 0, 80.0f}},
    };
    for (const Case& c : cases) {
        VideoPlanColour plan = video_plan_colour(c.enabled, c.white, c.force_sdr, c.record_hdr);
        EXPECT_EQ(plan.float_capture, c.plan.float_capture) << c.what;
        EXPECT_EQ(plan.hdr_display, c.plan.hdr_display) << c.what;
        EXPECT_FLOAT_EQ(plan.sdr_white, c.plan.sdr_white) << c.what;
    }
}

TEST(VideoPlan, CopyBoxOnTheOutputsDesktopImage)
{
    struct Case {
        const char* what;
        RECT clip;
        long output_left, output_top;
        uint32_t width, height, desktop_w, desktop_h;
        int ok;
        VideoCopyBox box;
    } cases[] = {
        {"primary display", {100, 50, 741, 531}, 0, 0, 640, 480, 1920, 1080, 1, {100, 50, 740, 530}},
        {"display left of and above the primary", {-1800, -900, -1000, -300}, -1920, -1080, 800, 600, 1920, 1080, 1,
         {120, 180, 920, 780}},
        {"whole display", {-1920, 0, 0, 1080}, -1920, 0, 1920, 1080, 1920, 1080, 1, {0, 0, 1920, 1080}},
        {"display shrank after a mode change", {0, 0, 1920, 1080}, 0, 0, 1920, 1080, 1280, 720, 0, {}},
        {"clip left of its output", {-10, 0, 100, 100}, 0, 0, 100, 100, 1920, 1080, 0, {}},
        {"empty frame", {0, 0, 0, 0}, 0, 0, 0, 0, 1920, 1080, 0, {}},
    };
    for (const Case& c : cases) {
        VideoCopyBox box = {7, 7, 7, 7};
        ASSERT_EQ(video_copy_box(&box, &c.clip, c.output_left, c.output_top, c.width, c.height, c.desktop_w,
                                 c.desktop_h),
                  c.ok)
            << c.what;
        if (!c.ok) continue;
        EXPECT_EQ(box.left, c.box.left) << c.what;
        EXPECT_EQ(box.top, c.box.top) << c.what;
        EXPECT_EQ(box.right, c.box.right) << c.what;
        EXPECT_EQ(box.bottom, c.box.bottom) << c.what;
    }
}

}  // namespace
