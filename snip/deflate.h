// A fast deflate of our own for the PNG writer: greedy LZ77 over a hash of the next five bytes
// plus a few caller-chosen distances (one pixel, one row), dynamic Huffman blocks with
// length-limited canonical codes, and stored blocks where the data does not compress.
// Whole streams: deflate_zlib_bound for the output size, then deflate_zlib into a buffer that
// large. A stream in parts packed independently (on several threads): deflate_zlib_head, then
// each part's deflate_part in order, only the last one with last set, then deflate_zlib_tail
// with the Adler-32 of all the parts' bytes.
#pragma once
#include <stddef.h>
#include <stdint.h>

enum { DEFLATE_MAX_HINTS = 4 };
enum { DEFLATE_ZLIB_HEAD = 2, DEFLATE_ZLIB_TAIL = 4 };  // bytes around the deflate blocks

struct DeflateHints {
    uint32_t distances[DEFLATE_MAX_HINTS];  // tried at every position besides the hash; 0 = unused
};

// The most bytes deflate_zlib can write for size input bytes.
size_t deflate_zlib_bound(size_t size);

// Writes a complete zlib stream (header, deflate blocks, Adler-32) of data to out, which holds
// cap bytes. Returns the bytes written, or 0 when cap is below the bound or the working memory
// is not there. hints may be null.
size_t deflate_zlib(const uint8_t* data, size_t size, const DeflateHints* hints, uint8_t* out, size_t cap);

// The most bytes deflate_part can write for size input bytes.
size_t deflate_part_bound(size_t size);

// Deflate blocks of data alone, which no match reaches past. A part that is not the last ends
// on a byte boundary with an empty stored block and no final-block flag, so the next part's
// blocks can follow it byte for byte. Returns the bytes written, or 0 as deflate_zlib does.
size_t deflate_part(const uint8_t* data, size_t size, const DeflateHints* hints, int last, uint8_t* out, size_t cap);

void deflate_zlib_head(uint8_t* out);                 // DEFLATE_ZLIB_HEAD bytes
void deflate_zlib_tail(uint8_t* out, uint32_t adler);  // DEFLATE_ZLIB_TAIL bytes
