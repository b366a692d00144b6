// The colour maths of HDR video frames, free of any device: the PQ transfer (SMPTE ST 2084) on
// 10-bit limited-range codes, what the converter's shaders compute from an scRGB pixel (BT.2020
// PQ Y'CbCr codes and the 16-bit words that hold them), and the copy of the read-back planes into
// a P010 frame while measuring its light. The converter (hdr_video.cpp) calls p010_luma_copy and
// p010_rows_copy per frame; the rest is the yardstick its output is checked against.
#pragma once
#include <stddef.h>
#include <stdint.h>

// Nits of a 10-bit limited-range PQ code given as a real number (64 = 0, 940 and above = 10 000).
double pq_code_to_nits(double code);
// The inverse: the code of a light level in nits, clamped to 64..940.
double pq_code_from_nits(double nits);

// The 10-bit code in the top ten bits of a word: clamp(code, 0, 1023) × 64, rounded.
uint16_t p010_word_from_code(double code);

// Y', Cb, Cr as 10-bit codes (unrounded) of one linear scRGB pixel (1.0 = 80 nits, negatives are
// colours outside Rec.709), as the luma shader and one sample of the chroma shader compute them.
struct P010Codes {
    double y, cb, cr;
};
P010Codes p010_codes_from_scrgb(float r, float g, float b);

// A whole P010 frame (width × height × 3 bytes, the Y plane then the CbCr plane, rows packed) from
// half-float R, G, B, A pixels, stride in halfs; each chroma pair is the mean of its 2 × 2 block.
// Width and height are even.
void p010_frame_from_scrgb(const uint16_t* halfs, size_t stride, uint32_t width, uint32_t height, uint8_t* frame);

// Copies `rows` rows of `row_bytes` between two pitched buffers (the read-back of a mapped texture).
void p010_rows_copy(const uint8_t* src, size_t src_pitch, uint8_t* dst, size_t dst_pitch, size_t row_bytes,
                    uint32_t rows);

// The luma plane: height rows of width 16-bit words from a pitched source into packed rows, with
// the largest word and the sum of all words.
struct P010LumaStats {
    uint16_t peak;
    uint64_t sum;
};
P010LumaStats p010_luma_copy(const uint8_t* src, size_t src_pitch, uint32_t width, uint32_t height, uint8_t* dst);
