#include <gtest/gtest.h>

#include <math.h>
#include <string.h>

#include <vector>

#include "capture/half.h"
#include "record/p010.h"

namespace {

// PQ signal values of ST 2084 worked independently: 100 nits -> 0.508078, 1000 nits -> 0.751827.
struct NitsCase {
    const char* what;
    double code, nits, tolerance;
};

TEST(Pq, CodeToNits)
{
    const NitsCase cases[] = {
        {"black", 64, 0, 0},
        {"below black", 10, 0, 0},
        {"far below black", -5000, 0, 0},
        {"100 nits", 64 + 876 * 0.508078421517399, 100, 1e-6},
        {"1000 nits", 64 + 876 * 0.751827096247041, 1000, 1e-5},
        {"the top of the range", 940, 10000, 1e-9},
        {"beyond the range", 1023, 10000, 1e-9},
        {"far beyond", 1e9, 10000, 1e-9},
    };
    for (const NitsCase& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_NEAR(pq_code_to_nits(c.code), c.nits, c.tolerance);
    }
    EXPECT_EQ(pq_code_to_nits(NAN), 0.0);
}

TEST(Pq, CodeFromNitsAndBack)
{
    const NitsCase cases[] = {
        {"scRGB white", 489.6105, 80, 1e-4},
        {"100 nits", 509.0767, 100, 1e-4},
        {"the peak", 940, 10000, 1e-9},
        {"beyond the peak", 940, 20000, 1e-9},
        {"black", 64, 0, 1e-3},
    };
    for (const NitsCase& c : cases) {
        SCOPED_TRACE(c.what);
        double code = pq_code_from_nits(c.nits);
        EXPECT_NEAR(code, c.code, c.tolerance);
        if (c.nits <= 10000) {
            EXPECT_NEAR(pq_code_to_nits(code), c.nits, c.nits * 1e-9 + 1e-9);
        }
    }
}

TEST(P010, WordHoldsTheCodeInItsTopTenBits)
{
    const struct {
        double code;
        uint16_t word;
    } cases[] = {{64, 4096}, {940, 60160}, {512, 32768}, {489.61, 31335}, {1023, 65472}, {2000, 65472}, {-3, 0}, {NAN, 0}};
    for (const auto& c : cases) EXPECT_EQ(p010_word_from_code(c.code), c.word) << c.code;
}

struct PixelCase {
    const char* what;
    float r, g, b;  // scRGB
    double y, cb, cr;
    uint16_t y_word;  // 0: not checked
};

TEST(P010, CodesOfEdgePixels)
{
    const PixelCase cases[] = {
        {"scRGB white (80 nits)", 1, 1, 1, 489.6105, 512, 512, 31335},
        {"100 nits", 1.25f, 1.25f, 1.25f, 509.0767, 512, 512, 32581},
        {"10 000 nits", 125, 125, 125, 940, 512, 512, 60160},
        {"above 10 000 nits", 1000, 4000, 60000, 940, 512, 512, 60160},
        {"black", 0, 0, 0, 64, 512, 512, 4096},
        {"negative grey is black", -1, -1, -1, 64, 512, 512, 4096},
        {"dark grey", 0.01f, 0.01f, 0.01f, 185.6490, 512, 512, 0},
        {"bright grey", 7, 7, 7, 667.4124, 512, 512, 0},
    };
    for (const PixelCase& c : cases) {
        SCOPED_TRACE(c.what);
        P010Codes codes = p010_codes_from_scrgb(c.r, c.g, c.b);
        EXPECT_NEAR(codes.y, c.y, 1e-3);
        // Every neutral lands exactly on the chroma zero.
        EXPECT_EQ(p010_word_from_code(codes.cb), 32768);
        EXPECT_EQ(p010_word_from_code(codes.cr), 32768);
        if (c.y_word) {
            EXPECT_EQ(p010_word_from_code(codes.y), c.y_word);
        }
    }
}

// The primaries of the two spaces: red of Rec.709 is mostly red in BT.2020 with a little green;
// a green of BT.2020 (5, 80, 5 nits) lies outside Rec.709, so scRGB holds it with a negative red
// and blue, and it must come out as that green, not as the Rec.709 green it would be clipped to.
TEST(P010, ColoursOutsideRec709KeepTheirBt2020Value)
{
    const double m1 = 0.1593017578125, m2 = 78.84375, c1 = 0.8359375, c2 = 18.8515625, c3 = 18.6875;
    auto pq = [&](double nits) {
        double lm = pow(nits / 10000.0, m1);
        return pow((c1 + c2 * lm) / (1 + c3 * lm), m2);
    };
    auto codes_of_bt2020 = [&](double r, double g, double b) {
        double pr = pq(r), pg = pq(g), pb = pq(b);
        double y = 0.2627 * pr + 0.678 * pg + 0.0593 * pb;
        return P010Codes{64 + 876 * y, 512 + 896 * (pb - y) / 1.8814, 512 + 896 * (pr - y) / 1.4746};
    };
    const struct {
        const char* what;
        float r, g, b;
        P010Codes expected;
    } cases[] = {
        {"BT.2020 green", -0.48841353f, 1.12459365f, -0.03179272f, codes_of_bt2020(5, 80, 5)},
        {"Rec.709 red", 1, 0, 0, codes_of_bt2020(80 * 0.627403914, 80 * 0.069097289, 80 * 0.016391439)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        P010Codes got = p010_codes_from_scrgb(c.r, c.g, c.b);
        EXPECT_NEAR(got.y, c.expected.y, 0.05);
        EXPECT_NEAR(got.cb, c.expected.cb, 0.05);
        EXPECT_NEAR(got.cr, c.expected.cr, 0.05);
    }
    P010Codes clipped = p010_codes_from_scrgb(0, 1.12459365f, 0);
    P010Codes kept = p010_codes_from_scrgb(-0.48841353f, 1.12459365f, -0.03179272f);
    EXPECT_GT(fabs(kept.cr - clipped.cr), 20) << "the negative red was clipped away";
}

std::vector<uint16_t> half_frame(uint32_t width, uint32_t height, const float (*rgb)[3])
{
    std::vector<uint16_t> halfs((size_t)width * height * 4);
    for (size_t i = 0; i < (size_t)width * height; i++) {
        for (int k = 0; k < 3; k++) halfs[i * 4 + k] = float_to_half(rgb[i][k]);
        halfs[i * 4 + 3] = 0x3C00;
    }
    return halfs;
}

uint16_t word_at(const std::vector<uint8_t>& frame, size_t index)
{
    uint16_t w;
    memcpy(&w, &frame[index * 2], sizeof w);
    return w;
}

// A 4 × 2 frame of two chroma blocks: the left one of four different colours, the right one flat.
// The Y plane is packed in reading order, the CbCr pairs follow it (Cb first), and each pair is
// the mean of its own block's four pixels, from both rows.
TEST(P010, FrameLayoutAndChromaBlocks)
{
    const float rgb[8][3] = {
        {1, 0, 0}, {0, 1, 0}, {0.5f, 0.5f, 0.5f}, {0.5f, 0.5f, 0.5f},  // row 0
        {0, 0, 1}, {3, 3, 0}, {0.5f, 0.5f, 0.5f}, {0.5f, 0.5f, 0.5f},  // row 1
    };
    std::vector<uint16_t> halfs = half_frame(4, 2, rgb);
    std::vector<uint8_t> frame(4 * 2 * 3, 0xEE);
    p010_frame_from_scrgb(halfs.data(), 4 * 4, 4, 2, frame.data());

    for (size_t i = 0; i < 8; i++)
        EXPECT_EQ(word_at(frame, i), p010_word_from_code(p010_codes_from_scrgb(rgb[i][0], rgb[i][1], rgb[i][2]).y)) << i;
    double cb = 0, cr = 0;
    for (size_t i : {0, 1, 4, 5}) {
        P010Codes c = p010_codes_from_scrgb(rgb[i][0], rgb[i][1], rgb[i][2]);
        cb += c.cb / 4;
        cr += c.cr / 4;
    }
    EXPECT_EQ(word_at(frame, 8), p010_word_from_code(cb));
    EXPECT_EQ(word_at(frame, 9), p010_word_from_code(cr));
    EXPECT_NE(word_at(frame, 8), word_at(frame, 9));
    EXPECT_EQ(word_at(frame, 10), 32768);
    EXPECT_EQ(word_at(frame, 11), 32768);
}

// Staging rows come with a pitch wider than the row; the padding holds the largest word there
// is, so a copy that reads it gets both the peak and the sum wrong. The peak sits anywhere: in an
// earlier row than the last, in any lane of a group of eight, in the tail after the groups.
// Only the luma plane is measured; the chroma rows are copied by p010_rows_copy.
TEST(P010, LumaCopyPacksRowsAndMeasures)
{
    const struct {
        const char* what;
        uint32_t width, height, pitch;
        uint16_t peak;
        uint32_t peak_x, peak_y;  // every other word is below the peak
    } cases[] = {
        {"narrow", 2, 2, 64, 31335, 1, 1},
        {"odd words per pitch", 6, 4, 14, 60160, 5, 3},
        {"black", 4, 2, 16, 0, 3, 1},
        {"no padding", 8, 2, 16, 65472, 7, 1},
        {"eight words and a tail", 11, 3, 24, 40000, 10, 2},
        {"several groups of eight", 40, 2, 96, 32768, 39, 1},
        {"the first word of the frame", 16, 2, 40, 60160, 0, 0},
        {"the middle of a group, first row", 24, 3, 48, 50000, 11, 0},
        {"an odd place in the tail of a middle row", 13, 3, 28, 45000, 9, 1},
        {"the first lane of a group in a middle row", 16, 4, 32, 65472, 8, 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<uint8_t> src((size_t)c.pitch * c.height, 0xFF);
        std::vector<uint16_t> expected;
        uint64_t sum = 0;
        for (uint32_t y = 0; y < c.height; y++)
            for (uint32_t x = 0; x < c.width; x++) {
                bool at_peak = y == c.peak_y && x == c.peak_x;
                uint16_t word = at_peak ? c.peak : (uint16_t)(c.peak ? (x * 7 + y * 3) * 64 % c.peak : 0);
                memcpy(&src[(size_t)y * c.pitch + x * 2], &word, 2);
                expected.push_back(word);
                sum += word;
            }
        std::vector<uint8_t> dst((size_t)c.width * c.height * 2 + 2, 0xAB);
        P010LumaStats stats = p010_luma_copy(src.data(), c.pitch, c.width, c.height, dst.data());
        EXPECT_EQ(stats.peak, c.peak);
        EXPECT_EQ(stats.sum, sum);
        EXPECT_EQ(memcmp(dst.data(), expected.data(), expected.size() * 2), 0);
        EXPECT_EQ(dst[dst.size() - 2], 0xAB) << "wrote past the plane";
    }
}

// Only the row's bytes move: the source's padding stays behind and the destination's is untouched.
TEST(P010, RowsCopyBetweenPitches)
{
    const uint8_t src[3 * 6] = {1, 2, 3, 4, 0xFF, 0xFF, 5, 6, 7, 8, 0xFF, 0xFF, 9, 10, 11, 12, 0xFF, 0xFF};
    const struct {
        size_t dst_pitch;
        uint8_t expected[16];
    } cases[] = {
        {4, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 0xAB, 0xAB, 0xAB, 0xAB}},
        {5, {1, 2, 3, 4, 0xAB, 5, 6, 7, 8, 0xAB, 9, 10, 11, 12, 0xAB, 0xAB}},
    };
    for (const auto& c : cases) {
        uint8_t dst[16];
        memset(dst, 0xAB, sizeof dst);
        p010_rows_copy(src, 6, dst, c.dst_pitch, 4, 3);
        EXPECT_EQ(memcmp(dst, c.expected, sizeof dst), 0) << "destination pitch " << c.dst_pitch;
    }
}

// A row of 70 000 full-scale words: its sum passes 32 bits within the row.
TEST(P010, LumaSumOfAWideRowDoesNotWrap)
{
    const uint32_t width = 70000;
    std::vector<uint16_t> src(width, 65472);
    std::vector<uint8_t> dst((size_t)width * 2);
    P010LumaStats stats = p010_luma_copy((const uint8_t*)src.data(), (size_t)width * 2, width, 1, dst.data());
    EXPECT_EQ(stats.sum, (uint64_t)width * 65472);
    EXPECT_EQ(stats.peak, 65472);
}

} // namespace
