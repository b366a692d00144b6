// HDR snips as 16-bit PNG: the colour conversion against values worked out from the formulas
// (BT.2020 primaries from Rec.709, ST 2084 with 10 000 nits at 65535), the fast path against the
// formula, and whole files read back by the independent reader (zlib's inflate, our own unfilter).
#include <gtest/gtest.h>

#include <math.h>
#include <string.h>

#include <string>
#include <vector>

#include "base/heap.h"
#include "capture/half.h"
#include "capture/pq.h"
#include "snip/hdr_png.h"
#include "snip/png_writer.h"
#include "tests/fuzz/png_fuzz_one.h"
#include "tests/support/png_decode.h"
#include "tests/support/test_pictures.h"

namespace {

const uint16_t H_NAN = 0x7E00, H_INF = 0x7C00, H_NEG_INF = 0xFC00, H_ONE = 0x3C00;

uint16_t h(float v) { return float_to_half(v); }

struct Picture {
    SnipImage image = {};
    ~Picture() { snip_image_free(&image); }
};

std::vector<uint8_t> hdr_file_of(const SnipImage& image, PngRunner runner)
{
    uint64_t size = 0;
    uint8_t* file = png_write_hdr(&image, &size, runner);
    std::vector<uint8_t> bytes(file, file + size);
    heap_free(file);
    return bytes;
}

const std::vector<uint8_t>* chunk(const TestPng& png, const char* type)
{
    for (size_t i = 0; i < png.chunks.size(); i++)
        if (png.chunks[i] == type) return &png.chunk_data[i];
    return nullptr;
}

std::vector<uint8_t> be(std::initializer_list<uint32_t> words, int bytes)
{
    std::vector<uint8_t> out;
    for (uint32_t w : words)
        for (int i = bytes - 1; i >= 0; i--) out.push_back((uint8_t)(w >> (8 * i)));
    return out;
}

// Worked from the formulas: BT.2020 light = M × (scRGB × 80 nits) with M the Rec.709 → BT.2020
// matrix, clamped to 0..10 000 nits, then round(65535 × PQ(light / 10 000)); PQ(80 nits) =
// 0.48586 gives 31841, PQ(1 000 nits) = 0.75183 gives 49271. Rec.709 green at 80 nits is
// 26.343, 73.563 and 7.041 nits in BT.2020; scRGB (-0.25, 1, 0) is 13.795, 72.181 and 6.713:
// outside Rec.709 but inside BT.2020, so none of it is lost.
TEST(HdrPng, ConversionTable)
{
    struct Case {
        const char* what;
        uint16_t in[4];
        uint16_t words[4];
        double max_nits;
    } cases[] = {
        {"black", {0, 0, 0, H_ONE}, {0, 0, 0, 65535}, 0.0},
        {"80-nit white", {H_ONE, H_ONE, H_ONE, H_ONE}, {31841, 31841, 31841, 65535}, 80.0},
        {"1 000 nits", {h(12.5f), h(12.5f), h(12.5f), H_ONE}, {49271, 49271, 49271, 65535}, 1000.0},
        {"10 000 nits", {h(125.0f), h(125.0f), h(125.0f), H_ONE}, {65535, 65535, 65535, 65535}, 10000.0},
        {"above 10 000 nits", {h(200.0f), h(200.0f), h(200.0f), H_ONE}, {65535, 65535, 65535, 65535}, 10000.0},
        {"Rec.709 green", {0, H_ONE, 0, H_ONE}, {24982, 31299, 17875, 65535}, 73.5632316},
        {"negative, inside BT.2020", {h(-0.25f), H_ONE, 0, H_ONE}, {21341, 31177, 17642, 65535}, 72.18128582},
        {"negative, outside BT.2020", {h(-1.0f), 0, 0, H_ONE}, {0, 0, 0, 65535}, 0.0},
        {"NaN red", {H_NAN, 0, 0, H_ONE}, {0, 0, 0, 65535}, 0.0},
        {"NaN everywhere", {H_NAN, H_NAN, H_NAN, H_ONE}, {0, 0, 0, 65535}, 0.0},
        {"+infinity red", {H_INF, 0, 0, H_ONE}, {65535, 65535, 65535, 65535}, 10000.0},
        {"-infinity red", {H_NEG_INF, 0, 0, H_ONE}, {0, 0, 0, 65535}, 0.0},
        // Taken as ±65504, not summed as ∞ - ∞ (NaN, black): the red side wins in BT.2020's red.
        {"+infinity red, -infinity green", {H_INF, H_NEG_INF, 0, H_ONE}, {65535, 0, 0, 65535}, 10000.0},
        {"half covered white", {h(0.5f), h(0.5f), h(0.5f), h(0.5f)}, {31841, 31841, 31841, 32768}, 80.0},
        {"transparent", {0, 0, 0, 0}, {0, 0, 0, 0}, 0.0},
        {"NaN alpha", {H_ONE, H_ONE, H_ONE, H_NAN}, {0, 0, 0, 0}, 0.0},
        {"alpha above 1", {H_ONE, H_ONE, H_ONE, h(2.0f)}, {31841, 31841, 31841, 65535}, 80.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        uint16_t words[4];
        double top = -1.0;
        hdr_png_pixel(c.in, words, &top);
        for (int i = 0; i < 4; i++) EXPECT_EQ(words[i], c.words[i]) << "channel " << i;
        EXPECT_NEAR(top, c.max_nits, 1e-6);
        // The fast path agrees, with alpha and without.
        uint8_t row[8];
        HdrLight light = {};
        hdr_png_row(c.in, 1, 4, row, &light);
        for (int i = 0; i < 4; i++) EXPECT_EQ(row[2 * i] << 8 | row[2 * i + 1], c.words[i]) << "row, channel " << i;
        EXPECT_EQ(light.max_nits, top);
        EXPECT_EQ(light.sum_nits, top);
    }
    const struct {
        double nits;
        uint16_t word;
    } levels[] = {{0.0, 0}, {-5.0, 0}, {NAN, 0}, {80.0, 31841}, {100.0, 33297}, {203.0, 38055},
                  {1000.0, 49271}, {9999.999, 65535}, {10000.0, 65535}, {INFINITY, 65535}};
    for (const auto& l : levels) EXPECT_EQ(hdr_pq_word(l.nits), l.word) << l.nits << " nits";
}

// Around every level at which the word steps up: the tables' word is the formula's on both sides of
// each of the 65 535 edges, so no bucket of the tables holds more steps than it takes. Right at an
// edge the formula's own rounding (a few units in the last place of its powers) decides either
// way, so the lights are 10^-12 off it, far beyond that noise and far inside any step.
TEST(HdrPng, TablesStepWhereTheFormulaDoes)
{
    int differ = 0;
    for (uint32_t k = 0; k < 65535; k++) {
        double edge = pq_nits_from_signal((k + 0.5) / 65535.0);
        for (double nits : {edge * (1.0 - 1e-12), edge * (1.0 + 1e-12), edge * 0.9999, edge * 1.0001})
            if (hdr_pq_word_fast(nits) != hdr_pq_word(nits) && differ++ < 5)
                ADD_FAILURE() << "at " << nits << " nits: " << hdr_pq_word_fast(nits) << " for " << hdr_pq_word(nits);
    }
    EXPECT_EQ(differ, 0);
}

// The tables stand in for the transfer on every pixel, so they must give the formula's word for
// every light: every half value as a grey, and mixed colours across the whole range.
TEST(HdrPng, FastRowGivesTheFormulasWords)
{
    std::vector<uint16_t> pixels;
    // Every other grey twice in a row: runs of one colour take a shortcut that must count their light.
    for (uint32_t v = 0; v < 65536; v++)
        for (uint32_t copy = 0; copy <= v % 2; copy++) pixels.insert(pixels.end(), {(uint16_t)v, (uint16_t)v, (uint16_t)v, H_ONE});
    uint32_t seed = 12345;
    for (int i = 0; i < 200000; i++) {
        uint16_t px[4];
        for (int c = 0; c < 4; c++) {
            seed = seed * 1664525u + 1013904223u;
            px[c] = (uint16_t)(seed >> 16);
        }
        if (i % 2) px[3] = H_ONE;  // half of them opaque, the rest any alpha at all
        pixels.insert(pixels.end(), px, px + 4);
    }
    uint32_t width = (uint32_t)(pixels.size() / 4);
    std::vector<uint8_t> row((size_t)width * 8);
    HdrLight light = {};
    hdr_png_row(pixels.data(), width, 4, row.data(), &light);
    int differ = 0;
    double top = 0.0, sum = 0.0;
    for (uint32_t x = 0; x < width; x++) {
        uint16_t words[4];
        double nits;
        hdr_png_pixel(&pixels[(size_t)x * 4], words, &nits);
        top = nits > top ? nits : top;
        sum += nits;
        for (int c = 0; c < 4; c++)
            if ((row[(size_t)x * 8 + 2 * c] << 8 | row[(size_t)x * 8 + 2 * c + 1]) != words[c] && differ++ < 5)
                ADD_FAILURE() << "pixel " << x << " channel " << c;
    }
    EXPECT_EQ(differ, 0);
    EXPECT_EQ(light.max_nits, top);
    EXPECT_NEAR(light.sum_nits, sum, sum * 1e-12);
}

// The colour chunks: their order (all before IDAT, as the format requires), their bytes, and the
// light levels of a picture small enough to add up by hand: a white of 80 nits beside Rec.709
// green, whose brightest BT.2020 channel is 73.563 nits: MaxCLL 80, MaxFALL 76.7816 nits.
TEST(HdrPng, ChunksInOrderWithTheirBytes)
{
    Picture p;
    ASSERT_TRUE(snip_image_alloc(&p.image, 2, 1, 1));
    const uint16_t px[8] = {H_ONE, H_ONE, H_ONE, H_ONE, 0, H_ONE, 0, H_ONE};
    memcpy(p.image.pixels, px, sizeof px);
    SnipMastering display = {0.680f, 0.320f, 0.265f, 0.690f, 0.150f, 0.060f, 0.3127f, 0.3290f, 1000.0f, 0.005f};
    struct Case {
        const char* what;
        SnipMastering mastering;
        std::vector<std::string> chunks;
    } cases[] = {
        {"with the display's volume", display, {"IHDR", "cICP", "mDCV", "cLLI", "IDAT", "IEND"}},
        {"without", SnipMastering{}, {"IHDR", "cICP", "cLLI", "IDAT", "IEND"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        p.image.mastering = c.mastering;
        std::vector<uint8_t> file = hdr_file_of(p.image, nullptr);
        TestPng png = test_png_decode(file.data(), file.size());
        ASSERT_EQ(png.error, "");
        EXPECT_EQ(png.chunks, c.chunks);
        EXPECT_EQ(png.bit_depth, 16);
        EXPECT_EQ(png.colour_type, 2) << "opaque: RGB";
        EXPECT_EQ(*chunk(png, "cICP"), (std::vector<uint8_t>{9, 16, 0, 1}));
        EXPECT_EQ(*chunk(png, "cLLI"), be({800000, 767816}, 4));
        if (chunk(png, "mDCV")) {
            // Red, green, blue, white in 0.00002; 1 000 and 0.005 nits in 0.0001 nits.
            std::vector<uint8_t> mdcv = be({34000, 16000, 13250, 34500, 7500, 3000, 15635, 16450}, 2);
            std::vector<uint8_t> levels = be({10000000, 50}, 4);
            mdcv.insert(mdcv.end(), levels.begin(), levels.end());
            EXPECT_EQ(*chunk(png, "mDCV"), mdcv);
        }
        EXPECT_EQ(png.words, (std::vector<uint16_t>{31841, 31841, 31841, 65535, 24982, 31299, 17875, 65535}));
    }
}

// Whole files read back by the independent reader hold, sample for sample, the formula's words
// of every pixel: opaque pictures as RGB, cut-outs as RGBA, on any runner, padded rows or not,
// in one strip or several.
TEST(HdrPng, FilesReadBackAsTheFormulasWords)
{
    struct Case {
        TestPictureKind kind;
        uint32_t width, height, pad;
        int colour_type;
    } cases[] = {
        {TEST_PICTURE_FLAT, 1, 1, 0, 2},         {TEST_PICTURE_SOFT_EDGES, 61, 47, 8, 6},
        {TEST_PICTURE_PHOTO, 97, 83, 0, 2},      {TEST_PICTURE_CLEAR, 7, 5, 0, 6},
        {TEST_PICTURE_PHOTO, 700, 500, 16, 2},   // 3 strips
        {TEST_PICTURE_SOFT_EDGES, 513, 700, 0, 6},  // 3 strips of RGBA
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(test_picture_label({c.kind, c.width, c.height}));
        Picture p;
        ASSERT_TRUE(test_picture_make_hdr(&p.image, c.kind, c.width, c.height));
        std::vector<uint8_t> file = hdr_file_of(p.image, nullptr);
        TestPng png = test_png_decode(file.data(), file.size());
        ASSERT_EQ(png.error, "");
        ASSERT_EQ(png.width, c.width);
        ASSERT_EQ(png.height, c.height);
        EXPECT_EQ(png.colour_type, c.colour_type);
        ASSERT_EQ(png.words.size(), (size_t)c.width * c.height * 4);
        int differ = 0;
        HdrLight light = {};
        for (uint32_t y = 0; y < c.height; y++)
            for (uint32_t x = 0; x < c.width; x++) {
                const uint16_t* in = (const uint16_t*)(p.image.pixels + (size_t)y * p.image.stride) + (size_t)x * 4;
                uint16_t words[4];
                double nits;
                hdr_png_pixel(in, words, &nits);
                light.sum_nits += nits;
                light.max_nits = nits > light.max_nits ? nits : light.max_nits;
                if (c.colour_type == 2) words[3] = 65535;
                if (memcmp(words, &png.words[((size_t)y * c.width + x) * 4], sizeof words) != 0 && differ++ < 3)
                    ADD_FAILURE() << "pixel " << x << "," << y;
            }
        EXPECT_EQ(differ, 0);
        uint8_t clli[HDR_CLLI_BYTES];
        hdr_png_clli(&light, (uint64_t)c.width * c.height, clli);
        EXPECT_EQ(*chunk(png, "cLLI"), std::vector<uint8_t>(clli, clli + HDR_CLLI_BYTES));
        // Neither the runner nor the padding shows in the file.
        Picture padded;
        ASSERT_TRUE(test_picture_make_hdr(&padded.image, c.kind, c.width, c.height));
        ASSERT_TRUE(test_picture_pad(&padded.image, c.pad));
        EXPECT_TRUE(hdr_file_of(padded.image, png_fuzz_run_threads) == file);
    }
}

TEST(HdrPng, EachWriterTakesOnlyItsKindOfPicture)
{
    Picture sdr, hdr;
    ASSERT_TRUE(test_picture_make(&sdr.image, TEST_PICTURE_PHOTO, 16, 16));
    ASSERT_TRUE(test_picture_make_hdr(&hdr.image, TEST_PICTURE_PHOTO, 16, 16));
    uint64_t size = 1;
    EXPECT_EQ(png_write_hdr(&sdr.image, &size, nullptr), nullptr);
    EXPECT_EQ(size, 0u);
    size = 1;
    EXPECT_EQ(png_write(&hdr.image, &size, nullptr), nullptr);
    EXPECT_EQ(size, 0u);
    hdr.image.stride = hdr.image.width * 4;  // rows shorter than the pixels
    EXPECT_EQ(png_write_hdr(&hdr.image, &size, nullptr), nullptr);
}

} // namespace
