/*
 * Checks how a picture is cut down to a selection, in 8-bit and in half-float pixels. Patterned
 * pictures let plain crops be compared byte for byte with the block they came from, and tables of
 * rectangles and selections run over both pixel types. The coverage tests hand masks straight to
 * the premultiplying step, and the freeform test then goes through the whole selection path, where
 * outline, crop offset and coverage must agree. Images own their pixels, so each test frees what
 * it allocated or received.
 */
#include <gtest/gtest.h>

#include <math.h>
#include <string.h>

#include "base/heap.h"
#include "capture/half.h"
#include "snip/crop.h"

namespace {

// A picture whose every byte tells where it came from, so a crop can be checked byte for byte.
SnipImage patterned(uint32_t width, uint32_t height, int is_float)
{
    SnipImage image;
    EXPECT_TRUE(snip_image_alloc(&image, width, height, is_float));
    // Since 7 is odd, the values repeat only after 256 bytes: byte 0 is 3, byte 1 is 10, byte 36
    // is 255 and byte 37 wraps to 6. A crop shifted by a pixel or a row therefore does not match.
    for (size_t i = 0; i < (size_t)image.stride * image.height; i++) image.pixels[i] = (uint8_t)(i * 7 + 3);
    return image;
}

// dst must hold exactly the w x h block of src whose top-left pixel is (x0, y0).
void expect_block(const SnipImage& src, const SnipImage& dst, uint32_t x0, uint32_t y0, uint32_t w, uint32_t h)
{
    // The sizes come first because the row comparison reads memory by them. A failed ASSERT leaves
    // this helper only; the calling test goes on.
    ASSERT_EQ(dst.width, w);
    ASSERT_EQ(dst.height, h);
    ASSERT_EQ(dst.is_float, src.is_float);
    ASSERT_EQ(dst.bytes_per_pixel, src.bytes_per_pixel);
    for (uint32_t y = 0; y < h; y++) {
        const uint8_t* from = src.pixels + (size_t)(y0 + y) * src.stride + (size_t)x0 * src.bytes_per_pixel;
        // Compares the full stride of dst, so it expects cropped rows without padding: padding
        // would be held against the source pixels to the right of the block.
        ASSERT_EQ(memcmp(dst.pixels + (size_t)y * dst.stride, from, dst.stride), 0) << "row " << y;
    }
}

// x0, y0, w and h describe the block left after clamping. Rows with ok 0 leave them at 0, and the
// test does not read them.
struct CropCase {
    const char* what;
    RECT rect;
    int ok;
    uint32_t x0, y0, w, h;
};

// The picture is 5 x 4, and right and bottom are exclusive. {3, 2, 50, 40} is cut to right 5 and
// bottom 4, which leaves 2 x 2 pixels at (3, 2). {5, 0, 9, 4} starts where the picture ends, so
// nothing remains and the crop must fail instead of giving an empty image.
const CropCase kCropCases[] = {
    {"inside", {1, 1, 3, 3}, 1, 1, 1, 2, 2},
    {"whole picture", {0, 0, 5, 4}, 1, 0, 0, 5, 4},
    {"past right and bottom is clamped", {3, 2, 50, 40}, 1, 3, 2, 2, 2},
    {"negative left and top are clamped", {-7, -2, 2, 1}, 1, 0, 0, 2, 1},
    {"larger than the picture on every side", {-10, -10, 10, 10}, 1, 0, 0, 5, 4},
    {"single pixel in the last corner", {4, 3, 5, 4}, 1, 4, 3, 1, 1},
    {"width 0", {2, 0, 2, 4}, 0, 0, 0, 0, 0},
    {"height 0", {0, 3, 5, 3}, 0, 0, 0, 0, 0},
    {"inverted", {3, 0, 1, 4}, 0, 0, 0, 0, 0},
    {"fully right of the picture", {5, 0, 9, 4}, 0, 0, 0, 0, 0},
    {"fully below the picture", {0, 4, 5, 9}, 0, 0, 0, 0, 0},
    {"fully left of the picture", {-9, 0, 0, 4}, 0, 0, 0, 0, 0},
    {"fully above the picture", {0, -9, 5, 0}, 0, 0, 0, 0, 0},
};

TEST(Crop, RectanglesAreClampedToThePicture)
{
    for (int is_float : {0, 1}) {
        SnipImage src = patterned(5, 4, is_float);
        // Set to a recognisable value, to see that a crop carries the white level along with the
        // pixels.
        src.sdr_white_nits = 203.0f;
        for (const CropCase& c : kCropCases) {
            SCOPED_TRACE(testing::Message() << c.what << (is_float ? " (float)" : " (8-bit)"));
            SnipImage dst;
            dst.width = 99;  // stale content must not survive a failed crop
            ASSERT_EQ(snip_image_crop(&src, &c.rect, &dst), c.ok);
            if (c.ok) {
                expect_block(src, dst, c.x0, c.y0, c.w, c.h);
                EXPECT_FLOAT_EQ(dst.sdr_white_nits, 203.0f);
            } else {
                EXPECT_EQ(dst.pixels, nullptr);
                EXPECT_EQ(dst.width, 0u);
            }
            // Also runs after a failed crop, where pixels is null.
            snip_image_free(&dst);
        }
        snip_image_free(&src);
    }
}

TEST(Crop, MissingOrEmptyArgumentsFail)
{
    SnipImage src = patterned(2, 2, 0);
    SnipImage empty = {};
    RECT rect = {0, 0, 2, 2};
    OverlayResult result = {};
    // Marked as taken with a usable rectangle, so a 0 below comes from the missing argument and
    // not from a cancelled selection.
    result.taken = 1;
    result.rect = rect;
    SnipImage dst;
    EXPECT_EQ(snip_image_crop(nullptr, &rect, &dst), 0);
    EXPECT_EQ(snip_image_crop(&src, nullptr, &dst), 0);
    EXPECT_EQ(snip_image_crop(&src, &rect, nullptr), 0);
    EXPECT_EQ(snip_image_crop(&empty, &rect, &dst), 0);
    EXPECT_EQ(snip_apply_selection(nullptr, &result, &dst), 0);
    EXPECT_EQ(snip_apply_selection(&src, nullptr, &dst), 0);
    EXPECT_EQ(snip_apply_selection(&src, &result, nullptr), 0);
    // Looked at after all the failures above, so none of them may have left pixels in dst.
    EXPECT_EQ(dst.pixels, nullptr);
    snip_image_free(&src);
}

struct SelectionCase {
    const char* what;
    int32_t taken;
    int32_t mode;
    int32_t points;  // freeform outline points handed with the result
    RECT rect;
    int ok;
};

// An outline needs three points to enclose anything, so a freeform selection with fewer falls back
// to its rectangle. In the other modes the points must be ignored however many there are. The
// successful rectangles all lie inside the 5 x 4 picture, so no clamping is involved.
const SelectionCase kSelectionCases[] = {
    {"rectangle", 1, MODE_RECTANGLE, 0, {1, 0, 4, 2}, 1},
    {"window", 1, MODE_WINDOW, 0, {0, 1, 3, 3}, 1},
    {"full screen", 1, MODE_FULLSCREEN, 0, {0, 0, 5, 4}, 1},
    {"window mode ignores stray points", 1, MODE_WINDOW, 3, {0, 1, 3, 3}, 1},
    {"freeform of two points is its bounding rectangle", 1, MODE_FREEFORM, 2, {1, 1, 4, 3}, 1},
    {"freeform without points", 1, MODE_FREEFORM, 0, {1, 1, 4, 3}, 1},
    {"cancelled", 0, MODE_RECTANGLE, 0, {1, 0, 4, 2}, 0},
    {"empty area", 1, MODE_RECTANGLE, 0, {2, 2, 2, 3}, 0},
};

// Every one of these is a plain crop: the bytes come through untouched, alpha included.
TEST(Crop, SelectionsWithoutAnOutlineArePlainCrops)
{
    for (int is_float : {0, 1}) {
        SnipImage picture = patterned(5, 4, is_float);
        for (const SelectionCase& c : kSelectionCases) {
            SCOPED_TRACE(testing::Message() << c.what << (is_float ? " (float)" : " (8-bit)"));
            OverlayResult result = {};
            result.taken = c.taken;
            result.mode = c.mode;
            result.rect = c.rect;
            if (c.points) {
                // Taken from the heap because overlay_result_free below releases it; a local array
                // would not do here.
                result.poly = (POINT*)heap_alloc_zero(sizeof(POINT) * c.points);
                result.polyCount = c.points;
                // The points lie side by side on the rectangle's last row and enclose no area, so
                // an outline applied by mistake would show as changed bytes.
                for (int32_t i = 0; i < c.points; i++) result.poly[i] = POINT{c.rect.left + i, c.rect.bottom - 1};
            }
            SnipImage dst;
            ASSERT_EQ(snip_apply_selection(&picture, &result, &dst), c.ok);
            if (c.ok) {
                expect_block(picture, dst, (uint32_t)c.rect.left, (uint32_t)c.rect.top,
                             (uint32_t)(c.rect.right - c.rect.left), (uint32_t)(c.rect.bottom - c.rect.top));
            } else {
                EXPECT_EQ(dst.pixels, nullptr);
            }
            snip_image_free(&dst);
            overlay_result_free(&result);
        }
        snip_image_free(&picture);
    }
}

// Each colour becomes in × m / 255, rounded down, and the alpha becomes m itself, whatever the
// captured alpha was.
struct Coverage8Case {
    const char* what;
    uint8_t in[4];  // B, G, R, A
    uint8_t m;
    uint8_t out[4];
};

// In the edge pixel, 200 × 128 / 255 is 100.4 and gives 100. At coverage 1, 254 / 255 falls to 0
// while 255 / 255 gives exactly 1, which tells rounding down from rounding to nearest.
const Coverage8Case kCoverage8Cases[] = {
    {"edge pixel", {200, 100, 50, 255}, 128, {100, 50, 25, 128}},
    {"outside", {200, 100, 50, 255}, 0, {0, 0, 0, 0}},
    {"inside keeps colours", {200, 100, 50, 255}, 255, {200, 100, 50, 255}},
    {"captured alpha is replaced, not multiplied", {200, 100, 50, 17}, 255, {200, 100, 50, 255}},
    {"captured alpha 0 does not hide an inside pixel", {9, 8, 7, 0}, 200, {7, 6, 5, 200}},
    {"floor, not rounding", {254, 200, 128, 255}, 1, {0, 0, 0, 1}},
    {"exact at full value", {255, 0, 255, 255}, 1, {1, 0, 1, 1}},
    {"white at full coverage", {255, 255, 255, 0}, 254, {254, 254, 254, 254}},
};

TEST(CropCoverage, EightBitPixelsArePremultiplied)
{
    // All cases side by side in one row, with a padded mask stride: each pixel must take its own byte.
    const size_t n = sizeof kCoverage8Cases / sizeof kCoverage8Cases[0];
    SnipImage image;
    ASSERT_TRUE(snip_image_alloc_8bit(&image, (uint32_t)n, 2));
    uint8_t mask[2][16];
    // The eight cases use half of each 16-byte mask row, and the rest keeps 0xEE. Code that took
    // the image's width for the mask's stride would read this filler for the second row, which is
    // why the picture has two.
    memset(mask, 0xEE, sizeof mask);
    for (size_t i = 0; i < n; i++) {
        for (uint32_t y = 0; y < 2; y++) memcpy(image.pixels + y * image.stride + i * 4, kCoverage8Cases[i].in, 4);
        mask[0][i] = kCoverage8Cases[i].m;
        mask[1][i] = kCoverage8Cases[i].m;
    }
    snip_apply_coverage(&image, &mask[0][0], sizeof mask[0]);
    for (size_t i = 0; i < n; i++) {
        const Coverage8Case& c = kCoverage8Cases[i];
        for (uint32_t y = 0; y < 2; y++) {
            const uint8_t* px = image.pixels + y * image.stride + i * 4;
            EXPECT_EQ(memcmp(px, c.out, 4), 0) << c.what << " row " << y << ": got " << (int)px[0] << ","
                                                << (int)px[1] << "," << (int)px[2] << "," << (int)px[3];
        }
    }
    snip_image_free(&image);
}

struct CoverageFloatCase {
    const char* what;
    float rgb[3];
    uint8_t m;
};

TEST(CropCoverage, FloatPixelsKeepTheirRange)
{
    const CoverageFloatCase cases[] = {
        {"HDR inside", {4.0f, 12.5f, 1.5f}, 255},
        {"HDR edge", {4.0f, 12.5f, 1.5f}, 128},
        {"wide-gamut negative inside", {-0.25f, 0.5f, 1.0f}, 255},
        {"wide-gamut negative edge", {-0.25f, 0.5f, 1.0f}, 64},
        {"HDR outside", {4.0f, 12.5f, 1.5f}, 0},
        {"wide-gamut negative outside", {-0.25f, 0.5f, 1.0f}, 0},
    };
    for (const CoverageFloatCase& c : cases) {
        SCOPED_TRACE(c.what);
        SnipImage image;
        ASSERT_TRUE(snip_image_alloc(&image, 1, 1, 1));
        uint16_t* px = (uint16_t*)image.pixels;
        uint16_t before[4];
        for (int ch = 0; ch < 3; ch++) px[ch] = float_to_half(c.rgb[ch]);
        px[3] = float_to_half(0.25f);  // a captured alpha that must be replaced
        // Saved after the conversion to half, so the expected values start from what the image
        // really holds and not from the float literals.
        memcpy(before, px, sizeof before);
        snip_apply_coverage(&image, &c.m, 1);
        // The factor for coverage 128 is about 0.502, so 4.0 becomes about 2.008: colours above 1
        // are scaled, not clamped.
        float k = c.m / 255.0f;
        if (c.m == 0) {
            // Compares raw bits, because a negative colour multiplied by 0 gives -0, which equals
            // 0 as a float but has its sign bit set.
            for (int ch = 0; ch < 4; ch++) EXPECT_EQ(px[ch], 0) << "channel " << ch << " must be +0";
        } else if (c.m == 255) {
            // Six bytes are the three colour channels; alpha is left out as it must change from
            // 0.25 to 1.
            EXPECT_EQ(memcmp(px, before, 6), 0) << "colours pass through bit for bit";
            EXPECT_EQ(half_to_float(px[3]), 1.0f);
        } else {
            for (int ch = 0; ch < 3; ch++) {
                float want = half_to_float(before[ch]) * k;
                float got = half_to_float(px[ch]);
                // Conversion to half truncates: never larger in magnitude, off by under one half step.
                EXPECT_LE(fabsf(got), fabsf(want)) << "channel " << ch;
                // A half has 10 fraction bits, so its step is at most 1/1024 of a normal value;
                // 1/512 leaves room for that and for the float product.
                EXPECT_NEAR(got, want, fabsf(want) / 512.0f) << "channel " << ch;
            }
            EXPECT_NEAR(half_to_float(px[3]), k, k / 512.0f);
        }
        snip_image_free(&image);
    }
}

TEST(CropCoverage, EmptyPictureOrMaskIsLeftAlone)
{
    SnipImage empty = {};
    uint8_t m = 0;
    // These two calls have no result to compare: the test is that they return without touching the
    // missing pixels.
    snip_apply_coverage(&empty, &m, 1);
    snip_apply_coverage(nullptr, &m, 1);
    SnipImage image = patterned(1, 1, 0);
    uint8_t before[4];
    memcpy(before, image.pixels, 4);
    // A missing mask must not act like coverage 0, which would clear the pixel.
    snip_apply_coverage(&image, nullptr, 1);
    EXPECT_EQ(memcmp(image.pixels, before, 4), 0);
    snip_image_free(&image);
}

TEST(Crop, OverlayResultFreeCanRunTwice)
{
    OverlayResult result = {};
    result.poly = (POINT*)heap_alloc(sizeof(POINT) * 5);
    result.polyCount = 5;
    overlay_result_free(&result);
    // Clearing both pointer and count is what lets the second call find nothing to release.
    EXPECT_EQ(result.poly, nullptr);
    EXPECT_EQ(result.polyCount, 0);
    overlay_result_free(&result);
    overlay_result_free(nullptr);
}

} // namespace

