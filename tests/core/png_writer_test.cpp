// The PNG writer and its parts against zlib: the checksums against known values and zlib's own,
// the deflate stream through zlib's inflate, and whole files through an independent reader.
#include <gtest/gtest.h>

#include <stdlib.h>
#include <string.h>
#include <zlib.h>

#include <algorithm>
#include <atomic>
#include <string>
#include <vector>

#include "base/heap.h"
#include "capture/snip_image.h"
#include "snip/deflate.h"
#include "snip/png_checksum.h"
#include "snip/png_writer.h"
#include "snip/straight_alpha.h"
#include "tests/fuzz/png_fuzz_one.h"
#include "tests/support/png_decode.h"
#include "tests/support/test_pictures.h"

namespace {

std::vector<uint8_t> bytes_of(const char* text) { return std::vector<uint8_t>(text, text + strlen(text)); }

std::vector<uint8_t> random_bytes(size_t size, uint32_t seed)
{
    std::vector<uint8_t> v(size);
    for (size_t i = 0; i < size; i++) {
        seed = seed * 1664525u + 1013904223u;
        v[i] = (uint8_t)(seed >> 24);
    }
    return v;
}

TEST(PngChecksum, KnownValuesAndZlibAgree)
{
    std::vector<uint8_t> ones(1 << 20, 0xFF);  // the largest sums Adler-32 must carry
    struct Case {
        const char* what;
        std::vector<uint8_t> data;
        bool known;
        uint32_t crc, adler;
    } cases[] = {
        {"empty", {}, true, 0x00000000, 0x00000001},
        {"123456789", bytes_of("123456789"), true, 0xCBF43926, 0x091E01DE},
        {"Wikipedia", bytes_of("Wikipedia"), true, 0xADAAC02E, 0x11E60398},
        {"1 MB of 0xFF", ones, false, 0, 0},
        {"random, odd size", random_bytes(100003, 7), false, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const uint8_t* p = c.data.data();
        size_t n = c.data.size();
        uint32_t crc = (uint32_t)crc32(0, p, (uInt)n), adler = (uint32_t)adler32(1, p, (uInt)n);
        if (c.known) {
            EXPECT_EQ(crc, c.crc) << "the vector itself";
            EXPECT_EQ(adler, c.adler) << "the vector itself";
        }
        EXPECT_EQ(png_crc32(0, p, n), crc);
        EXPECT_EQ(png_adler32(1, p, n), adler);
        // Fed in uneven pieces, as chunk headers and data are.
        size_t cut = n / 3 + (n > 0);
        if (cut > n) cut = n;
        EXPECT_EQ(png_crc32(png_crc32(0, p, cut), p + cut, n - cut), crc);
        EXPECT_EQ(png_adler32(png_adler32(1, p, cut), p + cut, n - cut), adler);
        // Pieces summed apart, as strips packed on different threads are, then joined.
        EXPECT_EQ(png_crc32_combine(png_crc32(0, p, cut), png_crc32(0, p + cut, n - cut), n - cut), crc);
        EXPECT_EQ(png_adler32_combine(png_adler32(1, p, cut), png_adler32(1, p + cut, n - cut), n - cut), adler);
    }
}

std::vector<uint8_t> repeating(size_t size, size_t period)
{
    std::vector<uint8_t> v(size);
    std::vector<uint8_t> unit = random_bytes(period, (uint32_t)period);
    for (size_t i = 0; i < size; i++) v[i] = unit[i % period];
    return v;
}

// Rows of a screenshot-like buffer: each row is the one above with a few bytes changed.
std::vector<uint8_t> rows_like(size_t size, size_t row)
{
    std::vector<uint8_t> v = random_bytes(size, 3);
    for (size_t i = row; i < size; i++)
        if ((i * 2654435761u) % 97 != 0) v[i] = v[i - row];
    return v;
}

TEST(Deflate, ZlibInflatesEveryStreamToItsInput)
{
    struct Case {
        const char* what;
        std::vector<uint8_t> data;
        DeflateHints hints;
        size_t at_most;  // bytes the stream may take; 0: the bound only
    } cases[] = {
        {"empty", {}, {}, 0},
        {"one byte", {42}, {}, 0},
        {"two bytes", {1, 2}, {}, 0},
        {"random 257", random_bytes(257, 1), {}, 0},
        {"random 65535", random_bytes(65535, 2), {}, 0},
        {"random 65536", random_bytes(65536, 3), {}, 0},
        {"random 1 MB stays within stored size", random_bytes(1 << 20, 4), {}, (1 << 20) + 200},
        {"zeros 65537", std::vector<uint8_t>(65537, 0), {}, 200},
        {"zeros 1 MB", std::vector<uint8_t>(1 << 20, 0), {}, 4000},
        {"period 3", repeating(100000, 3), {{3}}, 1000},
        {"period 4, no hint", repeating(300000, 4), {}, 3000},
        {"period 4000", repeating(200000, 4000), {}, 12000},
        {"period 40000, beyond the window", repeating(200000, 40000), {}, 0},
        {"rows of 7681 with a row hint", rows_like(1 << 20, 7681), {{4, 7681}}, 150000},
        {"hint longer than the window", rows_like(200000, 33000), {{33000, 0, 1, 32768}}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        size_t cap = deflate_zlib_bound(c.data.size());
        std::vector<uint8_t> out(cap);
        size_t n = deflate_zlib(c.data.data(), c.data.size(), &c.hints, out.data(), cap);
        ASSERT_GT(n, 0u);
        if (c.at_most) {
            EXPECT_LE(n, c.at_most);
        }
        std::vector<uint8_t> back;
        ASSERT_TRUE(test_inflate(out.data(), n, &back));
        EXPECT_TRUE(back == c.data) << back.size() << " bytes back of " << c.data.size();
    }
}

TEST(Deflate, RefusesAnOutputBelowTheBound)
{
    std::vector<uint8_t> data = random_bytes(1000, 9);
    std::vector<uint8_t> out(deflate_zlib_bound(data.size()));
    EXPECT_EQ(deflate_zlib(data.data(), data.size(), nullptr, out.data(), out.size() - 1), 0u);
}

// Parts packed apart and laid end to end between one zlib header and one Adler-32 make one
// stream: every part but the last must end on a byte boundary without the final-block flag.
TEST(Deflate, PartsLaidEndToEndInflateAsOneStream)
{
    std::vector<uint8_t> rows = rows_like(300000, 7681);
    struct Case {
        const char* what;
        std::vector<size_t> parts;  // sizes; the data is the first bytes of rows
    } cases[] = {
        {"one part", {300000}},
        {"an empty part in the middle and at the end", {1000, 0, 5000, 0}},
        {"one-byte parts", {1, 1, 1}},
        {"a part past one block of symbols", {3, 200000, 7}},
    };
    DeflateHints hints = {{4, 7681}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        size_t total = 0, cap = DEFLATE_ZLIB_HEAD + DEFLATE_ZLIB_TAIL;
        for (size_t n : c.parts) {
            total += n;
            cap += deflate_part_bound(n);
        }
        std::vector<uint8_t> out(cap);
        deflate_zlib_head(out.data());
        size_t pos = DEFLATE_ZLIB_HEAD, at = 0;
        uint32_t adler = 1;
        for (size_t i = 0; i < c.parts.size(); i++) {
            size_t n = c.parts[i];
            size_t packed = deflate_part(rows.data() + at, n, &hints, i + 1 == c.parts.size(), out.data() + pos,
                                         deflate_part_bound(n));
            ASSERT_GT(packed, 0u) << "part " << i;
            pos += packed;
            adler = png_adler32_combine(adler, png_adler32(1, rows.data() + at, n), n);
            at += n;
        }
        deflate_zlib_tail(out.data() + pos, adler);
        std::vector<uint8_t> back;
        ASSERT_TRUE(test_inflate(out.data(), pos + DEFLATE_ZLIB_TAIL, &back));
        EXPECT_TRUE(back == std::vector<uint8_t>(rows.begin(), rows.begin() + (ptrdiff_t)total));
    }
}

// A picture freed however the test leaves.
struct TestPicture {
    SnipImage image = {};
    ~TestPicture() { snip_image_free(&image); }
};

// What a viewer must show: straight colour, R, G, B, A.
std::vector<uint8_t> expected_rgba(const SnipImage& image)
{
    SnipImage straight;
    std::vector<uint8_t> rgba;
    if (!snip_image_unpremultiply(&image, &straight)) return rgba;
    rgba.resize((size_t)image.width * image.height * 4);
    for (size_t i = 0; i < rgba.size(); i += 4) {
        rgba[i] = straight.pixels[i + 2];
        rgba[i + 1] = straight.pixels[i + 1];
        rgba[i + 2] = straight.pixels[i];
        rgba[i + 3] = straight.pixels[i + 3];
    }
    snip_image_free(&straight);
    return rgba;
}

bool all_opaque(const SnipImage& image)
{
    for (size_t i = 3; i < (size_t)image.stride * image.height; i += 4)
        if (image.pixels[i] != 255) return false;
    return true;
}

// The file png_write makes, or nothing.
std::vector<uint8_t> file_of(const SnipImage& image, PngRunner runner)
{
    uint64_t size = 0;
    uint8_t* file = png_write(&image, &size, runner);
    std::vector<uint8_t> bytes(file, file + (file ? size : 0));
    heap_free(file);
    return bytes;
}

TEST(PngWriter, EveryTestPictureReadsBackPixelForPixel)
{
    for (size_t i = 0; i < TEST_PICTURE_CASE_COUNT; i++) {
        const TestPictureCase& c = TEST_PICTURE_CASES[i];
        SCOPED_TRACE(test_picture_label(c));
        TestPicture picture;
        const SnipImage& image = picture.image;
        ASSERT_TRUE(test_picture_make(&picture.image, c.kind, c.width, c.height));
        std::vector<uint8_t> before(image.pixels, image.pixels + (size_t)image.stride * image.height);
        uint64_t size = 0;
        uint8_t* file = png_write(&image, &size, nullptr);
        ASSERT_NE(file, nullptr);
        TestPng png = test_png_decode(file, (size_t)size);
        heap_free(file);
        ASSERT_EQ(png.error, "");
        EXPECT_EQ(png.width, c.width);
        EXPECT_EQ(png.height, c.height);
        EXPECT_EQ(png.colour_type, all_opaque(image) ? 2 : 6);
        EXPECT_EQ(png.chunks, (std::vector<std::string>{"IHDR", "IDAT", "IEND"}));
        EXPECT_TRUE(png.rgba == expected_rgba(image));
        EXPECT_TRUE(std::vector<uint8_t>(image.pixels, image.pixels + before.size()) == before)
            << "the picture itself stays premultiplied";

        // Padded rows, as a mapped texture gives them, make the very same file.
        std::vector<uint8_t> unpadded = file_of(image, nullptr);
        for (uint32_t pad : {4u, 60u}) {
            SCOPED_TRACE("rows padded by " + std::to_string(pad));
            TestPicture padded;
            ASSERT_TRUE(test_picture_make(&padded.image, c.kind, c.width, c.height));
            ASSERT_TRUE(test_picture_pad(&padded.image, pad));
            EXPECT_TRUE(file_of(padded.image, nullptr) == unpadded);
        }
    }
}

// Runners as the seam may see them: threads finish strips in any order, and a runner that
// cannot start its threads leaves some strips or all of them to png_write.
int g_runner_count;  // tasks the last runner was given

void run_reversed(int count, void (*task)(void*, int), void* context)
{
    g_runner_count = count;
    for (int i = count - 1; i >= 0; i--) task(context, i);
}

void run_odd_only(int count, void (*task)(void*, int), void* context)
{
    g_runner_count = count;
    for (int i = 1; i < count; i += 2) task(context, i);
}

void run_none(int count, void (*task)(void*, int), void* context)
{
    (void)task;
    (void)context;
    g_runner_count = count;
}

TEST(PngWriter, EveryRunnerWritesTheSameFile)
{
    // Strips of 1 MB of filtered rows: 342 rows of 1024 RGB pixels, 350 of 1001 RGB pixels, 338
    // of 777 RGBA pixels; odd widths with padded rows, and a short last strip.
    struct Picture {
        TestPictureKind kind;
        uint32_t width, height, pad;
        int strips;
    } pictures[] = {
        {TEST_PICTURE_TEXT, 1024, 2000, 0, 6},
        {TEST_PICTURE_PHOTO, 1001, 1200, 12, 4},
        {TEST_PICTURE_SOFT_EDGES, 777, 700, 4, 3},
    };
    struct Case {
        const char* what;
        PngRunner runner;
    } cases[] = {
        {"threads", png_fuzz_run_threads},
        {"last strip first", run_reversed},
        {"every other strip left", run_odd_only},
        {"nothing run", run_none},
    };
    for (const Picture& p : pictures) {
        SCOPED_TRACE(test_picture_label({p.kind, p.width, p.height}) + " padded by " + std::to_string(p.pad));
        TestPicture picture;
        ASSERT_TRUE(test_picture_make(&picture.image, p.kind, p.width, p.height));
        ASSERT_TRUE(test_picture_pad(&picture.image, p.pad));
        std::vector<uint8_t> expected = file_of(picture.image, nullptr);
        ASSERT_FALSE(expected.empty());
        g_runner_count = 0;
        for (const Case& c : cases) {
            SCOPED_TRACE(c.what);
            std::vector<uint8_t> got = file_of(picture.image, c.runner);
            ASSERT_FALSE(got.empty());
            EXPECT_TRUE(got == expected);
        }
        EXPECT_EQ(g_runner_count, p.strips) << "the picture's strips";
    }
}

// Strip memory that runs out at one chosen request, counting from 1, whichever thread asks.
std::atomic<int> g_strip_allocs, g_strip_alloc_fails_at;

void* strip_alloc_failing(size_t bytes)
{
    return ++g_strip_allocs == g_strip_alloc_fails_at ? nullptr : heap_alloc(bytes);
}

// Puts the failing strip memory in place for one scope.
struct FailingStripMemory {
    explicit FailingStripMemory(int fails_at)
    {
        g_strip_allocs = 0;
        g_strip_alloc_fails_at = fails_at;
        png_write_set_strip_alloc(strip_alloc_failing);
    }
    ~FailingStripMemory() { png_write_set_strip_alloc(nullptr); }
};

// A file without one of its strips is no file: whichever strip fails, on whichever runner, the
// write fails as a whole and the caller turns to the other encoder.
TEST(PngWriter, OneFailedStripFailsTheWholeWrite)
{
    TestPicture picture;
    ASSERT_TRUE(test_picture_make(&picture.image, TEST_PICTURE_TEXT, 1024, 2000));  // six strips
    struct Case {
        const char* what;
        PngRunner runner;
        int fails_at;
    } cases[] = {
        {"first strip, one after another", nullptr, 1},
        {"last strip, one after another", nullptr, 6},
        {"last strip run first", run_reversed, 1},
        {"a strip the runner ran", run_odd_only, 2},
        {"a strip the runner left", run_odd_only, 4},
        {"nothing run, a middle strip", run_none, 3},
        {"threads", png_fuzz_run_threads, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        FailingStripMemory failing(c.fails_at);
        uint64_t size = 77;
        uint8_t* out = png_write(&picture.image, &size, c.runner);
        EXPECT_EQ(out, nullptr);
        EXPECT_EQ(size, 0u);
        EXPECT_GE(g_strip_allocs.load(), c.fails_at) << "the strip that was to fail never asked";
        heap_free(out);
    }
    EXPECT_FALSE(file_of(picture.image, nullptr).empty()) << "memory back, the same picture writes";
}

TEST(PngWriter, SoftEdgeHoldsStraightColour)
{
    // (100, 50, 25) at coverage 128 is (199, 100, 50) straight; written as it is, the edge
    // would come out darker than the inside.
    TestPicture picture;
    ASSERT_TRUE(snip_image_alloc_8bit(&picture.image, 2, 1));
    const uint8_t px[8] = {100, 50, 25, 128, 10, 20, 30, 255};
    memcpy(picture.image.pixels, px, 8);
    uint64_t size = 0;
    uint8_t* file = png_write(&picture.image, &size, nullptr);
    ASSERT_NE(file, nullptr);
    TestPng png = test_png_decode(file, (size_t)size);
    heap_free(file);
    ASSERT_EQ(png.error, "");
    EXPECT_EQ(png.rgba, (std::vector<uint8_t>{50, 100, 199, 128, 30, 20, 10, 255}));
}

TEST(PngWriter, RefusesWhatItCannotWrite)
{
    SnipImage half, empty = {};
    ASSERT_TRUE(snip_image_alloc(&half, 4, 4, 1));
    // Records whose sizes lie about a buffer of four pixels: the writer knows the buffer only by
    // them, so it must see they do not fit together before it reads a pixel (under
    // AddressSanitizer a read past the buffer fails the test).
    uint8_t* four = (uint8_t*)heap_alloc_zero(16);
    ASSERT_NE(four, nullptr);
    auto lying = [four](uint32_t width, uint32_t height, uint32_t stride, uint32_t bytes_per_pixel) {
        SnipImage image = {width, height, stride, bytes_per_pixel, four, 0, 80.0f, {}};
        return image;
    };
    SnipImage no_rows = lying(1, 0, 4, 4), no_columns = lying(0, 1, 4, 4), short_rows = lying(2, 2, 4, 4),
              eight_bytes = lying(2, 2, 8, 8), wraps_to_stride = lying(0x40000001, 1, 4, 4),
              wraps_to_zero = lying(0x40000000, 1, 0, 4), too_tall = lying(1, 0x80000000u, 4, 4),
              beyond_memory = lying(0x3FFFFFFF, 0x7FFFFFFF, 0xFFFFFFFC, 4);
    struct Case {
        const char* what;
        const SnipImage* image;
    } cases[] = {
        {"float picture", &half},
        {"no pixels", &empty},
        {"no picture", nullptr},
        {"no rows", &no_rows},
        {"no columns", &no_columns},
        {"rows shorter than the width", &short_rows},
        {"8 bytes a pixel, not float", &eight_bytes},
        {"width * 4 wraps to the stride", &wraps_to_stride},
        {"width * 4 wraps to 0", &wraps_to_zero},
        {"taller than IHDR holds", &too_tall},
        {"filtered rows beyond memory", &beyond_memory},
    };
    for (const Case& c : cases) {
        uint64_t size = 77;
        uint8_t* out = png_write(c.image, &size, nullptr);
        EXPECT_EQ(out, nullptr) << c.what;
        EXPECT_EQ(size, 0u) << c.what;
        heap_free(out);
    }
    heap_free(four);
    snip_image_free(&half);
}

// A row's bytes as the file stores them: R, G, B(, A) of each pixel.
std::vector<uint8_t> file_row(const TestPng& png, uint32_t y)
{
    int channels = png.colour_type == 6 ? 4 : 3;
    std::vector<uint8_t> row;
    for (uint32_t x = 0; x < png.width; x++) {
        const uint8_t* px = &png.rgba[((size_t)y * png.width + x) * 4];
        row.insert(row.end(), px, px + channels);
    }
    return row;
}

// What sub (1) or up (2) leaves of a row, summed as deflate is taken to like it: bytes read as
// signed, the nearer to zero the better.
long filtered_cost(const std::vector<uint8_t>& row, const std::vector<uint8_t>& above, int channels, int filter)
{
    long cost = 0;
    for (size_t i = 0; i < row.size(); i++) {
        uint8_t left = i >= (size_t)channels ? row[i - channels] : 0;
        uint8_t v = filter == 1 ? (uint8_t)(row[i] - left) : (uint8_t)(row[i] - above[i]);
        cost += labs((long)(int8_t)v);
    }
    return cost;
}

// Rows where one filter leaves far less than the other: noise repeated from the row above
// (up leaves zeros) and ramps along the row (sub leaves ones), between rows of noise.
int put_filter_rows(SnipImage* image)
{
    if (!snip_image_alloc_8bit(image, 64, 12)) return 0;
    uint32_t seed = 5;
    for (uint32_t y = 0; y < image->height; y++) {
        uint8_t* row = image->pixels + (size_t)y * image->stride;
        for (uint32_t x = 0; x < image->width; x++) {
            seed = seed * 1664525u + 1013904223u;
            uint8_t* px = row + (size_t)x * 4;
            if (y % 4 == 1) {
                memcpy(px, px - image->stride, 4);
            } else if (y % 4 == 3) {
                px[0] = px[1] = px[2] = (uint8_t)(y * 20 + x);
            } else {
                px[0] = (uint8_t)(seed >> 24), px[1] = (uint8_t)(seed >> 16), px[2] = (uint8_t)(seed >> 8);
            }
            px[3] = 255;
        }
    }
    return 1;
}

// Each row goes out with the filter that leaves the least to pack, never one that leaves more
// than the other would have.
TEST(PngWriter, EachRowTakesTheCheaperFilter)
{
    std::vector<TestPicture> pictures(TEST_PICTURE_CASE_COUNT + 1);
    ASSERT_TRUE(put_filter_rows(&pictures[0].image));
    for (size_t i = 0; i < TEST_PICTURE_CASE_COUNT; i++) {
        const TestPictureCase& c = TEST_PICTURE_CASES[i];
        ASSERT_TRUE(test_picture_make(&pictures[i + 1].image, c.kind, c.width, c.height));
    }
    for (size_t i = 0; i < pictures.size(); i++) {
        const SnipImage& image = pictures[i].image;
        SCOPED_TRACE(i == 0 ? std::string("rows made for one filter") : test_picture_label(TEST_PICTURE_CASES[i - 1]));
        std::vector<uint8_t> file = file_of(image, nullptr);
        TestPng png = test_png_decode(file.data(), file.size());
        ASSERT_EQ(png.error, "");
        int channels = png.colour_type == 6 ? 4 : 3;
        std::vector<uint8_t> above(file_row(png, 0).size(), 0);
        for (uint32_t y = 0; y < png.height; y++) {
            std::vector<uint8_t> row = file_row(png, y);
            long sub = filtered_cost(row, above, channels, 1), up = filtered_cost(row, above, channels, 2);
            ASSERT_TRUE(png.filters[y] == 1 || png.filters[y] == 2) << "row " << y;
            long chosen = png.filters[y] == 1 ? sub : up;
            EXPECT_LE(chosen, std::min(sub, up)) << "row " << y << ": sub " << sub << ", up " << up;
            if (i == 0 && y % 2 == 1) {
                EXPECT_EQ(png.filters[y], y % 4 == 1 ? 2 : 1) << "row " << y << " was made for it";
            }
            above = row;
        }
    }
}

} // namespace
