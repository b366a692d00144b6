// The first, straightforward freeform rasteriser, kept unchanged as the yardstick for the
// product's faster one: the tests demand byte-identical masks from both, and the benchmark
// measures how much faster the product is. Same contract as poly_mask_rasterize.
#pragma once
#include <stddef.h>
#include <stdint.h>

#include "base/types.h"

// Every edge is tested on every sub-scanline, so this is slow on long outlines; do not call it
// from product code.
void reference_poly_mask_rasterize(const POINT* points, int count, const RECT* area, uint8_t* out, size_t stride);

// Its own copy of the span coverage, so a change to the product's cannot move the yardstick.
void reference_span_accumulate(float* row, int width, float x0, float x1, float weight);
