// Turns the full-desktop picture and the overlay's answer into the picture that is saved:
// snip_apply_selection crops to the chosen rectangle (and, for a freeform outline, makes the
// outside transparent through snip_apply_coverage); the caller then frees the full picture and
// the result (overlay_result_free). Pixel formats are kept: 8-bit stays BGRA, float stays half RGBA.
#pragma once
#include <stddef.h>
#include <stdint.h>

#include "base/types.h"
#include "capture/snip_image.h"
#include "overlay/overlay_result.h"

// Zeroes dst, then fills it with the part of src inside rect (clamped to the picture; right and
// bottom exclusive). 1 on success; 0 when an argument is missing, src is empty, nothing of the
// rectangle lies inside the picture, or the memory is not there. Keeps src's sdr_white_nits.
int snip_image_crop(const SnipImage* src, const RECT* rect, SnipImage* dst);

// The picture to save for a confirmed selection; 1 on success, 0 when there is nothing to save
// (a pointer missing, taken 0, or an empty crop). dst is zeroed first.
int snip_apply_selection(const SnipImage* picture, const OverlayResult* result, SnipImage* dst);

// Scales every pixel by its coverage byte m (0 outside, 255 inside), giving premultiplied alpha:
// 8-bit B, G, R become floor(v * m / 255) and A becomes m; float R, G, B are multiplied by m / 255
// and A becomes m / 255. The captured alpha is replaced, not multiplied. The mask has one byte
// per pixel, image->width bytes used per row, rows mask_stride bytes apart.
void snip_apply_coverage(SnipImage* image, const uint8_t* mask, size_t mask_stride);

// Frees the freeform outline (process heap) and the marks, leaving poly null, polyCount 0 and
// the marks empty; a result without points or marks, or one freed already, is fine.
void overlay_result_free(OverlayResult* result);
