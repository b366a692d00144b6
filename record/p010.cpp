#include "record/p010.h"

#include <math.h>
#include <string.h>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "capture/half.h"
#include "capture/pq.h"

namespace {

// BT.2020 non-constant-luminance weights.
const double KR = 0.2627;
const double KB = 0.0593;

// 10-bit limited range.
const double LUMA_BLACK = 64.0;
const double LUMA_SPAN = 876.0;
const double CHROMA_ZERO = 512.0;
const double CHROMA_SPAN = 896.0;

// One row of luma words copied while its peak and sum are added to the stats. This runs once per
// recorded frame over every pixel, so it keeps close to the speed of a plain copy: one pass, eight
// words at a time where the processor has SSE2 (every x86-64 one), the plain loop for the rest.
void luma_row_copy(const uint8_t* src, uint8_t* dst, uint32_t width, P010LumaStats* stats)
{
    uint32_t x = 0;
    uint16_t peak = stats->peak;
    uint64_t sum = 0;
#if defined(__SSE2__)
    // SSE2 compares and multiplies only signed words: each word is taken as word - 32768 (its top
    // bit flipped), and 32768 per word is added back to the sum afterwards.
    const __m128i flip = _mm_set1_epi16((short)0x8000);
    const __m128i ones = _mm_set1_epi16(1);
    __m128i top = _mm_xor_si128(_mm_set1_epi16((short)peak), flip);
    while (x + 8 <= width) {
        // Each 32-bit lane takes two words (at most ±65 536) per step: 8192 steps stay far
        // inside its range.
        __m128i lanes = _mm_setzero_si128();
        uint32_t end = width - x >= 8 * 8192 ? x + 8 * 8192 : width - (width - x) % 8;
        uint32_t first = x;
        for (; x < end; x += 8) {
            __m128i words = _mm_loadu_si128((const __m128i*)(src + (size_t)x * 2));
            _mm_storeu_si128((__m128i*)(dst + (size_t)x * 2), words);
            __m128i centred = _mm_xor_si128(words, flip);
            top = _mm_max_epi16(top, centred);
            lanes = _mm_add_epi32(lanes, _mm_madd_epi16(centred, ones));
        }
        int32_t part[4];
        _mm_storeu_si128((__m128i*)part, lanes);
        sum += (uint64_t)((int64_t)part[0] + part[1] + part[2] + part[3] + (int64_t)32768 * (x - first));
    }
    int16_t tops[8];
    _mm_storeu_si128((__m128i*)tops, top);
    for (int i = 0; i < 8; i++) {
        uint16_t word = (uint16_t)((uint16_t)tops[i] ^ 0x8000);
        peak = word > peak ? word : peak;
    }
#endif
    if (x < width) memcpy(dst + (size_t)x * 2, src + (size_t)x * 2, (size_t)(width - x) * 2);
    for (; x < width; x++) {
        uint16_t word;
        memcpy(&word, src + (size_t)x * 2, sizeof word);
        peak = word > peak ? word : peak;
        sum += word;
    }
    stats->peak = peak;
    stats->sum += sum;
}

} // namespace

double pq_code_to_nits(double code) { return pq_nits_from_signal((code - LUMA_BLACK) / LUMA_SPAN); }

double pq_code_from_nits(double nits) { return LUMA_BLACK + LUMA_SPAN * pq_signal_from_nits(nits); }

uint16_t p010_word_from_code(double code)
{
    if (!(code > 0.0)) code = 0.0;
    if (code > 1023.0) code = 1023.0;
    return (uint16_t)(code * 64.0 + 0.5);
}

P010Codes p010_codes_from_scrgb(float r, float g, float b)
{
    double light[3], pq[3];
    bt2020_nits_from_scrgb(r, g, b, light);  // only the result is clamped, by the transfer
    for (int i = 0; i < 3; i++) pq[i] = pq_signal_from_nits(light[i]);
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
    for (uint32_t row = 0; row < height; row++)
        luma_row_copy(src + (size_t)row * src_pitch, dst + (size_t)row * width * 2, width, &stats);
    return stats;
}
