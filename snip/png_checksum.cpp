#include "snip/png_checksum.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif


namespace {

// Slice-by-8: table k holds the CRC of a byte followed by k zero bytes, so eight input bytes
// are folded with eight lookups and no dependency between them.
struct CrcTables {
    uint32_t t[8][256];
};

CrcTables crc_tables_make(void)
{
    CrcTables tables;
    for (uint32_t n = 0; n < 256; n++) {
        uint32_t c = n;
        for (int k = 0; k < 8; k++) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
        tables.t[0][n] = c;
    }
    for (uint32_t n = 0; n < 256; n++)
        for (int k = 1; k < 8; k++) tables.t[k][n] = (tables.t[k - 1][n] >> 8) ^ tables.t[0][tables.t[k - 1][n] & 0xFF];
    return tables;
}

const CrcTables g_crc = crc_tables_make();

uint32_t load_le32(const uint8_t* p)
{
    return (uint32_t)p[0] | (uint32_t)p[1] << 8 | (uint32_t)p[2] << 16 | (uint32_t)p[3] << 24;
}

// Polynomials over GF(2) modulo the CRC's, in its reflected order: bit 31 holds x^0, bit 0
// holds x^31.
const uint32_t CRC_POLY = 0xEDB88320u;  // the modulus without its x^32 term
const uint32_t CRC_ONE = 0x80000000u;   // x^0

uint32_t crc_times_mod(uint32_t a, uint32_t b)
{
    uint32_t product = 0;
    for (int k = 0; k < 32; k++) {  // b runs through b * x^k
        if (a & (CRC_ONE >> k)) product ^= b;
        b = (b & 1) ? (b >> 1) ^ CRC_POLY : b >> 1;
    }
    return product;
}

// x^(8 * bytes) modulo the polynomial, by squaring.
uint32_t crc_shift_of(uint64_t bytes)
{
    uint32_t result = CRC_ONE, square = CRC_ONE >> 8;  // x^8: one byte
    for (; bytes; bytes >>= 1) {
        if (bytes & 1) result = crc_times_mod(result, square);
        square = crc_times_mod(square, square);
    }
    return result;
}

#if defined(__SSE2__)
uint32_t sum_lanes(__m128i v)
{
    v = _mm_add_epi32(v, _mm_shuffle_epi32(v, _MM_SHUFFLE(1, 0, 3, 2)));
    v = _mm_add_epi32(v, _mm_shuffle_epi32(v, _MM_SHUFFLE(2, 3, 0, 1)));
    return (uint32_t)_mm_cvtsi128_si32(v);
}
#endif

} // namespace

uint32_t png_crc32_combine(uint32_t first, uint32_t second, uint64_t second_size)
{
    // The CRC is linear: the first piece's, moved on by the second's bytes as if they were zeros,
    // plus the second's own. The leading and trailing inversions cancel out of that sum.
    return crc_times_mod(crc_shift_of(second_size), first) ^ second;
}

uint32_t png_crc32(uint32_t crc, const void* data, size_t size)
{
    const uint8_t* p = (const uint8_t*)data;
    const uint32_t(*t)[256] = g_crc.t;
    crc = ~crc;
    while (size >= 8) {
        uint32_t lo = load_le32(p) ^ crc;
        uint32_t hi = load_le32(p + 4);
        crc = t[7][lo & 0xFF] ^ t[6][(lo >> 8) & 0xFF] ^ t[5][(lo >> 16) & 0xFF] ^ t[4][lo >> 24] ^
              t[3][hi & 0xFF] ^ t[2][(hi >> 8) & 0xFF] ^ t[1][(hi >> 16) & 0xFF] ^ t[0][hi >> 24];
        p += 8;
        size -= 8;
    }
    while (size--) crc = t[0][(crc ^ *p++) & 0xFF] ^ (crc >> 8);
    return ~crc;
}

uint32_t png_adler32(uint32_t adler, const void* data, size_t size)
{
    // 5552 is the most bytes whose sums cannot overflow 32 bits before the modulo.
    const uint32_t BASE = 65521, NMAX = 5552;
    const uint8_t* p = (const uint8_t*)data;
    uint32_t a = adler & 0xFFFF, b = adler >> 16;
    while (size > 0) {
        size_t n = size < NMAX ? size : NMAX;
        size -= n;
#if defined(__SSE2__)
        // Sixteen bytes at a time: a grows by their sum, b by 16 times a before them plus each
        // byte weighted by how many of the sixteen sums it is in (16 for the first, 1 for the
        // last). Byte after byte, each sum would wait on the one before.
        size_t chunks = n / 16;
        if (chunks) {
            const __m128i zero = _mm_setzero_si128();
            const __m128i first_weights = _mm_setr_epi16(16, 15, 14, 13, 12, 11, 10, 9);
            const __m128i last_weights = _mm_setr_epi16(8, 7, 6, 5, 4, 3, 2, 1);
            __m128i sums = zero;     // of the bytes so far
            __m128i earlier = zero;  // of sums, before each chunk
            __m128i weighted = zero;
            for (size_t i = 0; i < chunks; i++, p += 16) {
                __m128i x = _mm_loadu_si128((const __m128i*)p);
                earlier = _mm_add_epi32(earlier, sums);
                sums = _mm_add_epi32(sums, _mm_sad_epu8(x, zero));
                weighted = _mm_add_epi32(weighted, _mm_madd_epi16(_mm_unpacklo_epi8(x, zero), first_weights));
                weighted = _mm_add_epi32(weighted, _mm_madd_epi16(_mm_unpackhi_epi8(x, zero), last_weights));
            }
            b += a * 16 * (uint32_t)chunks + 16 * sum_lanes(earlier) + sum_lanes(weighted);
            a += sum_lanes(sums);
            n -= chunks * 16;
        }
#endif
        while (n--) {
            a += *p++;
            b += a;
        }
        a %= BASE;
        b %= BASE;
    }
    return b << 16 | a;
}

uint32_t png_adler32_combine(uint32_t first, uint32_t second, uint64_t second_size)
{
    // A is 1 plus the byte sum, B the sum of A after every byte. Behind the first piece, each
    // of the second's n bytes sees A larger by the first's A - 1: a = a1 + a2 - 1 and
    // b = b1 + b2 + n * (a1 - 1), all modulo 65521.
    const uint64_t BASE = 65521;
    uint64_t n = second_size % BASE;
    uint64_t a1 = first & 0xFFFF, b1 = first >> 16, a2 = second & 0xFFFF, b2 = second >> 16;
    uint64_t a = (a1 + a2 + BASE - 1) % BASE;
    uint64_t b = (b1 + b2 + n * ((a1 + BASE - 1) % BASE)) % BASE;
    return (uint32_t)(b << 16 | a);
}
