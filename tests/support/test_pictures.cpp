/*
 * Draws pictures by formula from a kind and a size, with noise seeded by the size alone, so that a
 * repeated call draws the same picture. Pixels are written as 8-bit premultiplied B, G, R, A; the
 * HDR maker draws that picture first and converts it to half floats. Padding and raw loading give
 * images with a wider stride or with pixels from a file. The functions that fill an image return 0
 * on failure, and on success the caller has an image to free.
 */
#include "tests/support/test_pictures.h"

#include <math.h>
#include <stdio.h>
#include <string.h>

#include "base/heap.h"
#include "capture/half.h"

namespace {

// A xorshift step. The state must not be zero, because zero only ever yields zero.
uint32_t next_random(uint32_t* state)
{
    uint32_t x = *state;
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    *state = x;
    return x;
}

// Needed for the photo, whose red can pass 255: its terms add up to as much as 140 + 80 + 40 + 8.
uint8_t clamp_byte(int v) { return (uint8_t)(v < 0 ? 0 : v > 255 ? 255 : v); }

// Takes straight colour, which may be out of range, but `a` is not clamped and must be 0 to 255. A
// blue of 200 at alpha 128 is stored as 100.
void put(SnipImage* image, uint32_t x, uint32_t y, int b, int g, int r, int a)
{
    uint8_t* p = image->pixels + (size_t)y * image->stride + (size_t)x * 4;
    // Premultiplied as the crop step makes it: colour scaled by coverage, rounded down.
    p[0] = (uint8_t)(clamp_byte(b) * a / 255);
    p[1] = (uint8_t)(clamp_byte(g) * a / 255);
    p[2] = (uint8_t)(clamp_byte(r) * a / 255);
    p[3] = (uint8_t)a;
}

// Ink coverage of a text-like page: glyph cells 6x9 pixels on lines 14 pixels apart, each cell
// a few strokes chosen by a hash of its position, with a half-covered pixel either side.
int text_ink(uint32_t x, uint32_t y)
{
    uint32_t line = y / 14, row = y % 14, col = x % 7, cell = x / 7;
    if (row < 2 || row > 10 || col == 6) return 0;
    // Bit 3 of the hash places the vertical stroke and bits 4 and 5 the horizontal one, so a cell
    // looks the same in all its pixels.
    uint32_t h = (cell * 2654435761u) ^ (line * 40503u);
    h ^= h >> 15;
    if ((h & 7) == 0) return 0;  // a space
    int vertical = (h >> 3) & 1 ? (col == 1) : (col == 4);
    // The nine glyph rows fall into thirds 0 to 2; a hash value of 3 matches none and leaves the
    // cell without a bar.
    int horizontal = ((h >> 4) & 3) == (row - 2) / 3;
    if (vertical || horizontal) return 255;
    int beside = (h >> 3) & 1 ? (col == 0 || col == 2) : (col == 3 || col == 5);
    return beside ? 96 : 0;
}

} // namespace

const char* test_picture_name(TestPictureKind kind)
{
    switch (kind) {
    case TEST_PICTURE_FLAT: return "flat";
    case TEST_PICTURE_TEXT: return "text";
    case TEST_PICTURE_PHOTO: return "photo";
    case TEST_PICTURE_GRADIENT: return "gradient";
    case TEST_PICTURE_CLEAR: return "clear";
    case TEST_PICTURE_SOFT_EDGES: return "soft_edges";
    }
    return "?";
}

int test_picture_make(SnipImage* image, TestPictureKind kind, uint32_t width, uint32_t height)
{
    if (!snip_image_alloc_8bit(image, width, height)) return 0;
    uint32_t seed = 0x9E3779B9u ^ (width * 31 + height);
    // The added half keeps tiny pictures visible: at 1 x 1 the radius is 0.9 and the only pixel
    // gets alpha 242.
    double cx = width / 2.0, cy = height / 2.0, radius = (width < height ? width : height) * 0.4 + 0.5;
    for (uint32_t y = 0; y < height; y++)
        for (uint32_t x = 0; x < width; x++) {
            switch (kind) {
            case TEST_PICTURE_FLAT: put(image, x, y, 180, 120, 60, 255); break;
            case TEST_PICTURE_TEXT: {
                int ink = text_ink(x, y);
                // Bare paper is 255 in each channel and full ink is 25, 20, 35; the half-covered
                // pixels, ink 96, come to 169, 167, 173.
                put(image, x, y, 255 - ink * 230 / 255, 255 - ink * 235 / 255, 255 - ink * 220 / 255, 255);
                break;
            }
            case TEST_PICTURE_PHOTO: {
                // One draw per pixel, from -8 to 8, shared by the three channels; changing the
                // loop order would change the picture.
                int noise = (int)(next_random(&seed) % 17) - 8;
                double sx = sin(x * 0.011 + y * 0.004), sy = cos(y * 0.013 - x * 0.002);
                put(image, x, y, (int)(120 + 70 * sx + 30 * sy) + noise, (int)(110 + 50 * sy + 40 * sx * sy) + noise / 2,
                    (int)(140 + 80 * sx * sx - 40 * sy) - noise, 255);
                break;
            }
            case TEST_PICTURE_GRADIENT:
                // The ramps reach exactly 255 at the last column and row; the tests for 1 avoid
                // dividing by zero in a picture one pixel wide or high.
                put(image, x, y, (int)(x * 255 / (width > 1 ? width - 1 : 1)),
                    (int)(y * 255 / (height > 1 ? height - 1 : 1)), (int)((x + y) % 256), 255);
                break;
            case TEST_PICTURE_CLEAR: break;  // zero-filled already
            case TEST_PICTURE_SOFT_EDGES: {
                double d = radius - hypot(x + 0.5 - cx, y + 0.5 - cy);  // pixels inside the edge
                // Alpha climbs over two pixels across the edge: 0 at d = -1, 127 at d = 0, 255 at
                // d = 1.
                int a = d >= 1.0 ? 255 : d <= -1.0 ? 0 : (int)((d + 1.0) * 127.5);
                put(image, x, y, 40 + (int)(x * 7 % 200), 200 - (int)(y * 5 % 150), 230, a);
                break;
            }
            }
        }
    return 1;
}

