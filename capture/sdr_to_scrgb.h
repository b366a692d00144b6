// 8-bit sRGB pictures (GDI copies) into float scRGB pictures, so a display taken without its
// duplication fits into an HDR snip: linear light scaled so SDR white lands at the picture's
// white (white / 80 in scRGB, 1.0 = 80 nits), alpha 1.0. The inverse of tone_map_to_sdr
// without roll-off: mapping the result back gives the original bytes.
#pragma once
#include <stddef.h>
#include <stdint.h>

// src: B, G, R, A bytes (alpha ignored), src_stride in bytes; dst: half R, G, B, A,
// dst_stride in halfs. A white below 1 nit (or NaN) counts as 80.
void scrgb_from_sdr(const uint8_t* src, size_t src_stride, uint16_t* dst, size_t dst_stride, uint32_t width,
                    uint32_t height, float sdr_white_nits);
