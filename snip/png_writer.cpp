#include "snip/png_writer.h"

#include <stddef.h>
#include <stdlib.h>
#include <string.h>

#include <algorithm>

#include "base/byte_order.h"
#include "base/heap.h"
#include "snip/deflate.h"
#include "snip/hdr_png.h"
#include "snip/png_checksum.h"
#include "snip/straight_alpha.h"

namespace {

enum PngFilter { FILTER_SUB = 1, FILTER_UP = 2 };

const uint8_t PNG_SIGNATURE[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
const size_t CHUNK_OVERHEAD = 12;  // length, type, CRC
const size_t IHDR_BYTES = 13;
const uint64_t CHUNK_MAX = 0x7FFFFFFF;
const uint32_t SIDE_MAX = 0x7FFFFFFF;  // IHDR's width and height are 31-bit numbers

struct PngWriterState {
    PngStripAlloc strip_alloc;  // null: heap_alloc
};

PngWriterState g_png = {};

// The record's sizes are all the writer knows of its buffer, so they are checked against one
// another before a pixel is read, in 64 bits: width * 4 of a 32-bit width wraps, and a wrapped
// row would let a short stride through. A pixel is 4 bytes in 8-bit pictures, 8 in float ones,
// and as many in the file at most (four channels of 8 or 16 bits).
int png_sizes_fit(const SnipImage* image, uint32_t pixel_bytes)
{
    if (image->width == 0 || image->height == 0 || image->width > SIDE_MAX || image->height > SIDE_MAX) return 0;
    if ((uint64_t)image->stride < (uint64_t)image->width * pixel_bytes) return 0;
    // The filtered rows at four channels, the most a picture can take: the strips' slots are
    // sized from it in size_t (31-bit sides keep the product itself within 64 bits).
    uint64_t most = ((uint64_t)image->width * pixel_bytes + 1) * image->height;
    return most <= (uint64_t)(SIZE_MAX / 4);
}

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
// than both together. Both sums come from one pass the compiler vectorises.
void png_row_filter(const uint8_t* cur, const uint8_t* prev, size_t n, int bpp, uint8_t* out)
{
    uint8_t* row = out + 1;
    uint32_t sub_cost = 0, up_cost = 0;
    for (int i = 0; i < bpp; i++) {
        sub_cost += (uint32_t)abs((int)(int8_t)cur[i]);
        up_cost += (uint32_t)abs((int)(int8_t)(uint8_t)(cur[i] - prev[i]));
    }
    const uint8_t* left = cur - bpp;
    for (size_t i = (size_t)bpp; i < n; i++) {
        sub_cost += (uint32_t)abs((int)(int8_t)(uint8_t)(cur[i] - left[i]));
        up_cost += (uint32_t)abs((int)(int8_t)(uint8_t)(cur[i] - prev[i]));
    }
    if (up_cost < sub_cost) {
        out[0] = FILTER_UP;
        for (size_t i = 0; i < n; i++) row[i] = (uint8_t)(cur[i] - prev[i]);
        return;
    }
    out[0] = FILTER_SUB;
    for (int i = 0; i < bpp; i++) row[i] = cur[i];
    for (size_t i = (size_t)bpp; i < n; i++) row[i] = (uint8_t)(cur[i] - left[i]);
}

// A chunk whose data already sits at p + 8: fills in its length, type and CRC; returns its end.
uint8_t* chunk_close(uint8_t* p, const char* type, uint32_t length)
{
    be32_put(p, length);
    memcpy(p + 4, type, 4);
    be32_put(p + 8 + length, png_crc32(0, p + 4, 4 + (size_t)length));
    return p + CHUNK_OVERHEAD + length;
}

// The same for a chunk whose data's CRC is known already (the type's is added in front).
uint8_t* chunk_close_known(uint8_t* p, const char* type, uint32_t length, uint32_t data_crc)
{
    be32_put(p, length);
    memcpy(p + 4, type, 4);
    be32_put(p + 8 + length, png_crc32_combine(png_crc32(0, type, 4), data_crc, length));
    return p + CHUNK_OVERHEAD + length;
}

// The picture is filtered and packed in strips of whole rows, each on its own (a task the
// runner may hand to any thread), into one output buffer where each strip has its own slot.
// The strips depend on the picture alone, never on the runner, so every runner writes the same
// bytes.
enum PngStripState { STRIP_WAITING, STRIP_DONE, STRIP_FAILED };

struct PngStrip {
    uint32_t first_row, rows;
    HdrLight light;    // of its rows, for an HDR picture
    uint8_t* slot;     // borrowed: this strip's place in the output buffer
    size_t slot_size;
    size_t packed;     // bytes of deflate blocks in the slot
    uint32_t adler;    // of the strip's filtered bytes
    uint32_t crc;      // of its packed bytes
    int state;  // PngStripState; the runner's return orders it after the task's writes
};

struct PngJob {
    const SnipImage* image;
    int hdr;           // float picture in, 16-bit PQ samples out
    int channels;
    int pixel_bytes;   // in the file: channels, twice that at 16 bits
    size_t row_bytes;  // filtered: the type byte and width * pixel_bytes
    PngStrip* strips;
    int strip_count;
};

// Row y of the picture as the file stores it; light (HDR only) gets its light.
void png_job_row(const PngJob* job, size_t y, uint8_t* scratch, uint8_t* out, HdrLight* light)
{
    const uint8_t* row = job->image->pixels + y * job->image->stride;
    if (job->hdr) hdr_png_row((const uint16_t*)row, job->image->width, job->channels, out, light);
    else png_row_convert(row, job->image->width, job->channels, scratch, out);
}

// Filters the strip's rows (the row above its first converted again) and packs them. The
// filtered rows live only while their strip is packed, so a picture is never held twice.
void png_strip_run(void* context, int index)
{
    PngJob* job = (PngJob*)context;
    PngStrip* strip = &job->strips[index];
    const SnipImage* image = job->image;
    size_t n = job->row_bytes - 1;
    size_t size = (size_t)strip->rows * job->row_bytes;
    // Two converted rows (this one and the one above, zero above the first), the BGRA copy
    // that is divided by alpha, and the strip's filtered rows.
    size_t work_size = 2 * n + (size_t)image->width * 4 + size;
    uint8_t* work = (uint8_t*)(g_png.strip_alloc ? g_png.strip_alloc(work_size) : heap_alloc(work_size));
    if (!work) {
        strip->state = STRIP_FAILED;
        return;
    }
    uint8_t* prev = work;
    uint8_t* cur = work + n;
    uint8_t* scratch = work + 2 * n;
    uint8_t* data = scratch + (size_t)image->width * 4;
    HdrLight above = {};  // the row above belongs to the strip before: its light is counted there
    if (strip->first_row > 0) png_job_row(job, strip->first_row - 1, scratch, prev, &above);
    else memset(prev, 0, n);
    for (uint32_t r = 0; r < strip->rows; r++) {
        png_job_row(job, (size_t)strip->first_row + r, scratch, cur, &strip->light);
        png_row_filter(cur, prev, n, job->pixel_bytes, data + (size_t)r * job->row_bytes);
        uint8_t* t = prev;
        prev = cur;
        cur = t;
    }

    DeflateHints hints = {};
    hints.distances[0] = (uint32_t)job->pixel_bytes;  // the pixel to the left
    if (job->row_bytes <= UINT32_MAX) hints.distances[1] = (uint32_t)job->row_bytes;  // the pixel above
    strip->adler = png_adler32(1, data, size);
    strip->packed = deflate_part(data, size, &hints, index == job->strip_count - 1, strip->slot, strip->slot_size);
    strip->crc = png_crc32(0, strip->slot, strip->packed);
    strip->state = strip->packed ? STRIP_DONE : STRIP_FAILED;
    heap_free(work);
}

void png_run(PngJob* job, PngRunner runner)
{
    if (runner) runner(job->strip_count, png_strip_run, job);
    // Whatever the runner left undone (it could not start its threads) is done here.
    for (int i = 0; i < job->strip_count; i++)
        if (job->strips[i].state == STRIP_WAITING) png_strip_run(job, i);
}

// The colour chunks of an HDR picture (cICP, mDCV when the display reported its volume, cLLI),
// which must come before IDAT: their size before the strips run, their bytes once the strips have
// counted the light.
size_t hdr_chunks_size(const SnipImage* image)
{
    uint8_t mdcv[HDR_MDCV_BYTES];
    size_t size = 2 * CHUNK_OVERHEAD + HDR_CICP_BYTES + HDR_CLLI_BYTES;
    return hdr_png_mdcv(&image->mastering, mdcv) ? size + CHUNK_OVERHEAD + HDR_MDCV_BYTES : size;
}

uint8_t* hdr_chunks_write(const SnipImage* image, const HdrLight* light, uint8_t* p)
{
    hdr_png_cicp(p + 8);
    p = chunk_close(p, "cICP", HDR_CICP_BYTES);
    if (hdr_png_mdcv(&image->mastering, p + 8)) p = chunk_close(p, "mDCV", HDR_MDCV_BYTES);
    hdr_png_clli(light, (uint64_t)image->width * image->height, p + 8);
    return chunk_close(p, "cLLI", HDR_CLLI_BYTES);
}

uint8_t* png_encode(const SnipImage* image, int hdr, uint64_t* size, PngRunner runner)
{
    if (size) *size = 0;
    if (!size || !image || !image->pixels || !image->is_float != !hdr) return nullptr;
    uint32_t pixel_bytes = hdr ? 8 : 4;
    if (image->bytes_per_pixel != pixel_bytes || !png_sizes_fit(image, pixel_bytes)) return nullptr;
    PngJob job = {};
    job.image = image;
    job.hdr = hdr;
    if (hdr) {
        hdr_png_tables_ready();  // before the runner's threads need them
        job.channels = hdr_png_has_alpha(image) ? 4 : 3;
        job.pixel_bytes = job.channels * 2;
    } else {
        job.channels = png_opaque(image) ? 3 : 4;
        job.pixel_bytes = job.channels;
    }
    job.row_bytes = (size_t)image->width * (size_t)job.pixel_bytes + 1;
    uint32_t strip_rows =
        (uint32_t)std::min<uint64_t>(image->height, ((uint64_t)PNG_STRIP_BYTES + job.row_bytes - 1) / job.row_bytes);
    // At most height strips, and a 31-bit height fits an int.
    job.strip_count = (int)(((uint64_t)image->height + strip_rows - 1) / strip_rows);

    // Signature and IHDR, IDAT's length and type and the zlib header, the strips' slots, then
    // the Adler-32, IDAT's CRC and IEND.
    size_t header = sizeof PNG_SIGNATURE + CHUNK_OVERHEAD + IHDR_BYTES + (hdr ? hdr_chunks_size(image) : 0);
    size_t cap = header + 8 + DEFLATE_ZLIB_HEAD;
    job.strips = (PngStrip*)heap_alloc_zero(sizeof(PngStrip) * (size_t)job.strip_count);
    if (!job.strips) return nullptr;
    for (int i = 0; i < job.strip_count; i++) {
        PngStrip* strip = &job.strips[i];
        strip->first_row = (uint32_t)i * strip_rows;
        strip->rows = std::min(strip_rows, image->height - strip->first_row);
        strip->slot_size = deflate_part_bound((size_t)strip->rows * job.row_bytes);
        cap += strip->slot_size;
    }
    cap += DEFLATE_ZLIB_TAIL + 4 + CHUNK_OVERHEAD;
    uint8_t* out = (uint8_t*)heap_alloc(cap);
    int ok = out != nullptr;
    if (ok) {
        uint8_t* slot = out + header + 8 + DEFLATE_ZLIB_HEAD;
        for (int i = 0; i < job.strip_count; i++) {
            job.strips[i].slot = slot;
            slot += job.strips[i].slot_size;
        }
        png_run(&job, runner);
    }

    // The strips' blocks close up behind one another into one stream.
    uint8_t* idat = nullptr;
    size_t packed = 0;
    uint32_t adler = 1, crc = 0;  // of the filtered rows; of IDAT's data
    HdrLight light = {};          // of the whole picture, added up in strip order (the same every run)
    if (ok) {
        idat = out + header + 8;
        deflate_zlib_head(idat);
        packed = DEFLATE_ZLIB_HEAD;
        crc = png_crc32(0, idat, packed);
    }
    for (int i = 0; ok && i < job.strip_count; i++) {
        const PngStrip* strip = &job.strips[i];
        ok = strip->state == STRIP_DONE;
        if (!ok) break;
        memmove(idat + packed, strip->slot, strip->packed);
        packed += strip->packed;
        adler = png_adler32_combine(adler, strip->adler, (uint64_t)strip->rows * job.row_bytes);
        crc = png_crc32_combine(crc, strip->crc, strip->packed);
        light.sum_nits += strip->light.sum_nits;
        if (strip->light.max_nits > light.max_nits) light.max_nits = strip->light.max_nits;
    }
    heap_free(job.strips);
    // One IDAT holds up to 2 GB; a picture that packs worse is left to the other encoder.
    if (!ok || packed + DEFLATE_ZLIB_TAIL > CHUNK_MAX) {
        heap_free(out);
        return nullptr;
    }
    deflate_zlib_tail(idat + packed, adler);
    crc = png_crc32_combine(crc, png_crc32(0, idat + packed, DEFLATE_ZLIB_TAIL), DEFLATE_ZLIB_TAIL);
    packed += DEFLATE_ZLIB_TAIL;
    uint8_t* p = out;
    memcpy(p, PNG_SIGNATURE, sizeof PNG_SIGNATURE);
    p += sizeof PNG_SIGNATURE;
    uint8_t* ihdr = p + 8;
    be32_put(ihdr, image->width);
    be32_put(ihdr + 4, image->height);
    ihdr[8] = hdr ? 16 : 8;            // bits per sample
    ihdr[9] = job.channels == 3 ? 2 : 6;  // colour type: RGB, or RGB with alpha
    ihdr[10] = 0;                      // deflate
    ihdr[11] = 0;                      // adaptive filtering, one type byte per row
    ihdr[12] = 0;                      // not interlaced
    p = chunk_close(p, "IHDR", (uint32_t)IHDR_BYTES);
    if (hdr) p = hdr_chunks_write(image, &light, p);
    p = chunk_close_known(p, "IDAT", (uint32_t)packed, crc);
    p = chunk_close(p, "IEND", 0);
    size_t used = (size_t)(p - out);
    // The bound is far above what pictures need; give the rest back.
    uint8_t* fitted = (uint8_t*)heap_realloc(out, used);
    *size = used;
    return fitted ? fitted : out;
}

} // namespace

void png_write_set_strip_alloc(PngStripAlloc alloc) { g_png.strip_alloc = alloc; }

uint8_t* png_write(const SnipImage* image, uint64_t* size, PngRunner runner) { return png_encode(image, 0, size, runner); }

uint8_t* png_write_hdr(const SnipImage* image, uint64_t* size, PngRunner runner)
{
    return png_encode(image, 1, size, runner);
}