namespace {

// A freeform snip keeps what lies inside its outline and is transparent outside it, with the
// same anti-aliased edge the rasteriser gives; the crop's offset is honoured.
TEST(CropFreeform, OutsideTheOutlineBecomesTransparent)
{
    SnipImage picture;
    ASSERT_TRUE(snip_image_alloc_8bit(&picture, 20, 20));
    for (size_t i = 0; i < (size_t)picture.stride * picture.height; i += 4) {
        picture.pixels[i] = 200;
        picture.pixels[i + 1] = 100;
        picture.pixels[i + 2] = 50;
        picture.pixels[i + 3] = 255;
    }
    // The outline is in picture coordinates, so the crop's origin (10, 10) has to be taken off
    // before it is laid over the 4 x 4 snip; without that it would miss the snip entirely.
    POINT triangle[] = {{10, 10}, {14, 10}, {10, 14}};
    OverlayResult result = {};
    result.taken = 1;
    result.mode = MODE_FREEFORM;
    result.rect = {10, 10, 14, 14};
    // Points at a local array, so this result must not go to overlay_result_free.
    result.poly = triangle;
    result.polyCount = 3;
    SnipImage snip;
    ASSERT_TRUE(snip_apply_selection(&picture, &result, &snip));
    ASSERT_EQ(snip.width, 4u);
    auto px = [&](int x, int y) { return snip.pixels + y * snip.stride + x * 4; };
    EXPECT_EQ(px(0, 0)[3], 255);
    EXPECT_EQ(px(0, 0)[0], 200) << "inside keeps its colour";
    // The slanted side runs from (14, 10) to (10, 14) and cuts this pixel corner to corner. Half
    // of it is covered, which is 128 of 255.
    EXPECT_EQ(px(3, 0)[3], 128) << "the diagonal's edge pixel";
    EXPECT_EQ(px(3, 0)[0], 100) << "premultiplied: 200 * 128 / 255";
    for (int i = 0; i < 4; i++) EXPECT_EQ(px(3, 3)[i], 0) << "outside is transparent black";

    result.mode = MODE_WINDOW;  // the same outline in another mode is a plain crop
    SnipImage plain;
    ASSERT_TRUE(snip_apply_selection(&picture, &result, &plain));
    // The alpha byte of pixel (3, 3), which was 0 under the outline, keeps the picture's 255.
    EXPECT_EQ(plain.pixels[3 * plain.stride + 3 * 4 + 3], 255);
    snip_image_free(&plain);
    snip_image_free(&snip);
    snip_image_free(&picture);
}

} // namespace
