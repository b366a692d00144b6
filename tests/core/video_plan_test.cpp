/*
 * Checks the arithmetic that plans a screen recording: which display an area belongs to, the
 * capture format, the box to copy from the duplicated desktop surface, and the packing of captured
 * rows into an upright frame. Areas are given on the desktop as the user sees it, while a rotated
 * display keeps its surface turned, so much of the work is mapping between the two. The mapping is
 * first checked on single points, then on copy boxes, and finally on whole frames of pixels. All
 * of it runs on plain memory, without a graphics device.
 */
#include <gtest/gtest.h>

#include <string.h>

#include <string>
#include <vector>

#include "record/video_plan.h"

namespace {

// Sides are compared one by one so a failure names the wrong edge. Right and bottom lie one past
// the last copied pixel.
void expect_box(const VideoCopyBox& box, const VideoCopyBox& want, const char* what)
{
    EXPECT_EQ(box.left, want.left) << what;
    EXPECT_EQ(box.top, want.top) << what;
    EXPECT_EQ(box.right, want.right) << what;
    EXPECT_EQ(box.bottom, want.bottom) << what;
}

TEST(VideoPlan, CentreOfTheAreaPicksTheDisplay)
{
    // The centre is half the sum of the two edges, cut toward zero: -1919 and 2 give -1917, and
    // half of that becomes -958. Adding half the width to the left edge would give -959 instead.
    // The sum in the last row does not fit in 32 bits, so it has to be formed in a wider type.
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

    // A display left of and above the origin has negative corners. Its right edge of 0 is already
    // outside, so a point on the border between two displays belongs to just one of them.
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
    // The reported white level counts only when the display is in HDR and SDR is not forced;
    // otherwise the plan uses 80, even if the display reports 200. Forcing SDR wins over the wish
    // to record HDR. Turning HDR files off alone keeps the float capture and the white of 240,
    // which tone mapping still needs.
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
    // The box is the clip moved by the output's corner: a clip at -1800, -900 on an output at
    // -1920, -1080 starts at 120, 180. The far edges come from the frame size and not from the
    // clip, so the 641 by 481 clip in the first row still gives a box of 640 by 480. A box that
    // would leave the desktop image is refused, not trimmed.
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
        // The odd starting values make a side that was never written stand out. After a refusal
        // the box is not looked at.
        VideoCopyBox box = {7, 7, 7, 7};
        ASSERT_EQ(video_copy_box(&box, &c.clip, c.output_left, c.output_top, c.width, c.height, c.desktop_w,
                                 c.desktop_h, VIDEO_TURN_NONE),
                  c.ok)
            << c.what;
        if (c.ok) expect_box(box, c.box, c.what);
    }
}

TEST(VideoPlan, TurnOfTheDisplaysRotation)
{
    // DXGI_MODE_ROTATION: UNSPECIFIED 0, IDENTITY 1, ROTATE90 2, ROTATE180 3, ROTATE270 4.
    const uint32_t quarters[] = {VIDEO_TURN_NONE, VIDEO_TURN_NONE, VIDEO_TURN_90, VIDEO_TURN_180, VIDEO_TURN_270,
                                 VIDEO_TURN_NONE};
    // The loop goes one past the last known mode, and that unknown value must count as upright.
    for (uint32_t mode = 0; mode < 6; mode++) EXPECT_EQ(video_turn_from_rotation(mode), quarters[mode]) << mode;
}

