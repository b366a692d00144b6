// A fast deflate of our own for the PNG writer: greedy LZ77 over a hash of the next four bytes
// plus a few caller-chosen distances (one pixel, one row), dynamic Huffman blocks with
// length-limited canonical codes, and stored blocks where the data does not compress.
// Call deflate_zlib_bound for the output size, then deflate_zlib into a buffer that large.
#pragma once
#include <stddef.h>
#include <stdint.h>

enum { DEFLATE_MAX_HINTS = 4 };

struct DeflateHints {
    uint32_t distances[DEFLATE_MAX_HINTS];  // tried at every position besides the hash; 0 = unused
};

// The most bytes deflate_zlib can write for size input bytes.
size_t deflate_zlib_bound(size_t size);

// Writes a complete zlib stream (header, deflate blocks, Adler-32) of data to out, which holds
// cap bytes. Returns the bytes written, or 0 when cap is below the bound or the working memory
// is not there. hints may be null.
size_t deflate_zlib(const uint8_t* data, size_t size, const DeflateHints* hints, uint8_t* out, size_t cap);
