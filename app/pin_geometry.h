// The arithmetic of pinned snips, apart from their windows: the zoom ladder and the wheel's
// notches, opacity, where a zoomed pin goes so the point under the pointer stays put, where a pin
// goes when the displays change, and the scaled picture it shows. Sizes and positions are
// physical screen pixels; at 100 % one picture pixel is one screen pixel.
#pragma once
#include <stddef.h>
#include <stdint.h>

#include "base/types.h"

enum {
    PIN_ZOOM_MIN = 25,  // percent
    PIN_ZOOM_MAX = 400,
    PIN_OPACITY_MIN = 20,  // percent
    PIN_OPACITY_MAX = 100,
    PIN_OPACITY_STEP = 10,
    PIN_WHEEL_NOTCH = 120,  // the wheel's delta for one notch
    // A pin keeps at least this much of itself (or all of itself, when smaller) on a work area
    // each way, so it can still be grabbed.
    PIN_VISIBLE_MIN = 32,
    // The largest picture a pin shows: the window's surface is width * height * 4 bytes (128 MiB
    // at most), and mouse messages carry client coordinates in 16 signed bits.
    PIN_SHOWN_MAX_PIXELS = 1 << 25,
    PIN_SHOWN_MAX_SIDE = 32767,
};

// The zoom `notches` steps up (positive) or down (negative) the ladder 25, 32, 40, 50, 64, 80,
// 100, 125, 160, 200, 250, 320, 400: about x1.25 a step, with 100 on it. A percent between two
// steps goes to the next step in the direction asked; the ends hold.
int pin_zoom_step(int percent, int notches);
// The largest ladder step at or below `percent` at which a width x height picture fits the
// limits above; 0 when it fits at none.
int pin_zoom_limit(uint32_t width, uint32_t height, int percent);
// A side of the picture at `percent`, rounded, at least 1.
long pin_scaled_side(uint32_t side, int percent);
// The window of a picture zoomed to `percent` from `window`, which shows it at its present size:
// the picture point under `pointer` (screen) stays under it. A pointer outside the window counts
// as at the window's nearest edge.
RECT pin_zoom_rect(RECT window, POINT pointer, uint32_t width, uint32_t height, int percent);

// Opacity `notches` steps of 10 % up or down, held between 20 % and 100 %.
int pin_opacity_step(int percent, int notches);
// The constant alpha (0..255) the window is drawn with at `percent`.
uint8_t pin_opacity_alpha(int percent);

// Whole notches in the wheel delta gathered so far in *rest plus `delta`; the part of a notch
// left over stays in *rest. Turning the other way starts afresh, so half a notch one way never
// swallows a notch the other way.
int pin_wheel_notches(int* rest, int delta);

// Where a pin goes when the displays change. A pin that still shows PIN_VISIBLE_MIN pixels each
// way (or all of itself) on some work area stays; any other moves, keeping its size, onto the
// nearest work area (the smallest gap; on a tie the one it overlaps most, then the first):
// fully inside when it fits, by the least distance; along a side it does not fit, its left or
// top on the work area's. No work area: it stays.
RECT pin_keep_visible(RECT window, const RECT* work_areas, int count);

// The picture (premultiplied B, G, R, A, 8-bit) drawn at another size: each pixel of a smaller
// picture averages the block of source pixels it covers, which keeps thin lines and text
// readable; a larger picture repeats the nearest source pixel, so zoomed screen content stays
// sharp. Either way premultiplied stays premultiplied and clear stays clear. 0 when a size is 0
// or a pointer is missing, or the memory for the column table is not there.
int pin_scale_bgra(const uint8_t* src, uint32_t src_width, uint32_t src_height, size_t src_stride, uint8_t* dst,
                   uint32_t dst_width, uint32_t dst_height, size_t dst_stride);