// A 768 × 1024 portrait desktop lies in a 1024 × 768 surface (and upside down in one of its own
// size): where the user's corners and one marked pixel are in the surface.
TEST(VideoPlan, TurnedDesktopInItsSurface)
{
    struct Case {
        const char* what;
        uint32_t quarters, desktop_w, desktop_h;
        long x, y;     // on the desktop as the user sees it
        long sx, sy;   // in the duplicated surface
    } cases[] = {
        {"upright: where it is", VIDEO_TURN_NONE, 1024, 768, 100, 200, 100, 200},
        {"portrait: top-left at the surface's bottom-left", VIDEO_TURN_90, 768, 1024, 0, 0, 0, 767},
        {"portrait: top-right at the top-left", VIDEO_TURN_90, 768, 1024, 767, 0, 0, 0},
        {"portrait: bottom-left at the bottom-right", VIDEO_TURN_90, 768, 1024, 0, 1023, 1023, 767},
        {"portrait: bottom-right at the top-right", VIDEO_TURN_90, 768, 1024, 767, 1023, 1023, 0},
        {"portrait: the mark", VIDEO_TURN_90, 768, 1024, 100, 200, 200, 667},
        {"upside down: top-left at the bottom-right", VIDEO_TURN_180, 1024, 768, 0, 0, 1023, 767},
        {"upside down: the mark", VIDEO_TURN_180, 1024, 768, 100, 200, 923, 567},
        {"portrait flipped: top-left at the surface's top-right", VIDEO_TURN_270, 768, 1024, 0, 0, 1023, 0},
        {"portrait flipped: top-right at the bottom-right", VIDEO_TURN_270, 768, 1024, 767, 0, 1023, 767},
        {"portrait flipped: bottom-left at the top-left", VIDEO_TURN_270, 768, 1024, 0, 1023, 0, 0},
        {"portrait flipped: the mark", VIDEO_TURN_270, 768, 1024, 100, 200, 823, 100},
    };
    for (const Case& c : cases) {
        VideoTurn t = video_turn(c.quarters, c.desktop_w, c.desktop_h);
        // A turn is an origin plus the surface step for one pixel right and one pixel down on the
        // desktop. For the portrait mark at 100, 200 the origin is 0, 767; going right moves up
        // the surface and going down moves right, which gives x = 200 and y = 767 - 100 = 667.
        EXPECT_EQ(t.origin_x + c.x * t.right_x + c.y * t.down_x, c.sx) << c.what;
        EXPECT_EQ(t.origin_y + c.x * t.right_y + c.y * t.down_y, c.sy) << c.what;
        uint32_t w = 0, h = 0;
        video_turned_size(c.quarters, c.desktop_w, c.desktop_h, &w, &h);
        // An odd number of quarter turns swaps width and height; none or two keep them.
        EXPECT_EQ(w, c.quarters & 1 ? c.desktop_h : c.desktop_w) << c.what;
        EXPECT_EQ(h, c.quarters & 1 ? c.desktop_w : c.desktop_h) << c.what;
    }
}

// The recorded area is chosen on the desktop as the user sees it; the box is where the surface
// holds it.
TEST(VideoPlan, CopyBoxOnATurnedDisplay)
{
    // In the portrait row the desktop's y range of 200 to 600 becomes the box's x range, and its x
    // range of 100 to 300 is counted back from 768, giving 468 to 668. Limits are checked against
    // the desktop as it is seen, 768 by 1024 here, which is why an x of 800 is refused although
    // the surface is 1024 wide.
    struct Case {
        const char* what;
        uint32_t quarters;
        RECT clip;
        long output_left, output_top;
        uint32_t surface_w, surface_h;
        int ok;
        VideoCopyBox box;
    } cases[] = {
        {"portrait", VIDEO_TURN_90, {100, 200, 300, 600}, 0, 0, 1024, 768, 1, {200, 468, 600, 668}},
        {"portrait flipped", VIDEO_TURN_270, {100, 200, 300, 600}, 0, 0, 1024, 768, 1, {424, 100, 824, 300}},
        {"upside down", VIDEO_TURN_180, {100, 200, 300, 600}, 0, 0, 1024, 768, 1, {724, 168, 924, 568}},
        {"whole portrait desktop left of the primary", VIDEO_TURN_90, {-768, 0, 0, 1024}, -768, 0, 1024, 768, 1,
         {0, 0, 1024, 768}},
        {"portrait: past the desktop's right edge though inside the surface's width", VIDEO_TURN_90,
         {600, 0, 800, 100}, 0, 0, 1024, 768, 0, {}},
        {"portrait flipped: past the desktop's right edge", VIDEO_TURN_270, {600, 0, 800, 100}, 0, 0, 1024, 768, 0, {}},
        {"portrait: within the desktop's height, below the surface's", VIDEO_TURN_90, {0, 800, 100, 1000}, 0, 0, 1024,
         768, 1, {800, 668, 1000, 768}},
        {"the display turned upright under a portrait-sized area", VIDEO_TURN_NONE, {0, 0, 768, 1024}, 0, 0, 1024, 768,
         0, {}},
    };
    for (const Case& c : cases) {
        VideoCopyBox box = {7, 7, 7, 7};
        // Both sizes are measured on the upright desktop. For the two portrait turns the resulting
        // box is as wide as the area is high.
        uint32_t width = (uint32_t)(c.clip.right - c.clip.left), height = (uint32_t)(c.clip.bottom - c.clip.top);
        ASSERT_EQ(video_copy_box(&box, &c.clip, c.output_left, c.output_top, width, height, c.surface_w, c.surface_h,
                                 c.quarters),
                  c.ok)
            << c.what;
        if (c.ok) expect_box(box, c.box, c.what);
    }
}

