#include "snip/png_writer.h"

#include <stddef.h>
#include <stdlib.h>
#include <string.h>

#include "base/heap.h"
#include "snip/deflate.h"
#include "snip/png_checksum.h"
#include "snip/straight_alpha.h"

namespace {

enum PngFilter { FILTER_SUB = 1, FILTER_UP = 2 };

const uint8_t PNG_SIGNATURE[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
const size_t CHUNK_OVERHEAD = 12;  // length, type, CRC
const size_t IHDR_BYTES = 13;
const uint64_t CHUNK_MAX = 0x7FFFFFFF;

int png_opaque(const SnipImage* image)
{
    for (uint32_t y = 0; y < image->height; y++) {
        const uint8_t* px = image->pixels + (size_t)y * image->stride;
        unsigned all = 255;
        for (uint32_t x = 0; x < image->width; x++) all &= px[(size_t)x * 4 + 3];
        if (all != 255) return 0;
    }
    return 1;
}

// One row of the picture as the file stores it: R, G, B(, A), straight colour.
void png_row_convert(const uint8_t* bgra, uint32_t width, int channels, uint8_t* scratch, uint8_t* out)
{
    if (channels == 3) {  // opaque: nothing to divide
        for (uint32_t x = 0; x < width; x++, bgra += 4, out += 3) {
            out[0] = bgra[2];
            out[1] = bgra[1];
            out[2] = bgra[0];
        }
        return;
    }
    memcpy(scratch, bgra, (size_t)width * 4);
    snip_unpremultiply_row_8bit(scratch, width);
    for (uint32_t x = 0; x < width; x++, scratch += 4, out += 4) {
        out[0] = scratch[2];
        out[1] = scratch[1];
        out[2] = scratch[0];
        out[3] = scratch[3];
    }
}

// Rows are filtered with sub or up, whichever leaves the smaller sum of bytes read as signed:
// a cheap guess at what deflate packs best. Sub suits flat areas and photographs, up suits
// text and anything that repeats down the page; Paeth gained nothing on either and cost more
// than both together.
uint32_t filter_cost(const uint8_t* row, size_t n)
{
    uint32_t sum = 0;
    for (size_t i = 0; i < n; i++) sum += (uint32_t)abs((int)(int8_t)row[i]);
    return sum;
}

uint32_t filter_up_cost(const uint8_t* cur, const uint8_t* prev, size_t n)
{
    uint32_t sum = 0;
    for (size_t i = 0; i < n; i++) sum += (uint32_t)abs((int)(int8_t)(uint8_t)(cur[i] - prev[i]));
    return sum;
}

void png_row_filter(const uint8_t* cur, const uint8_t* prev, size_t n, int bpp, uint8_t* out)
{
    uint8_t* row = out + 1;
    for (int i = 0; i < bpp; i++) row[i] = cur[i];
    for (size_t i = (size_t)bpp; i < n; i++) row[i] = (uint8_t)(cur[i] - cur[i - bpp]);
    out[0] = FILTER_SUB;
    if (filter_up_cost(cur, prev, n) >= filter_cost(row, n)) return;
    for (size_t i = 0; i < n; i++) row[i] = (uint8_t)(cur[i] - prev[i]);
    out[0] = FILTER_UP;
}

void put_be32(uint8_t* p, uint32_t v)
{
    p[0] = (uint8_t)(v >> 24);
    p[1] = (uint8_t)(v >> 16);
    p[2] = (uint8_t)(v >> 8);
    p[3] = (uint8_t)v;
}

// A chunk whose data already sits at p + 8: fills in its length, type and CRC; returns its end.
uint8_t* chunk_close(uint8_t* p, const char* type, uint32_t length)
{
    put_be32(p, length);
    memcpy(p + 4, type, 4);
    put_be32(p + 8 + length, png_crc32(0, p + 4, 4 + (size_t)length));
    return p + CHUNK_OVERHEAD + length;
}

// The filtered rows, each led by its filter type byte: what the zlib stream compresses.
uint8_t* png_filtered(const SnipImage* image, int channels, size_t* filtered_size)
{
    size_t n = (size_t)image->width * (size_t)channels;
    uint64_t total = (uint64_t)(n + 1) * image->height;
    if (total > (uint64_t)(SIZE_MAX / 2)) return nullptr;
    uint8_t* filtered = (uint8_t*)heap_alloc((size_t)total);
    // Two converted rows (this one and the one above, zero above the first) and the BGRA copy
    // that is divided by alpha.
    uint8_t* work = (uint8_t*)heap_alloc_zero(2 * n + (size_t)image->width * 4);
    if (!filtered || !work) {
        heap_free(filtered);
        heap_free(work);
        return nullptr;
    }
    uint8_t* prev = work;
    uint8_t* cur = work + n;
    uint8_t* scratch = work + 2 * n;
    for (uint32_t y = 0; y < image->height; y++) {
        png_row_convert(image->pixels + (size_t)y * image->stride, image->width, channels, scratch, cur);
        png_row_filter(cur, prev, n, channels, filtered + (size_t)y * (n + 1));
        uint8_t* t = prev;
        prev = cur;
        cur = t;
    }
    heap_free(work);
    *filtered_size = (size_t)total;
    return filtered;
}

} // namespace

uint8_t* png_write(const SnipImage* image, uint64_t* size)
{
    if (size) *size = 0;
    if (!size || !image || !image->pixels || image->is_float || image->bytes_per_pixel != 4 || image->width == 0 ||
        image->height == 0 || image->stride < image->width * 4)
        return nullptr;
    int channels = png_opaque(image) ? 3 : 4;
    size_t filtered_size = 0;
    uint8_t* filtered = png_filtered(image, channels, &filtered_size);
    if (!filtered) return nullptr;

    size_t bound = deflate_zlib_bound(filtered_size);
    size_t header = sizeof PNG_SIGNATURE + CHUNK_OVERHEAD + IHDR_BYTES;
    size_t cap = header + CHUNK_OVERHEAD + bound + CHUNK_OVERHEAD;
    uint8_t* out = cap > bound ? (uint8_t*)heap_alloc(cap) : nullptr;
    size_t packed = 0;
    if (out) {
        DeflateHints hints = {};
        hints.distances[0] = (uint32_t)channels;                 // the pixel to the left
        if (filtered_size / image->height <= UINT32_MAX)
            hints.distances[1] = (uint32_t)(filtered_size / image->height);  // the pixel above
        packed = deflate_zlib(filtered, filtered_size, &hints, out + header + 8, bound);
    }
    heap_free(filtered);
    // One IDAT holds up to 2 GB; a picture that packs worse is left to the other encoder.
    if (!packed || packed > CHUNK_MAX) {
        heap_free(out);
        return nullptr;
    }

    uint8_t* p = out;
    memcpy(p, PNG_SIGNATURE, sizeof PNG_SIGNATURE);
    p += sizeof PNG_SIGNATURE;
    uint8_t* ihdr = p + 8;
    put_be32(ihdr, image->width);
    put_be32(ihdr + 4, image->height);
    ihdr[8] = 8;                       // bits per sample
    ihdr[9] = channels == 3 ? 2 : 6;   // colour type: RGB, or RGB with alpha
    ihdr[10] = 0;                      // deflate
    ihdr[11] = 0;                      // adaptive filtering, one type byte per row
    ihdr[12] = 0;                      // not interlaced
    p = chunk_close(p, "IHDR", (uint32_t)IHDR_BYTES);
    p = chunk_close(p, "IDAT", (uint32_t)packed);
    p = chunk_close(p, "IEND", 0);
    size_t used = (size_t)(p - out);
    // The bound is far above what pictures need; give the rest back.
    uint8_t* fitted = (uint8_t*)heap_realloc(out, used);
    *size = used;
    return fitted ? fitted : out;
}
