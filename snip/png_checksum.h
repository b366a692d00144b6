// The two checksums a PNG file carries: CRC-32 over each chunk's type and data, and Adler-32
// over the uncompressed bytes of the zlib stream. Both can be fed in pieces: pass the previous
// result back in, starting from 0 (CRC-32) and 1 (Adler-32).
#pragma once
#include <stddef.h>
#include <stdint.h>

uint32_t png_crc32(uint32_t crc, const void* data, size_t size);
// The CRC-32 of two pieces one after the other, from each piece's own (each started from 0) and
// the second one's length.
uint32_t png_crc32_combine(uint32_t first, uint32_t second, uint64_t second_size);
uint32_t png_adler32(uint32_t adler, const void* data, size_t size);
// The Adler-32 of two pieces one after the other, from each piece's own (each started from 1)
// and the second one's length.
uint32_t png_adler32_combine(uint32_t first, uint32_t second, uint64_t second_size);
