// Selection geometry of the overlay, in picture pixels: clamping, the rectangle a drag or an
// outline spans, the growing outline, and the numbers the renderer feeds its shaders.
#pragma once
#include <stdint.h>

#include "base/types.h"

enum { OVERLAY_MAX_POINTS = 8192, OVERLAY_FIRST_POINT_CAPACITY = 256, FREEFORM_MIN_STEP = 3 };

long min_long(long a, long b);
long max_long(long a, long b);
// left/top at least 0, right/bottom at most the picture, then right >= left and bottom >= top.
void clamp_to_picture(RECT* r, uint32_t width, uint32_t height);
int rect_is_empty(const RECT* r);
// (min x, min y, max x + 1, max y + 1); (0, 0, 0, 0) for no points.
RECT poly_bounds(const POINT* points, int count);
// The rectangle between a drag's anchor and the mouse; the far row and column are excluded.
RECT drag_rect(POINT anchor, POINT cursor);
// A released drag selects when it spans at least 2 x 2 pixels after clamping.
int drag_accepted(const RECT* clamped);
// A freeform point is kept when it is the first, or 3 or more pixels away in x or y.
int freeform_point_wanted(const POINT* points, int count, POINT p);

// Appends p, growing the heap array from 256 by doubling; 0 when full (8192) or out of memory.
int points_append(POINT** points, int* count, int* capacity, POINT p);

// The shaders' constant block: dst in normalised device coordinates (x0, y0, x1, y1), src and
// src2 in texture coordinates, and the tint.
struct QuadConstants {
    float dst[4];
    float src[4];
    float src2[4];
    float tint[4];
};
// Rectangles in picture pixels; a missing source or mask rectangle means the whole texture.
QuadConstants quad_constants(const RECT* dst, const RECT* src, const RECT* mask, uint32_t width, uint32_t height,
                             float r, float g, float b, float a);
// The multiplier that darkens the picture outside the selection (linear light for float pictures).
float overlay_dim_factor(int dim_percent, int is_float);
// An sRGB colour as the renderer draws it: unchanged on 8-bit pictures; on float pictures in
// linear light at the desktop's SDR white (white <= 1 counts as 80 nits).
void overlay_colour(const float srgb[3], int is_float, float sdr_white_nits, float out[3]);
