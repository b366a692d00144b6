// Coverage mask of a freeform outline: a closed polygon (even-odd fill) turned into one byte
// per pixel, 0 outside, 255 inside, anti-aliased along the edge. The overlay's cut-out and the
// saved snip use this same function, so both show exactly the same edge.
#pragma once
#include <stddef.h>
#include <stdint.h>

#include "base/types.h"

// Fills (bottom - top) rows of (right - left) bytes, `stride` bytes apart; byte (i, j) is the
// coverage of picture pixel (left + i, top + j). Fewer than 3 points give an all-zero mask;
// a scratch allocation failure writes nothing.
void poly_mask_rasterize(const POINT* points, int count, const RECT* area, uint8_t* out, size_t stride);

// Adds the span [x0, x1) of one sub-scanline to a row of `width` coverage values, each pixel
// getting the length of the span inside it times `weight`.
void span_accumulate(float* row, int width, float x0, float x1, float weight);