int test_picture_make_hdr(SnipImage* image, TestPictureKind kind, uint32_t width, uint32_t height)
{
    SnipImage sdr;
    if (!test_picture_make(&sdr, kind, width, height)) return 0;
    int ok = snip_image_alloc(image, width, height, 1);
    for (uint32_t y = 0; ok && y < height; y++) {
        for (uint32_t x = 0; x < width; x++) {
            const uint8_t* in = sdr.pixels + (size_t)y * sdr.stride + (size_t)x * 4;
            uint16_t* out = (uint16_t*)(image->pixels + (size_t)y * image->stride) + (size_t)x * 4;
            float alpha = in[3] / 255.0f;
            // Brighter to the right and down: from 0.5 to 40 times SDR white (40 nits to 3 200).
            float gain = 0.5f + 39.5f * (float)(x + y) / (float)(width + height);
            const int order[3] = {2, 1, 0};  // B, G, R bytes to R, G, B
            for (int c = 0; c < 3; c++) {
                // The 2.2 curve applies to straight colour, so alpha is divided out first and
                // multiplied back in linear light below. Clear pixels have nothing to divide by
                // and take 0.
                float straight = alpha > 0.0f ? in[order[c]] / 255.0f / alpha : 0.0f;
                float linear = powf(straight > 1.0f ? 1.0f : straight, 2.2f) * gain;
                // Hits one pixel in seven along a row, shifted from row to row: (0, 0), (4, 1),
                // (1, 2).
                if (c == 0 && (x + 3 * y) % 7 == 0) linear = -0.05f * gain;  // a green beyond Rec.709
                out[c] = float_to_half(linear * alpha);
            }
            out[3] = float_to_half(alpha);
        }
    }
    snip_image_free(&sdr);
    if (!ok) snip_image_free(image);
    return ok;
}

// Sizes of one pixel come first, then odd ones, then wide ones. The strip cases depend on the row
// size: an 8192-pixel RGB row is 1 + 24576 bytes, so 42 rows stay under 1048576 and 43 pass it. A
// different strip size needs new heights here.
const TestPictureCase TEST_PICTURE_CASES[] = {
    {TEST_PICTURE_FLAT, 1, 1},          {TEST_PICTURE_SOFT_EDGES, 1, 1},   {TEST_PICTURE_TEXT, 1, 40},
    {TEST_PICTURE_PHOTO, 40, 1},        {TEST_PICTURE_GRADIENT, 13, 9},    {TEST_PICTURE_CLEAR, 7, 5},
    {TEST_PICTURE_SOFT_EDGES, 61, 47},  {TEST_PICTURE_TEXT, 150, 60},      {TEST_PICTURE_PHOTO, 97, 83},
    {TEST_PICTURE_FLAT, 8192, 8},       {TEST_PICTURE_TEXT, 8192, 8},      {TEST_PICTURE_PHOTO, 8192, 8},
    {TEST_PICTURE_SOFT_EDGES, 8192, 8},
    // Strips of the PNG writer (1 MB of filtered rows each, rounded up to whole rows): two full
    // ones (43 rows of 8192 RGB pixels), a last one of a single row (64 rows of 4096 RGBA
    // pixels), and six (342 rows of 1024 RGB pixels).
    {TEST_PICTURE_PHOTO, 8192, 86},     {TEST_PICTURE_SOFT_EDGES, 4096, 65}, {TEST_PICTURE_TEXT, 1024, 2000},
};
const size_t TEST_PICTURE_CASE_COUNT = sizeof TEST_PICTURE_CASES / sizeof TEST_PICTURE_CASES[0];

// Moves the picture to rows `pad` bytes longer, with 0xA5 in the gap so that code which takes
// padding for pixels gives wrong output. Without memory the image is left as it was.
int test_picture_pad(SnipImage* image, uint32_t pad)
{
    size_t row = (size_t)image->width * image->bytes_per_pixel, stride = row + pad;
    uint8_t* padded = (uint8_t*)heap_alloc(stride * image->height);
    if (!padded) return 0;
    memset(padded, 0xA5, stride * image->height);
    for (size_t y = 0; y < image->height; y++) memcpy(padded + y * stride, image->pixels + y * image->stride, row);
    // The old block goes only after its rows are copied, and the old stride is needed until then.
    heap_free(image->pixels);
    image->pixels = padded;
    image->stride = (uint32_t)stride;
    return 1;
}

int test_picture_load_raw(const char* path, uint32_t width, uint32_t height, SnipImage* image)
{
    FILE* f = fopen(path, "rb");
    if (!f) return 0;
    // A file shorter than stride * height fails; extra bytes at its end are ignored.
    int ok = snip_image_alloc_8bit(image, width, height) &&
             fread(image->pixels, 1, (size_t)image->stride * height, f) == (size_t)image->stride * height;
    fclose(f);
    if (!ok) snip_image_free(image);
    return ok;
}
