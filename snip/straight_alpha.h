// Freeform snips are premultiplied (colour already scaled by coverage), which is what the
// clipboard bitmaps and the overlay want. Image files store colour straight, not multiplied by
// alpha: written as they are, the soft edge pixels would come out too dark, a grey fringe around
// every freeform snip. The encoders hand over a straight copy instead.
#pragma once
#include "capture/snip_image.h"

// 1 when some pixel is neither fully transparent nor opaque (alpha strictly between 0 and 1):
// only then does straight colour differ from premultiplied.
int snip_image_has_partial_alpha(const SnipImage* image);

// Fills dst (empty on entry) with a copy of src whose partly transparent pixels have their
// colour divided by their alpha: 8-bit values rounded to nearest and at most 255, half floats
// divided in single precision. Opaque and fully transparent pixels are copied as they are.
// 0, with dst left empty, when src has no pixels or the memory is not there.
int snip_image_unpremultiply(const SnipImage* src, SnipImage* dst);

// The same rule for one row of 8-bit BGRA pixels, in place: encoders that convert row by row
// use it instead of copying the whole picture.
void snip_unpremultiply_row_8bit(uint8_t* bgra, uint32_t width);
