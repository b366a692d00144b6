/*
 * Decodes a PNG in three stages: a chunk walk checks lengths and CRCs and joins the IDAT data, one
 * inflate turns that into filtered rows, and a last pass undoes each row's filter with the help of
 * the row before it. The first problem ends the decode, and fields filled by then stay filled, so
 * the rest of the result counts only while `error` is empty.
 */
#include "tests/support/png_decode.h"

#include <stdlib.h>
#include <string.h>
#include <zlib.h>

namespace {

// PNG integers are big-endian. The casts come before the shifts so that a first byte of 0x80 or
// more does not overflow an int.
uint32_t be32(const uint8_t* p) { return (uint32_t)p[0] << 24 | (uint32_t)p[1] << 16 | (uint32_t)p[2] << 8 | p[3]; }

// Picks whichever of left, above and upper left is nearest to a + b - c. Ties go to a, then b, as
// the encoder's do: a = 10, b = 20, c = 15 gives distances 5, 5 and 0, so 15.
int paeth(int a, int b, int c)
{
    int p = a + b - c, pa = abs(p - a), pb = abs(p - b), pc = abs(p - c);
    if (pa <= pb && pa <= pc) return a;
    return pb <= pc ? b : c;
}

} // namespace

bool test_inflate(const uint8_t* data, size_t size, std::vector<uint8_t>* out)
{
    out->clear();
    z_stream z;
    // Null allocator fields make zlib use its default allocator.
    memset(&z, 0, sizeof z);
    if (inflateInit(&z) != Z_OK) return false;
    z.next_in = (Bytef*)data;
    z.avail_in = (uInt)size;
    uint8_t buffer[1 << 16];
    int rc;
    do {
        z.next_out = buffer;
        z.avail_out = sizeof buffer;
        // A stream that is cut short runs out of input and gets Z_BUF_ERROR here, which ends the
        // loop.
        rc = inflate(&z, Z_NO_FLUSH);
        out->insert(out->end(), buffer, buffer + (sizeof buffer - z.avail_out));
    } while (rc == Z_OK);
    bool whole = rc == Z_STREAM_END && z.avail_in == 0;
    inflateEnd(&z);
    return whole;
}

TestPng test_png_decode(const uint8_t* file, size_t size)
{
    TestPng png;
    static const uint8_t SIGNATURE[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    if (size < 8 || memcmp(file, SIGNATURE, 8) != 0) {
        png.error = "no PNG signature";
        return png;
    }
    std::vector<uint8_t> zdata;
    size_t at = 8;
    bool ended = false;
    while (!ended) {
        // Length, type and CRC take 12 bytes. `at` never passes `size`, so the subtraction cannot
        // wrap.
        if (size - at < 12) {
            png.error = "truncated chunk";
            return png;
        }
        uint32_t length = be32(file + at);
        if (length > size - at - 12) {
            png.error = "chunk longer than the file";
            return png;
        }
        std::string type((const char*)file + at + 4, 4);
        const uint8_t* data = file + at + 8;
        // The CRC covers the type and the data but not the length field, and is stored right after
        // the data.
        if (crc32(0, file + at + 4, length + 4) != be32(data + length)) {
            png.error = "bad CRC in " + type;
            return png;
        }
        png.chunks.push_back(type);
        png.chunk_data.emplace_back(data, data + length);
        if (type == "IHDR") {
            if (length != 13) {
                png.error = "IHDR of the wrong length";
                return png;
            }
            png.width = be32(data);
            png.height = be32(data + 4);
            png.colour_type = data[9];
            png.bit_depth = data[8];
            if ((data[8] != 8 && data[8] != 16) || (data[9] != 2 && data[9] != 6) || data[10] || data[11] || data[12]) {
                png.error = "IHDR this reader does not take";
                return png;
            }
        } else if (type == "IDAT") {
            // The zlib stream may be split between IDAT chunks at any byte, so it is joined before
            // inflating.
            zdata.insert(zdata.end(), data, data + length);
        } else if (type == "IEND") {
            ended = true;
        }
        at += 12 + (size_t)length;
    }
    if (at != size) {
        png.error = "bytes after IEND";
        return png;
    }
    std::vector<uint8_t> raw;
    if (!test_inflate(zdata.data(), zdata.size(), &raw)) {
        png.error = "IDAT is not one whole zlib stream";
        return png;
    }
    int channels = png.colour_type == 6 ? 4 : 3;
    int sample_bytes = png.bit_depth / 8;
    int bpp = channels * sample_bytes;  // the filters' "byte to the left" is a whole pixel back
    size_t n = (size_t)png.width * bpp;
    // Each row is a filter byte and n data bytes: 13 x 9 RGB pixels of 8 bits need (39 + 1) * 9 =
    // 360.
    if (raw.size() != (n + 1) * png.height) {
        png.error = "image data of the wrong size";
        return png;
    }
    // The row above the first one counts as zeros.
    std::vector<uint8_t> prev(n, 0), cur(n);
    if (sample_bytes == 1) png.rgba.resize((size_t)png.width * png.height * 4);
    else png.words.resize((size_t)png.width * png.height * 4);
    for (uint32_t y = 0; y < png.height; y++) {
        const uint8_t* row = &raw[y * (n + 1)];
        int filter = row[0];
        png.filters.push_back(row[0]);
        for (size_t i = 0; i < n; i++) {
            int a = i >= (size_t)bpp ? cur[i - bpp] : 0, b = prev[i], c = i >= (size_t)bpp ? prev[i - bpp] : 0;
            int x = row[1 + i];
            switch (filter) {
            case 0: break;
            case 1: x += a; break;
            case 2: x += b; break;
            case 3: x += (a + b) / 2; break;
            case 4: x += paeth(a, b, c); break;
            default: png.error = "unknown filter type"; return png;
            }
            // Filter sums wrap modulo 256: 250 + 10 is stored as 4.
            cur[i] = (uint8_t)x;
        }
        for (uint32_t x = 0; x < png.width && sample_bytes == 1; x++) {
            uint8_t* out = &png.rgba[((size_t)y * png.width + x) * 4];
            memcpy(out, &cur[(size_t)x * bpp], (size_t)bpp);
            if (channels == 3) out[3] = 255;
        }
        for (uint32_t x = 0; x < png.width && sample_bytes == 2; x++) {
            uint16_t* out = &png.words[((size_t)y * png.width + x) * 4];
            const uint8_t* in = &cur[(size_t)x * bpp];
            for (int c = 0; c < channels; c++) out[c] = (uint16_t)(in[2 * c] << 8 | in[2 * c + 1]);
            if (channels == 3) out[3] = 65535;
        }
        // The finished row becomes the one above; the old bytes now in `cur` are overwritten
        // before they are read.
        prev.swap(cur);
    }
    return png;
}
