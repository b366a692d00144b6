// libFuzzer entry for the PNG writer (scripts/fuzz.sh ... png): the input becomes a picture
// (first two bytes: width and height, 1..256; the rest: premultiplied BGRA, repeated to fill),
// written by png_write and read back by zlib and the test reader; the pixels must come back in
// straight colour exactly. The whole input also goes through deflate and back through zlib, once
// whole and once in two parts packed apart and joined.
// Aborts on a broken rule.
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <vector>

#include "base/heap.h"
#include "snip/deflate.h"
#include "snip/png_checksum.h"
#include "snip/png_writer.h"
#include "snip/straight_alpha.h"
#include "tests/support/png_decode.h"

namespace {

void fail(const char* what)
{
    fprintf(stderr, "png_write_fuzz: %s\n", what);
    abort();
}

void check_deflate(const uint8_t* data, size_t size)
{
    DeflateHints hints = {};
    if (size > 0) hints.distances[0] = 1 + data[0] % 8;
    if (size > 1) hints.distances[1] = 1 + data[1] * 64;
    std::vector<uint8_t> out(deflate_zlib_bound(size));
    size_t n = deflate_zlib(data, size, &hints, out.data(), out.size());
    std::vector<uint8_t> back;
    if (!n || !test_inflate(out.data(), n, &back)) fail("deflate stream not inflatable");
    if (back.size() != size || (size && memcmp(back.data(), data, size) != 0)) fail("deflate round trip differs");

    // The same bytes in two parts packed apart, as the PNG writer's strips are, joined into one
    // stream with the checksums combined.
    size_t cut = size > 2 ? size * data[2] / 256 : 0;
    size_t rest = size - cut;
    std::vector<uint8_t> joined(DEFLATE_ZLIB_HEAD + deflate_part_bound(cut) + deflate_part_bound(rest) +
                                DEFLATE_ZLIB_TAIL);
    deflate_zlib_head(joined.data());
    size_t first = deflate_part(data, cut, &hints, 0, joined.data() + DEFLATE_ZLIB_HEAD, deflate_part_bound(cut));
    size_t second = deflate_part(data + cut, rest, &hints, 1, joined.data() + DEFLATE_ZLIB_HEAD + first,
                                 deflate_part_bound(rest));
    if (!first || !second) fail("deflate part failed");
    uint32_t adler = png_adler32_combine(png_adler32(1, data, cut), png_adler32(1, data + cut, rest), rest);
    if (adler != png_adler32(1, data, size)) fail("Adler-32 combined differs");
    if (png_crc32_combine(png_crc32(0, data, cut), png_crc32(0, data + cut, rest), rest) != png_crc32(0, data, size))
        fail("CRC-32 combined differs");
    size_t end = DEFLATE_ZLIB_HEAD + first + second;
    deflate_zlib_tail(joined.data() + end, adler);
    back.clear();
    if (!test_inflate(joined.data(), end + DEFLATE_ZLIB_TAIL, &back)) fail("parts not inflatable as one stream");
    if (back.size() != size || (size && memcmp(back.data(), data, size) != 0)) fail("parts round trip differs");
}

void check_png(const uint8_t* data, size_t size)
{
    if (size < 3) return;
    uint32_t width = 1 + data[0], height = 1 + data[1];
    SnipImage image, straight;
    if (!snip_image_alloc_8bit(&image, width, height)) return;
    size_t n = (size_t)image.stride * height;
    for (size_t i = 0; i < n; i++) image.pixels[i] = data[2 + i % (size - 2)];
    uint64_t file_size = 0;
    uint8_t* file = png_write(&image, &file_size, nullptr);
    if (!file) fail("png_write failed");
    TestPng png = test_png_decode(file, (size_t)file_size);
    heap_free(file);
    if (!png.error.empty()) fail(png.error.c_str());
    if (png.width != width || png.height != height) fail("wrong size");
    if (!snip_image_unpremultiply(&image, &straight)) fail("no memory");
    for (size_t i = 0; i < n; i += 4) {
        const uint8_t* s = straight.pixels + i;
        const uint8_t* d = &png.rgba[i];
        if (d[0] != s[2] || d[1] != s[1] || d[2] != s[0] || d[3] != s[3]) fail("pixel differs");
    }
    snip_image_free(&straight);
    snip_image_free(&image);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    check_deflate(data, size);
    check_png(data, size);
    return 0;
}
