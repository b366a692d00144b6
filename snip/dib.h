// The two clipboard bitmaps of an 8-bit snip: the V5 bitmap (the BGRA bytes as they are, with
// an alpha mask) and the plain bitmap (composed over white, for programs that ignore alpha).
// dib_size tells how many bytes a bitmap needs; dib_build writes header and rows into them.
#pragma once
#include <stddef.h>
#include <stdint.h>

#include "capture/snip_image.h"

// The platform's bitmap headers, field for field (little-endian, no padding).
#pragma pack(push, 1)
struct DibInfoHeader {
    uint32_t size;
    int32_t width;
    int32_t height;  // positive: rows bottom-up
    uint16_t planes;
    uint16_t bit_count;
    uint32_t compression;
    uint32_t size_image;
    int32_t x_pels_per_meter;
    int32_t y_pels_per_meter;
    uint32_t colours_used;
    uint32_t colours_important;
};

struct DibV5Header {
    DibInfoHeader info;
    uint32_t red_mask;
    uint32_t green_mask;
    uint32_t blue_mask;
    uint32_t alpha_mask;
    uint32_t colour_space;
    int32_t endpoints[9];  // CIEXYZTRIPLE, unused with sRGB
    uint32_t gamma_red;
    uint32_t gamma_green;
    uint32_t gamma_blue;
    uint32_t intent;
    uint32_t profile_data;
    uint32_t profile_size;
    uint32_t reserved;
};
#pragma pack(pop)

static_assert(sizeof(DibInfoHeader) == 40, "BITMAPINFOHEADER is 40 bytes");
static_assert(sizeof(DibV5Header) == 124, "BITMAPV5HEADER is 124 bytes");

enum : uint32_t {
    DIB_BI_RGB = 0,
    DIB_BI_BITFIELDS = 3,
    DIB_LCS_SRGB = 0x73524742,  // 'sRGB'
    DIB_LCS_GM_IMAGES = 4,
};

// Header plus stride * height bytes; 0 for a float or empty picture, or one whose size the
// header's 32-bit size field cannot hold.
size_t dib_size(const SnipImage* image, int v5);

// Writes the whole bitmap into out (at least dib_size bytes); 1 on success, 0 when it does
// not fit or dib_size is 0.
int dib_build(uint8_t* out, size_t cap, const SnipImage* image, int v5);
