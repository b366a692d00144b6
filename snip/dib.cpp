#include "snip/dib.h"

#include <string.h>

namespace {

size_t dib_header_size(int v5) { return v5 ? sizeof(DibV5Header) : sizeof(DibInfoHeader); }

void dib_fill_info(DibInfoHeader* h, const SnipImage* image, uint32_t header_size, uint32_t compression)
{
    h->size = header_size;
    h->width = (int32_t)image->width;
    h->height = (int32_t)image->height;
    h->planes = 1;
    h->bit_count = 32;
    h->compression = compression;
    h->size_image = image->stride * image->height;
}

// Programs that paste the plain bitmap ignore alpha, so a transparent edge would show its
// colour over black; composing over white shows what the user saw on screen. For
// premultiplied pixels (B, G, R <= A) the sum stays within 255; anything else saturates.
void dib_compose_white(uint8_t* row, uint32_t width)
{
    for (uint32_t x = 0; x < width; x++) {
        uint8_t* p = row + (size_t)x * 4;
        unsigned add = 255u - p[3];
        if (add == 0) continue;
        for (int c = 0; c < 3; c++) {
            unsigned v = p[c] + add;
            p[c] = (uint8_t)(v > 255u ? 255u : v);
        }
        p[3] = 255;
    }
}

} // namespace

size_t dib_size(const SnipImage* image, int v5)
{
    if (!image || !image->pixels || image->is_float || image->bytes_per_pixel != 4) return 0;
    if (image->width == 0 || image->height == 0 || image->stride != image->width * 4) return 0;
    uint64_t pixels = (uint64_t)image->stride * image->height;
    if (pixels > UINT32_MAX) return 0;  // biSizeImage is 32 bits
    return dib_header_size(v5) + (size_t)pixels;
}

int dib_build(uint8_t* out, size_t cap, const SnipImage* image, int v5)
{
    size_t need = dib_size(image, v5);
    if (!out || need == 0 || cap < need) return 0;
    size_t header = dib_header_size(v5);
    if (v5) {
        DibV5Header h;
        memset(&h, 0, sizeof h);
        dib_fill_info(&h.info, image, (uint32_t)header, DIB_BI_BITFIELDS);
        h.red_mask = 0x00FF0000u;
        h.green_mask = 0x0000FF00u;
        h.blue_mask = 0x000000FFu;
        h.alpha_mask = 0xFF000000u;
        h.colour_space = DIB_LCS_SRGB;
        h.intent = DIB_LCS_GM_IMAGES;
        memcpy(out, &h, sizeof h);
    } else {
        DibInfoHeader h;
        memset(&h, 0, sizeof h);
        dib_fill_info(&h, image, (uint32_t)header, DIB_BI_RGB);
        memcpy(out, &h, sizeof h);
    }
    // A positive height means the first stored row is the picture's last row.
    uint8_t* rows = out + header;
    for (uint32_t y = 0; y < image->height; y++) {
        uint8_t* dst = rows + (size_t)(image->height - 1 - y) * image->stride;
        memcpy(dst, image->pixels + (size_t)y * image->stride, image->stride);
        if (!v5) dib_compose_white(dst, image->width);
    }
    return 1;
}
