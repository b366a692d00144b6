#include "record/p010.h"

#include <math.h>
#include <string.h>

#include "capture/half.h"

namespace {

// SMPTE ST 2084.
const double PQ_M1 = 0.1593017578125;
const double PQ_M2 = 78.84375;
const double PQ_C1 = 0.8359375;
const double PQ_C2 = 18.8515625;
const double PQ_C3 = 18.6875;
const double PQ_PEAK_NITS = 10000.0;
const double SCRGB_NITS = 80.0;  // scRGB 1.0

// Rec.709 primaries to BT.2020 primaries, both linear.
const double RGB709_TO_2020[3][3] = {
    {0.627403914, 0.329283028, 0.043313058},
    {0.069097289, 0.919540395, 0.011362316},
    {0.016391439, 0.088013308, 0.895595253},
};
// BT.2020 non-constant-luminance weights.
const double KR = 0.2627;
const double KB = 0.0593;

// 10-bit limited range.
const double LUMA_BLACK = 64.0;
const double LUMA_SPAN = 876.0;
const double CHROMA_ZERO = 512.0;
const double CHROMA_SPAN = 896.0;

// Linear light relative to 10 000 nits, to the PQ signal 0..1.
double pq_from_linear(double l)
{
    double lm = pow(l > 0.0 ? l : 0.0, PQ_M1);
    return pow((PQ_C1 + PQ_C2 * lm) / (1.0 + PQ_C3 * lm), PQ_M2);
}

} // namespace

double pq_code_to_nits(double code)
{
    double x = (code - LUMA_BLACK) / LUMA_SPAN;
    if (!(x > 0.0)) return 0.0;
    if (x > 1.0) x = 1.0;
    double p = pow(x, 1.0 / PQ_M2);
    double numerator = p - PQ_C1;
    double denominator = PQ_C2 - PQ_C3 * p;
    if (numerator <= 0.0) numerator = 0.0;
    if (denominator <= 0.0) return 0.0;  // never below 0 for x in 0..1; kept so a bad code cannot divide by it
    return pow(numerator / denominator, 1.0 / PQ_M1) * PQ_PEAK_NITS;
}

double pq_code_from_nits(double nits)
{
    double l = nits / PQ_PEAK_NITS;
    if (l > 1.0) l = 1.0;
    return LUMA_BLACK + LUMA_SPAN * pq_from_linear(l);
}

uint16_t p010_word_from_code(double code)
{
    if (!(code > 0.0)) code = 0.0;
    if (code > 1023.0) code = 1023.0;
    return (uint16_t)(code * 64.0 + 0.5);
}

P010Codes p010_codes_from_scrgb(float r, float g, float b)
{
    const double rgb[3] = {r * SCRGB_NITS, g * SCRGB_NITS, b * SCRGB_NITS};
    double pq[3];
    for (int i = 0; i < 3; i++) {
        // The matrix runs on signed values so that a colour outside Rec.709 keeps its BT.2020 value;
        // only the result is clamped.
        double l = RGB709_TO_2020[i][0] * rgb[0] + RGB709_TO_2020[i][1] * rgb[1] + RGB709_TO_2020[i][2] * rgb[2];
        if (!(l > 0.0)) l = 0.0;
        if (l > PQ_PEAK_NITS) l = PQ_PEAK_NITS;
        pq[i] = pq_from_linear(l / PQ_PEAK_NITS);
    }
    double y = KR * pq[0] + (1.0 - KR - KB) * pq[1] + KB * pq[2];
    P010Codes c;
    c.y = LUMA_BLACK + LUMA_SPAN * y;
    c.cb = CHROMA_ZERO + CHROMA_SPAN * (pq[2] - y) / 1.8814;
    c.cr = CHROMA_ZERO + CHROMA_SPAN * (pq[0] - y) / 1.4746;
    return c;
}

void p010_frame_from_scrgb(const uint16_t* halfs, size_t stride, uint32_t width, uint32_t height, uint8_t* frame)
{
    uint16_t* luma = (uint16_t*)frame;
    uint16_t* chroma = luma + (size_t)width * height;
    for (uint32_t y = 0; y < height; y += 2) {
        for (uint32_t x = 0; x < width; x += 2) {
            double cb = 0.0, cr = 0.0;
            for (uint32_t dy = 0; dy < 2; dy++)
                for (uint32_t dx = 0; dx < 2; dx++) {
                    const uint16_t* p = halfs + (size_t)(y + dy) * stride + (size_t)(x + dx) * 4;
                    P010Codes c = p010_codes_from_scrgb(half_to_float(p[0]), half_to_float(p[1]), half_to_float(p[2]));
                    uint16_t word = p010_word_from_code(c.y);
                    memcpy(&luma[(size_t)(y + dy) * width + x + dx], &word, sizeof word);
                    cb += c.cb;
                    cr += c.cr;
                }
            // The mean of the codes is the code of the mean: the mapping is linear.
            uint16_t pair[2] = {p010_word_from_code(cb / 4.0), p010_word_from_code(cr / 4.0)};
            memcpy(&chroma[(size_t)(y / 2) * width + x], pair, sizeof pair);
        }
    }
}

void p010_rows_copy(const uint8_t* src, size_t src_pitch, uint8_t* dst, size_t dst_pitch, size_t row_bytes,
                    uint32_t rows)
{
    for (uint32_t row = 0; row < rows; row++) memcpy(dst + (size_t)row * dst_pitch, src + (size_t)row * src_pitch, row_bytes);
}

P010LumaStats p010_luma_copy(const uint8_t* src, size_t src_pitch, uint32_t width, uint32_t height, uint8_t* dst)
{
    P010LumaStats stats = {0, 0};
    const size_t row_bytes = (size_t)width * 2;
    for (uint32_t row = 0; row < height; row++) {
        uint8_t* out = dst + (size_t)row * row_bytes;
        memcpy(out, src + (size_t)row * src_pitch, row_bytes);
        // The row just written is in the cache; the words are read back from there. The sum of
        // 65 536 words fits 32 bits, so the wide add happens once a row on any real width.
        uint16_t peak = stats.peak;
        for (uint32_t x0 = 0; x0 < width; x0 += 65536) {
            uint32_t end = width - x0 > 65536 ? x0 + 65536 : width;
            uint32_t sum = 0;
            for (uint32_t x = x0; x < end; x++) {
                uint16_t word;
                memcpy(&word, out + (size_t)x * 2, sizeof word);
                peak = word > peak ? word : peak;
                sum += word;
            }
            stats.sum += sum;
        }
        stats.peak = peak;
    }
    return stats;
}
