// The captured or cropped picture shared by capture, crop, encoders, save job and overlay.
// 8-bit pictures are B, G, R, A bytes; float pictures are half-precision R, G, B, A in linear
// scRGB (1.0 = 80 nits). Rows are top to bottom with no padding. The record owns its pixels:
// move it by copying the record and zeroing the source (snip_image_move); free it once.
#pragma once
#include <stdint.h>

// The colour volume of the display an HDR picture was taken from, as the display reports it:
// CIE 1931 chromaticities and luminance in nits. All 0 when it reported none.
struct SnipMastering {
    float red_x, red_y, green_x, green_y, blue_x, blue_y, white_x, white_y;
    float max_nits, min_nits;
};

struct SnipImage {
    uint32_t width;            // 1..65535
    uint32_t height;           // 1..65535
    uint32_t stride;           // width * bytes_per_pixel
    uint32_t bytes_per_pixel;  // 4 or 8
    uint8_t* pixels;           // stride * height bytes from the process heap, zero-filled
    int is_float;
    float sdr_white_nits;      // SDR white of the displays at capture time; 80 when unknown
    SnipMastering mastering;   // of the display in advanced colour at capture time; 0s when unknown
};

enum { SNIP_IMAGE_MAX_SIDE = 65535 };

// Zeroes the record, then allocates a zero-filled picture; 0 (record left empty) when a side
// is 0 or above SNIP_IMAGE_MAX_SIDE, or the memory is not there.
int snip_image_alloc(SnipImage* image, uint32_t width, uint32_t height, int is_float);
int snip_image_alloc_8bit(SnipImage* image, uint32_t width, uint32_t height);
void snip_image_free(SnipImage* image);            // empty records are fine
void snip_image_move(SnipImage* to, SnipImage* from);  // `to` must be empty
