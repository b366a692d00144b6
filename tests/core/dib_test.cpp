/*
 * Checks the bytes that dib_size and dib_build produce from a SnipImage, in a plain form with a
 * 40-byte header and a V5 form with a 124-byte one. Most tests fill a Picture, send it through
 * build and compare the result at fixed offsets: the header first, then row order, then pixel
 * values. The last test calls dib_build directly, because it has to pass images and capacities
 * that must be refused.
 */
#include <gtest/gtest.h>

#include <stdint.h>
#include <string.h>

#include <vector>

#include "capture/snip_image.h"
#include "snip/dib.h"

namespace {

// Header fields are checked at the byte offsets other programs read them from, so a wrong
// field order or size in our records shows up here, not only a wrong value.
void put16(std::vector<uint8_t>& b, size_t at, uint32_t v)
{
    // Low byte first, whatever the host's byte order: 32 is stored as 20 00 in hex.
    b[at] = (uint8_t)v;
    b[at + 1] = (uint8_t)(v >> 8);
}

void put32(std::vector<uint8_t>& b, size_t at, uint32_t v)
{
    for (int i = 0; i < 4; i++) b[at + i] = (uint8_t)(v >> (8 * i));
}

// An empty vector means that either step refused the image: a size of 0 from dib_size, or 0 from
// dib_build. Tests assert on emptiness before they index into the result.
std::vector<uint8_t> build(const SnipImage& image, int v5)
{
    std::vector<uint8_t> out(dib_size(&image, v5));
    if (out.empty() || !dib_build(out.data(), out.size(), &image, v5)) out.clear();
    return out;
}

// Owns its pixels for one scope. Hand it on by reference, since a copy would hold the same pixel
// pointer and free it a second time.
struct Picture {
    SnipImage image;
    explicit Picture(uint32_t w, uint32_t h) { snip_image_alloc_8bit(&image, w, h); }
    ~Picture() { snip_image_free(&image); }
    // The stride is in bytes and a pixel takes 4. Widening to size_t before multiplying keeps the
    // offset from wrapping at 32 bits.
    uint8_t* at(uint32_t x, uint32_t y) { return image.pixels + (size_t)y * image.stride + (size_t)x * 4; }
};

TEST(DibBitmap, HeadersMatchThePlatformLayout)
{
    struct Case {
        int v5;
        uint32_t width, height;
    } cases[] = {{1, 1, 1}, {0, 1, 1}, {1, 7, 3}, {0, 7, 3}, {1, 640, 2}, {0, 2, 640}};
    for (const Case& c : cases) {
        Picture p(c.width, c.height);
        std::vector<uint8_t> dib = build(p.image, c.v5);
        size_t header = c.v5 ? 124 : 40;
        // Rows of 4-byte pixels need no padding. 7 x 3 gives 84 bytes of pixels, so 208 bytes in
        // all with the V5 header and 124 with the plain one.
        uint32_t pixels = c.width * 4 * c.height;
        ASSERT_EQ(dib.size(), header + pixels) << c.v5 << " " << c.width << "x" << c.height;

        // Starting from zeros means that each header byte not set below is also required to be
        // zero.
        std::vector<uint8_t> expected(header, 0);
        put32(expected, 0, (uint32_t)header);
        put32(expected, 4, c.width);
        put32(expected, 8, c.height);  // positive: bottom-up
        put16(expected, 12, 1);
        put16(expected, 14, 32);
        put32(expected, 16, c.v5 ? 3 : 0);  // BI_BITFIELDS or BI_RGB
        put32(expected, 20, pixels);
        // Red, green, blue and alpha masks. Read as little-endian 32-bit values, they put the
        // bytes of a pixel in B G R A order.
        if (c.v5) {
            put32(expected, 40, 0x00FF0000);
            put32(expected, 44, 0x0000FF00);
            put32(expected, 48, 0x000000FF);
            put32(expected, 52, 0xFF000000);
            put32(expected, 56, 0x73524742);  // LCS_sRGB
            put32(expected, 108, 4);          // LCS_GM_IMAGES
        }
        EXPECT_EQ(std::vector<uint8_t>(dib.begin(), dib.begin() + header), expected)
            << c.v5 << " " << c.width << "x" << c.height;
    }
}

TEST(DibBitmap, RowsAreStoredBottomUp)
{
    Picture p(3, 4);
    for (uint32_t y = 0; y < 4; y++)
        for (uint32_t x = 0; x < 3; x++) {
            // The values encode the position, so a swapped row or column shows up: pixel (2, 3)
            // holds 32, 103, 202. Alpha 255 keeps the colours the same in both forms.
            uint8_t* px = p.at(x, y);
            px[0] = (uint8_t)(10 * y + x);
            px[1] = (uint8_t)(100 + y);
            px[2] = (uint8_t)(200 + x);
            px[3] = 255;
        }
    for (int v5 = 0; v5 <= 1; v5++) {
        std::vector<uint8_t> dib = build(p.image, v5);
        ASSERT_FALSE(dib.empty());
        const uint8_t* rows = dib.data() + (v5 ? 124 : 40);
        // Source row 0 must be the last of the four stored rows, and source row 3 the first.
        for (uint32_t y = 0; y < 4; y++)
            EXPECT_EQ(memcmp(rows + (3 - y) * p.image.stride, p.at(0, y), p.image.stride), 0) << v5 << " row " << y;
    }
}

TEST(DibBitmap, PlainBitmapIsComposedOverWhite)
{
    // For the plain form each colour becomes min(255, colour + 255 - A), and alpha becomes 255.
    // With A = 128, 40 turns into 167; with A = 100, 90 turns into 245 while 200 would reach 355
    // and stops at 255.
    struct Case {
        uint8_t in[4];   // B G R A
        uint8_t out[4];  // in the plain bitmap
    } cases[] = {
        {{10, 20, 30, 255}, {10, 20, 30, 255}},      // opaque: unchanged
        {{0, 0, 0, 0}, {255, 255, 255, 255}},        // outside a freeform outline: white
        {{40, 50, 60, 128}, {167, 177, 187, 255}},   // premultiplied edge: + (255 - A)
        {{128, 0, 128, 128}, {255, 127, 255, 255}},  // premultiplied at its limit
        {{0, 0, 0, 254}, {1, 1, 1, 255}},
        {{200, 250, 90, 100}, {255, 255, 245, 255}},  // not premultiplied: saturates
    };
    Picture p(6, 1);
    for (size_t i = 0; i < 6; i++) memcpy(p.at((uint32_t)i, 0), cases[i].in, 4);
    std::vector<uint8_t> plain = build(p.image, 0);
    std::vector<uint8_t> v5 = build(p.image, 1);
    ASSERT_FALSE(plain.empty());
    ASSERT_FALSE(v5.empty());
    for (size_t i = 0; i < 6; i++) {
        EXPECT_EQ(memcmp(plain.data() + 40 + i * 4, cases[i].out, 4), 0) << "pixel " << i;
        EXPECT_EQ(memcmp(v5.data() + 124 + i * 4, cases[i].in, 4), 0) << "pixel " << i;  // V5 keeps alpha
    }

    // Every premultiplied value: the sum is exact and never needs the saturation.
    Picture all(256 * 3, 1);
    // Three pixels for each alpha: colour 0, half of alpha, and alpha itself, the premultiplied
    // maximum. For a = 200 they hold 0, 100 and 200 and must come out as 55, 155 and 255.
    for (uint32_t a = 0; a < 256; a++)
        for (uint32_t k = 0; k < 3; k++) {
            uint8_t* px = all.at(a * 3 + k, 0);
            uint8_t c = (uint8_t)(k == 0 ? 0 : k == 1 ? a / 2 : a);
            px[0] = px[1] = px[2] = c;
            px[3] = (uint8_t)a;
        }
    std::vector<uint8_t> composed = build(all.image, 0);
    ASSERT_FALSE(composed.empty());
    for (uint32_t i = 0; i < 256 * 3; i++) {
        const uint8_t* in = all.at(i, 0);
        const uint8_t* out = composed.data() + 40 + (size_t)i * 4;
        EXPECT_EQ(out[0], in[0] + (255 - in[3])) << "a=" << (int)in[3];
        EXPECT_EQ(out[3], 255);
    }
}

TEST(DibBitmap, RefusesWhatItCannotHold)
{
    SnipImage half = {};
    ASSERT_TRUE(snip_image_alloc(&half, 2, 2, 1));
    SnipImage empty = {};
    uint8_t dummy = 0;
    // 65535 x 65535 x 4 bytes does not fit the 32-bit image size; never dereferenced.
    SnipImage huge = {65535, 65535, 65535 * 4, 4, &dummy, 0, 80.0f, {}};
    Picture ok(2, 2);
    // Exactly the plain header plus 2 x 2 pixels of 4 bytes, so one byte less has to be refused.
    uint8_t buf[40 + 16];
    struct Case {
        const char* what;
        const SnipImage* image;
        size_t cap;
    } cases[] = {
        {"float", &half, sizeof buf},
        {"empty", &empty, sizeof buf},
        {"too big", &huge, sizeof buf},
        {"one byte short", &ok.image, sizeof buf - 1},
    };
    for (const Case& c : cases) EXPECT_EQ(dib_build(buf, c.cap, c.image, 0), 0) << c.what;
    EXPECT_EQ(dib_size(&half, 1), 0u);
    EXPECT_EQ(dib_size(&huge, 1), 0u);
    // The same image and buffer succeed at full capacity, which shows that the missing byte alone
    // caused the refusal above.
    EXPECT_EQ(dib_build(buf, sizeof buf, &ok.image, 0), 1);
    // Only this image needs freeing by hand: ok cleans up after itself, and huge points at a local
    // variable.
    snip_image_free(&half);
}

} // namespace
