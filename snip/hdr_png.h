// The pixels and colour chunks of HDR snips saved as 16-bit PNG: the frozen scRGB picture (linear,
// Rec.709 primaries, 1.0 = 80 nits) moved to BT.2020 primaries and PQ-encoded (10 000 nits = 65535)
// from each channel's absolute light, which is what cICP's code points 9 (BT.2020), 16 (PQ), 0 (RGB),
// full range say. Browsers that read cICP show such a file in HDR; everything else still opens it
// as an ordinary 16-bit PNG. The writer itself is snip/png_writer.h.
#pragma once
#include <stddef.h>
#include <stdint.h>

#include "capture/snip_image.h"

// The light of a picture as the content light level chunk counts it: each pixel's brightest
// BT.2020 channel in nits (after the clamp to 0..10 000), its maximum and its sum over the pixels.
struct HdrLight {
    double max_nits;
    double sum_nits;
};

// The 16-bit PQ word of a light level: round(65535 × PQ(nits)), 0 for NaN and anything at or below
// 0, 65535 from 10 000 nits up. Computed from the formula: the yardstick of the tables below.
uint16_t hdr_pq_word(double nits);

// One premultiplied scRGB half-float pixel (R, G, B, A), straight in the file: its colour divided by
// its alpha, moved to BT.2020 and clamped to 0..10 000 nits, then the three PQ words and the alpha
// word (alpha clamped to 0..1, × 65535). An input channel that is NaN counts as 0 and an infinite
// one as the largest half (±65504), so NaN gives black and +∞ the brightest light; a pixel with no
// alpha (0 or NaN) is black and transparent. *max_nits gets the pixel's brightest channel. From the
// formula, for the tests; hdr_png_row is the fast path with the same results.
void hdr_png_pixel(const uint16_t half_rgba[4], uint16_t words[4], double* max_nits);

// A row of width such pixels as the file stores it: R, G, B (and A when channels is 4) as
// big-endian 16-bit words, the row's light added to *light. The PQ words come from tables made
// once per process (hdr_png_tables_ready makes them; call it before threads share the work).
void hdr_png_row(const uint16_t* half_rgba, uint32_t width, int channels, uint8_t* out, HdrLight* light);
void hdr_png_tables_ready(void);
// The tables' word for a light level, as hdr_png_row finds it: for the tests.
uint16_t hdr_pq_word_fast(double nits);

// 1 when some pixel of the half-float picture is not fully opaque (alpha below 1, or NaN): only
// then does the file carry alpha.
int hdr_png_has_alpha(const SnipImage* image);

// The data of the colour chunks, every number big-endian as the PNG format has them.
enum { HDR_CICP_BYTES = 4, HDR_MDCV_BYTES = 24, HDR_CLLI_BYTES = 8 };
void hdr_png_cicp(uint8_t out[HDR_CICP_BYTES]);
// Chromaticities in 0.00002 and luminance in 0.0001 nits, red, green, blue then white; 0 when the
// display reported no mastering volume (no green or white chromaticity), and nothing is written.
int hdr_png_mdcv(const SnipMastering* mastering, uint8_t out[HDR_MDCV_BYTES]);
// Maximum content light level and maximum frame-average light level in 0.0001 nits: the
// picture's brightest channel and the mean over `pixels` of each pixel's brightest channel.
void hdr_png_clli(const HdrLight* light, uint64_t pixels, uint8_t out[HDR_CLLI_BYTES]);
