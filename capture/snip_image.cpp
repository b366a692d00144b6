/*
 * Allocates, frees and hands over pictures whose pixel buffer has a single owner.
 */
#include "capture/snip_image.h"

#include <string.h>

#include "base/heap.h"

int snip_image_alloc(SnipImage* image, uint32_t width, uint32_t height, int is_float)
{
    // Cleared first, so a failed call leaves an empty picture; pixels it already owned must be
    // freed beforehand.
    memset(image, 0, sizeof *image);
    if (width == 0 || height == 0 || width > SNIP_IMAGE_MAX_SIDE || height > SNIP_IMAGE_MAX_SIDE) return 0;
    uint32_t bpp = is_float ? 8 : 4;
    // 65535 * 8 fits 32 bits; the whole buffer (up to 32 GiB) is sized in size_t.
    size_t bytes = (size_t)width * bpp * height;
    uint8_t* pixels = (uint8_t*)heap_alloc_zero(bytes);
    if (!pixels) return 0;
    image->width = width;
    image->height = height;
    image->bytes_per_pixel = bpp;
    // Rows are packed without padding, and the stride counts bytes.
    image->stride = width * bpp;
    image->pixels = pixels;
    image->is_float = is_float ? 1 : 0;
    image->sdr_white_nits = 80.0f;
    return 1;
}

int snip_image_alloc_8bit(SnipImage* image, uint32_t width, uint32_t height)
{
    return snip_image_alloc(image, width, height, 0);
}

void snip_image_free(SnipImage* image)
{
    heap_free(image->pixels);
    // Clearing the pointer keeps a second call from freeing the same buffer again.
    memset(image, 0, sizeof *image);
}

// The target's old pixels are not freed, so it should own none.
void snip_image_move(SnipImage* to, SnipImage* from)
{
    *to = *from;
    memset(from, 0, sizeof *from);
}
