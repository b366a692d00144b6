#include "snip/hdr_png.h"

#include <math.h>
#include <string.h>

#include "base/byte_order.h"
#include "capture/display_colour_units.h"
#include "capture/half.h"
#include "capture/pq.h"

namespace {

const double HALF_MAX = 65504.0;
const uint32_t WORD_TOP = 65535;

// The PQ word of a light level is found without the transfer's two powers: the light's bucket
// (its binary exponent and the top twelve bits of its mantissa, from 2^-24 nits up) gives the
// word at the bucket's lower edge, and no bucket spans more than two steps of the word, so two
// comparisons with the levels at which the word steps up finish it, without a branch. The step
// levels are the transfer's inverse at each word's half-way point, so the result is the rounded
// formula (right at a half-way point both sides' powers round in their last bits, and the word
// there may go either way; a light 10^-12 away from it already gets the formula's word).
const int BUCKET_LOW_EXPONENT = -24;   // below 2^-24 nits lie words 0..2 only
const int BUCKET_HIGH_EXPONENT = 13;   // 2^13..2^14 holds 10 000 nits
const int BUCKET_MANTISSA_BITS = 12;
const int BUCKETS = 1 + (BUCKET_HIGH_EXPONENT - BUCKET_LOW_EXPONENT + 1) * (1 << BUCKET_MANTISSA_BITS);
const double BUCKET_LOW_NITS = 1.0 / (1 << -BUCKET_LOW_EXPONENT);  // 2^-24

struct PqTables {
    double step[WORD_TOP + 1];  // the light at which the word becomes k + 1; the last never is
    uint16_t first[BUCKETS];   // the word at each bucket's lower edge
    float from_half[65536];    // every half float as a float
};

PqTables g_tables;

int bucket_of(double nits)
{
    if (!(nits >= BUCKET_LOW_NITS)) return 0;
    uint64_t bits;
    memcpy(&bits, &nits, sizeof bits);
    int exponent = (int)((bits >> 52) & 0x7FF) - 1023;
    int mantissa = (int)((bits >> (52 - BUCKET_MANTISSA_BITS)) & ((1u << BUCKET_MANTISSA_BITS) - 1));
    return 1 + ((exponent - BUCKET_LOW_EXPONENT) << BUCKET_MANTISSA_BITS) + mantissa;
}

// The number of step levels at or below the light: its word.
uint16_t steps_below(double nits)
{
    uint32_t low = 0, high = WORD_TOP;
    while (low < high) {
        uint32_t mid = (low + high) / 2;
        if (g_tables.step[mid] <= nits) low = mid + 1;
        else high = mid;
    }
    return (uint16_t)low;
}

int tables_make(void)
{
    for (uint32_t k = 0; k < WORD_TOP; k++) g_tables.step[k] = pq_nits_from_signal((k + 0.5) / WORD_TOP);
    g_tables.step[WORD_TOP] = INFINITY;
    g_tables.first[0] = 0;
    for (int b = 1; b < BUCKETS; b++) {
        int exponent = BUCKET_LOW_EXPONENT + ((b - 1) >> BUCKET_MANTISSA_BITS);
        int mantissa = (b - 1) & ((1 << BUCKET_MANTISSA_BITS) - 1);
        double lower = ldexp(1.0 + ldexp((double)mantissa, -BUCKET_MANTISSA_BITS), exponent);
        g_tables.first[b] = steps_below(lower);
    }
    for (uint32_t h = 0; h < 65536; h++) g_tables.from_half[h] = half_to_float((uint16_t)h);
    return 1;
}

uint16_t word_fast(double nits)
{
    if (!(nits > 0.0)) return 0;
    if (nits >= PQ_PEAK_NITS) return (uint16_t)WORD_TOP;
    uint32_t word = g_tables.first[bucket_of(nits)];
    word += g_tables.step[word] <= nits;
    word += g_tables.step[word] <= nits;
    return (uint16_t)word;
}

double finite_channel(float v)
{
    if (v != v) return 0.0;
    if (v > HALF_MAX) return HALF_MAX;
    if (v < -HALF_MAX) return -HALF_MAX;
    return v;
}

// The BT.2020 light of a premultiplied pixel in straight colour, clamped to 0..10 000 nits, and
// its alpha clamped to 0..1 (NaN: 0). Shared by the formula and the fast path, so both clamp alike.
double pixel_light(const float rgba[4], double light[3])
{
    double alpha = rgba[3];
    if (!(alpha > 0.0)) {
        light[0] = light[1] = light[2] = 0.0;
        return 0.0;
    }
    if (alpha > 1.0) alpha = 1.0;
    double r = finite_channel(rgba[0]), g = finite_channel(rgba[1]), b = finite_channel(rgba[2]);
    if (alpha < 1.0) {
        r /= alpha;
        g /= alpha;
        b /= alpha;
    }
    bt2020_nits_from_scrgb(r, g, b, light);
    for (int i = 0; i < 3; i++) {
        if (!(light[i] > 0.0)) light[i] = 0.0;
        if (light[i] > PQ_PEAK_NITS) light[i] = PQ_PEAK_NITS;
    }
    return alpha;
}

double brightest(const double light[3])
{
    double top = light[0] > light[1] ? light[0] : light[1];
    return top > light[2] ? top : light[2];
}

uint16_t alpha_word(double alpha) { return (uint16_t)(alpha * WORD_TOP + 0.5); }

} // namespace

