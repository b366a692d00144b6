// Redaction that removes what it hides: an area of a snip's own pixels is replaced, block by
// block, by each block's average, before anything is encoded or copied, so no file, clipboard
// format or sidecar made from the picture afterwards can carry the original pixels there.
#pragma once
#include <stdint.h>

#include "capture/snip_image.h"

// Blocks are 12 physical pixels square at 100 % scaling and grow with the monitor's scale
// (18 at 150 %, 24 at 200 %), rounded to nearest, never below 2 (a 1-pixel block would hide
// nothing).
enum { REDACT_BLOCK_AT_96_DPI = 12 };
uint32_t redact_block_size(uint32_t dpi);

// An area in the picture's pixels: left, top inclusive, right, bottom exclusive.
struct RedactArea {
    int32_t left, top, right, bottom;
};

// Pixelates the part of `area` that lies in the picture, in place: the grid of `block`-pixel
// squares starts at the area's top-left corner (blocks at its right and bottom edges are cut by
// the area and by the picture), and every pixel of a block gets the block's average, channel by
// channel (8-bit: rounded to nearest; half floats: averaged in double, a NaN or infinity counting
// as 0 so that one bad pixel cannot blank or keep a block). Premultiplied pixels average to a
// premultiplied pixel, so transparency outside a freeform outline stays as it was where a whole
// block is clear. Returns the number of pixels replaced (0 for an empty area or a block of 0).
uint64_t redact_pixelate(SnipImage* image, RedactArea area, uint32_t block);
