/*
 * Puts an input through three checks in turn: the raw bytes through deflate, then the input as an
 * 8-bit picture, then as an HDR one. Both picture checks decode the header with fuzz_picture_of,
 * write through write_padded, compare the decoded samples with values worked out apart from the
 * file, and call check_same_serially for a second, plain write. A broken rule ends in fail(),
 * which aborts, so the checks carry no cleanup for that path. png_fuzz_header is the inverse of
 * fuzz_picture_of, and the two must change together.
 */
#include "tests/fuzz/png_fuzz_one.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <atomic>
#include <thread>
#include <vector>

#include "base/heap.h"
#include "capture/snip_image.h"
#include "snip/deflate.h"
#include "snip/hdr_png.h"
#include "snip/png_checksum.h"
#include "snip/png_writer.h"
#include "snip/straight_alpha.h"
#include "tests/support/png_decode.h"
#include "tests/support/test_pictures.h"

namespace {

const uint32_t PAD_BYTES[4] = {0, 4, 16, 60};
const uint32_t TALL = 8;

void fail(const char* what)
{
    fprintf(stderr, "png_fuzz_one: %s\n", what);
    abort();
}

void check_deflate(const uint8_t* data, size_t size)
{
    // The hints come from the input: the first distance is 1 to 8, the second 1 to 1 + 255 * 64 =
    // 16321, inside deflate's 32768-byte window.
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
    // With size 1000 and data[2] 64 the cut is 250 and the rest 750. The cut stays below the size
    // of a non-empty input but may be 0, so an empty first part has to pack as well.
    size_t rest = size - cut;
    std::vector<uint8_t> joined(DEFLATE_ZLIB_HEAD + deflate_part_bound(cut) + deflate_part_bound(rest) +
                                DEFLATE_ZLIB_TAIL);
    deflate_zlib_head(joined.data());
    size_t first = deflate_part(data, cut, &hints, 0, joined.data() + DEFLATE_ZLIB_HEAD, deflate_part_bound(cut));
    // Placed after the first part's real length, not its bound; the parts join by bytes, so the
    // first must end on a whole byte.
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

void run_reversed(int count, void (*task)(void*, int), void* context)
{
    for (int i = count - 1; i >= 0; i--) task(context, i);
}

// Leaves every task undone. write_padded still demands a complete file, so the writer must cope
// with a runner that did nothing.
void run_none(int, void (*)(void*, int), void*) {}

// Indexed by bits 5 and 6 of header byte 2, so the order must match PngFuzzRunner.
const PngRunner RUNNERS[4] = {nullptr, png_fuzz_run_threads, run_reversed, run_none};

// What an input's header says of its picture, and the pixel bytes that follow it.
struct FuzzPicture {
    uint32_t width, height, pad;
    PngRunner runner;
    int opaque;
    const uint8_t* bytes;
    size_t count;
};

int fuzz_picture_of(const uint8_t* data, size_t size, FuzzPicture* in)
{
    // At least one pixel byte is needed: the fill takes indices modulo count, and a count of 0
    // would divide by zero.
    if (size <= PNG_FUZZ_HEADER) return 0;
    uint8_t shape = data[2];
    in->width = 1 + data[0] + 256u * (shape & 3);
    in->height = (1 + data[1]) * ((shape & 0x10) ? TALL : 1);
    in->pad = PAD_BYTES[(shape >> 2) & 3];
    in->runner = RUNNERS[(shape >> 5) & 3];
    in->opaque = shape >> 7;
    in->bytes = data + PNG_FUZZ_HEADER;
    in->count = size - PNG_FUZZ_HEADER;
    return 1;
}

// Owns a writer's file and frees it at scope end; a copy would free it twice, so it is passed by
// pointer or reference.
struct Written {
    uint8_t* file;
    uint64_t size;
    ~Written() { heap_free(file); }
};

typedef uint8_t* (*PngWriter)(const SnipImage*, uint64_t*, PngRunner);

// The file depends on the picture alone: written unpadded, one strip after another, it is the same.
void check_same_serially(const SnipImage* image, PngWriter write, const Written& written)
{
    Written serial = {nullptr, 0};
    serial.file = write(image, &serial.size, nullptr);
    if (!serial.file) fail("the PNG writer failed");
    if (serial.size != written.size || memcmp(serial.file, written.file, (size_t)serial.size) != 0)
        fail("the file depends on the runner or the padding");
}

// The picture written with its rows padded as a mapped texture may give them (longer than the
// pixels, the rest never to be read) on the input's runner, and read back by the test reader.
TestPng write_padded(const SnipImage* image, const FuzzPicture& in, PngWriter write, Written* written)
{
    SnipImage padded;
    if (!snip_image_alloc(&padded, image->width, image->height, image->is_float)) fail("no memory");
    // Both images are still unpadded here and share a stride, so one copy does; test_picture_pad
    // must come after.
    memcpy(padded.pixels, image->pixels, (size_t)image->stride * image->height);
    if (!test_picture_pad(&padded, in.pad)) fail("no memory");
    written->file = write(&padded, &written->size, in.runner);
    snip_image_free(&padded);
    if (!written->file) fail("the PNG writer failed");
    TestPng png = test_png_decode(written->file, (size_t)written->size);
    if (!png.error.empty()) fail(png.error.c_str());
    if (png.width != image->width || png.height != image->height) fail("wrong size");
    return png;
}

void check_png(const uint8_t* data, size_t size)
{
    FuzzPicture in;
    if (!fuzz_picture_of(data, size, &in)) return;
    SnipImage image, straight;
    if (!snip_image_alloc_8bit(&image, in.width, in.height)) fail("no memory");
    size_t n = (size_t)image.stride * in.height;
    for (size_t i = 0; i < n; i++) image.pixels[i] = in.opaque && i % 4 == 3 ? 255 : in.bytes[i % in.count];
    Written written = {nullptr, 0};
    TestPng png = write_padded(&image, in, png_write, &written);
    // Input bytes may hold colours above their alpha, so the expected pixels come from
    // snip_image_unpremultiply, whatever it makes of them.
    if (!snip_image_unpremultiply(&image, &straight)) fail("no memory");
    for (size_t i = 0; i < n; i += 4) {
        const uint8_t* s = straight.pixels + i;
        const uint8_t* d = &png.rgba[i];
        // The image is B, G, R, A and the decoded PNG R, G, B, A, so bytes 0 and 2 trade places.
        if (d[0] != s[2] || d[1] != s[1] || d[2] != s[0] || d[3] != s[3]) fail("pixel differs");
    }
    // Without runner and padding the first write was already the plain one.
    if (in.runner || in.pad) check_same_serially(&image, png_write, written);
    snip_image_free(&straight);
    snip_image_free(&image);
}

// The same input as an HDR picture: its bytes as half-float R, G, B, A (NaN, infinities, negative
// and subnormal values included), the opaque bit setting every alpha to 1.0. The file must read
// back, sample for sample, as the formula's words of each pixel, with the colour chunks before
// IDAT, and be the same file whatever runner or padding.
void check_png_hdr(const uint8_t* data, size_t size)
{
    FuzzPicture in;
    if (!fuzz_picture_of(data, size, &in)) return;
    SnipImage image;
    if (!snip_image_alloc(&image, in.width, in.height, 1)) fail("no memory");
    size_t n = (size_t)image.stride * in.height;
    for (size_t i = 0; i < n; i++) image.pixels[i] = in.bytes[i % in.count];
    uint16_t* halfs = (uint16_t*)image.pixels;
    if (in.opaque)
        for (size_t i = 3; i < n / 2; i += 4) halfs[i] = 0x3C00;
    Written written = {nullptr, 0};
    TestPng png = write_padded(&image, in, png_write_hdr, &written);
    if (png.bit_depth != 16) fail("wrong depth");
    int alpha = hdr_png_has_alpha(&image);
    if (png.colour_type != (alpha ? 6 : 2)) fail("alpha kept where there is none, or lost");
    if (png.chunks.size() != 5 || png.chunks[1] != "cICP" || png.chunks[2] != "cLLI" || png.chunks[3] != "IDAT")
        fail("colour chunks missing or after IDAT");
    for (size_t p = 0; p < (size_t)in.width * in.height; p++) {
        uint16_t words[4];
        double nits;
        hdr_png_pixel(halfs + p * 4, words, &nits);
        // A file without alpha reads back as fully opaque, so the expected word is set to match.
        if (!alpha) words[3] = 65535;
        if (memcmp(words, &png.words[p * 4], sizeof words) != 0) fail("HDR sample differs from the formula");
    }
    if (in.runner || in.pad) check_same_serially(&image, png_write_hdr, written);
    snip_image_free(&image);
}

} // namespace

void png_fuzz_run_threads(int count, void (*task)(void* context, int index), void* context)
{
    std::atomic<int> next{0};
    auto work = [&] {
        // fetch_add hands each index to one thread; a worker stops at its first index at or past
        // count.
        for (int i; (i = next.fetch_add(1)) < count;) task(context, i);
    };
    std::vector<std::thread> helpers;
    // The caller works too: 5 strips get three helpers, 2 get one, 1 gets none.
    for (int i = 0; i < 3 && i < count - 1; i++) helpers.emplace_back(work);
    work();
    // The join must precede the return: the helpers use next through a reference into this stack
    // frame.
    for (std::thread& t : helpers) t.join();
}

void png_fuzz_header(uint8_t* header, uint32_t width, uint32_t height, int pad_step, PngFuzzRunner runner,
                     int opaque)
{
    // Height 768 is stored as 96 rows, byte 95, and reads back as (1 + 95) * 8; a tall height that
    // is no multiple of 8 would be rounded down.
    int tall = height > 256;
    uint32_t rows = tall ? height / TALL : height;
    header[0] = (uint8_t)((width - 1) & 0xFF);
    header[1] = (uint8_t)(rows - 1);
    header[2] = (uint8_t)(((width - 1) >> 8 & 3) | (pad_step & 3) << 2 | tall << 4 | (runner & 3) << 5 | !!opaque << 7);
}

void png_fuzz_one(const uint8_t* data, size_t size)
{
    check_deflate(data, size);
    check_png(data, size);
    check_png_hdr(data, size);
}