uint16_t hdr_pq_word(double nits)
{
    if (!(nits > 0.0)) return 0;
    if (nits >= PQ_PEAK_NITS) return (uint16_t)WORD_TOP;
    return (uint16_t)floor(WORD_TOP * pq_signal_from_nits(nits) + 0.5);
}

void hdr_png_pixel(const uint16_t half_rgba[4], uint16_t words[4], double* max_nits)
{
    float rgba[4];
    for (int i = 0; i < 4; i++) rgba[i] = half_to_float(half_rgba[i]);
    double light[3];
    double alpha = pixel_light(rgba, light);
    for (int i = 0; i < 3; i++) words[i] = hdr_pq_word(light[i]);
    words[3] = alpha_word(alpha);
    *max_nits = brightest(light);
}

void hdr_png_tables_ready(void)
{
    // Made once, by whichever thread comes first; the others wait for it.
    static const int made = tables_make();
    (void)made;
}

uint16_t hdr_pq_word_fast(double nits)
{
    hdr_png_tables_ready();
    return word_fast(nits);
}

void hdr_png_row(const uint16_t* half_rgba, uint32_t width, int channels, uint8_t* out, HdrLight* light)
{
    hdr_png_tables_ready();
    double top = light->max_nits, sum = 0.0;
    // Screens are full of runs of one colour: a pixel like the one before it takes its samples.
    uint64_t last = 0;
    double last_top = 0.0;
    const int bytes = 2 * channels;
    for (uint32_t x = 0; x < width; x++, half_rgba += 4, out += bytes) {
        uint64_t pixel;
        memcpy(&pixel, half_rgba, sizeof pixel);
        if (x > 0 && pixel == last) {
            memcpy(out, out - bytes, (size_t)bytes);
            sum += last_top;
            continue;
        }
        const float rgba[4] = {g_tables.from_half[half_rgba[0]], g_tables.from_half[half_rgba[1]],
                               g_tables.from_half[half_rgba[2]], g_tables.from_half[half_rgba[3]]};
        double nits[3];
        double alpha = pixel_light(rgba, nits);
        for (int i = 0; i < 3; i++) be16_put(out + 2 * i, word_fast(nits[i]));
        if (channels == 4) be16_put(out + 6, alpha_word(alpha));
        last = pixel;
        last_top = brightest(nits);
        sum += last_top;
        if (last_top > top) top = last_top;
    }
    light->max_nits = top;
    light->sum_nits += sum;
}

int hdr_png_has_alpha(const SnipImage* image)
{
    for (uint32_t y = 0; y < image->height; y++) {
        const uint16_t* px = (const uint16_t*)(image->pixels + (size_t)y * image->stride);
        // Opaque: 1.0 up to +infinity (which counts as 1); below, negative and NaN are not.
        for (uint32_t x = 0; x < image->width; x++)
            if (px[x * 4 + 3] < 0x3C00 || px[x * 4 + 3] > 0x7C00) return 1;
    }
    return 0;
}

void hdr_png_cicp(uint8_t out[HDR_CICP_BYTES])
{
    out[0] = 9;   // colour primaries: BT.2020
    out[1] = 16;  // transfer: SMPTE ST 2084 (PQ)
    out[2] = 0;   // matrix: none, the samples are R, G, B
    out[3] = 1;   // full range
}

int hdr_png_mdcv(const SnipMastering* m, uint8_t out[HDR_MDCV_BYTES])
{
    if (!(m->green_x > 0.0f) || !(m->white_x > 0.0f)) return 0;
    const float chromaticities[8] = {m->red_x, m->red_y, m->green_x, m->green_y,
                                     m->blue_x, m->blue_y, m->white_x, m->white_y};
    for (int i = 0; i < 8; i++) be16_put(out + 2 * i, units_fixed_point(chromaticities[i], 50000.0, 65535.0));
    be32_put(out + 16, units_fixed_point(m->max_nits, 10000.0, 4294967295.0));
    be32_put(out + 20, units_fixed_point(m->min_nits, 10000.0, 4294967295.0));
    return 1;
}

void hdr_png_clli(const HdrLight* light, uint64_t pixels, uint8_t out[HDR_CLLI_BYTES])
{
    double mean = pixels ? light->sum_nits / (double)pixels : 0.0;
    be32_put(out, units_fixed_point(light->max_nits, 10000.0, 4294967295.0));
    be32_put(out + 4, units_fixed_point(mean, 10000.0, 4294967295.0));
}