// A capture texture of `rows` rows of labelled pixels (one letter a pixel, its four bytes the
// same), at a pitch wider than a row.
std::vector<uint8_t> capture_of(const std::vector<const char*>& rows, size_t pitch)
{
    // The filler stays in the padding after each row, so packing that ignores the pitch picks up
    // bytes that match no letter.
    std::vector<uint8_t> capture(pitch * rows.size(), 0xEE);
    for (size_t y = 0; y < rows.size(); y++)
        for (size_t x = 0; rows[y][x]; x++) memset(&capture[y * pitch + x * 4], rows[y][x], 4);
    return capture;
}

// One byte per pixel is enough to read the label back, because all four bytes of a pixel were set
// alike.
std::string labels_of(const std::vector<uint8_t>& packed)
{
    std::string labels;
    for (size_t i = 0; i < packed.size(); i += 4) labels += (char)packed[i];
    return labels;
}

// The frame the user sees is "abc" over "def"; each turned surface holds it as the display's
// rotation does, and packing gives the user's frame back.
TEST(VideoPlan, PackingTurnsTheFrameUpright)
{
    // The captures for the two portrait turns are 2 pixels wide and 3 high, while the packed frame
    // is always 3 by 2. In the portrait capture the user's top-left pixel, a, sits at the
    // bottom-left.
    struct Case {
        const char* what;
        uint32_t quarters;
        std::vector<const char*> capture;
    } cases[] = {
        {"upright", VIDEO_TURN_NONE, {"abc", "def"}},
        {"portrait", VIDEO_TURN_90, {"cf", "be", "ad"}},
        {"upside down", VIDEO_TURN_180, {"fed", "cba"}},
        {"portrait flipped", VIDEO_TURN_270, {"da", "eb", "fc"}},
    };
    for (const Case& c : cases) {
        std::vector<uint8_t> capture = capture_of(c.capture, 64);
        // The frame takes 24 bytes, and the 8 after it are a guard that must keep its value.
        std::vector<uint8_t> packed(3 * 2 * 4 + 8, 0xCD);
        // The size passed in is that of the upright result, not that of the capture.
        video_pack_turned(packed.data(), capture.data(), 64, 3, 2, c.quarters);
        EXPECT_EQ(labels_of(std::vector<uint8_t>(packed.begin(), packed.begin() + 24)), "abcdef") << c.what;
        for (size_t i = 24; i < packed.size(); i++) EXPECT_EQ(packed[i], 0xCD) << c.what << ": wrote past the frame";
    }
}

// Frames of several blocks with ragged edges, at the driver's padded pitch: every pixel lands
// where the turn puts it.
TEST(VideoPlan, PackingLargeFramesPixelByPixel)
{
    // Sides that are not multiples of a block leave partial blocks at the edges, swapping them
    // tests this in both directions, and the single row and single column are the thinnest frames
    // possible.
    const uint32_t sizes[][2] = {{70, 33}, {33, 70}, {64, 64}, {1, 40}, {40, 1}};
    for (const auto& size : sizes) {
        uint32_t width = size[0], height = size[1];
        for (uint32_t q = 0; q < 4; q++) {
            uint32_t cw, ch;
            video_turned_size(q, width, height, &cw, &ch);
            // The 36 spare bytes keep the pitch different from the row length, so mixing up the
            // two shows.
            size_t pitch = (size_t)cw * 4 + 36;
            std::vector<uint8_t> capture(pitch * ch);
            // A plain multiple of 13 would repeat every 256 bytes, or 64 pixels. The slowly
            // growing second term shifts the pattern so that pixels that far apart still differ.
            for (size_t i = 0; i < capture.size(); i++) capture[i] = (uint8_t)(i * 13 + i / 251);
            std::vector<uint8_t> packed((size_t)width * height * 4);
            video_pack_turned(packed.data(), capture.data(), pitch, width, height, q);
            VideoTurn t = video_turn(q, width, height);
            int wrong = 0;
            for (uint32_t y = 0; y < height; y++)
                for (uint32_t x = 0; x < width; x++) {
                    // The expected position comes from the same mapping that the single points
                    // were checked with above, so an error in that mapping shows up here too. The
                    // casts keep the sums signed, since a step can be -1.
                    size_t sx = t.origin_x + (int32_t)x * t.right_x + (int32_t)y * t.down_x;
                    size_t sy = t.origin_y + (int32_t)x * t.right_y + (int32_t)y * t.down_y;
                    // Mismatches are counted and reported once per frame, as a wrong turn could
                    // otherwise print thousands of failures.
                    wrong += memcmp(&packed[((size_t)y * width + x) * 4], &capture[sy * pitch + sx * 4], 4) != 0;
                }
            EXPECT_EQ(wrong, 0) << width << "x" << height << " turned " << q;
        }
    }
}

}  // namespace
