#include "snip/deflate.h"

#include <string.h>

#include <algorithm>

#include "base/heap.h"
#include "snip/png_checksum.h"

namespace {

// 16K entries: a larger table finds more of the short matches noise makes, for more time than
// they save in bytes.
const int HASH_BITS = 14;
const uint32_t WINDOW = 32768;
// What the hash of five bytes finds. Four-byte matches barely beat their literals, and in noisy
// pictures they turn up everywhere.
const size_t MIN_MATCH = 5;
// Only a match this long ends a run of misses. In noisy pictures short matches turn up by
// chance every few bytes; letting each of them restart the full search made a 4K photograph
// nearly twice as slow to pack for 7 % fewer bytes.
const size_t RESET_LEN = 8;
const uint64_t MATCH_MASK = 0xFFFFFFFFFFull;  // the first five bytes of a little-endian load
const size_t MAX_MATCH = 258;
// Symbols per block: enough that the code tables cost little, few enough that the codes follow
// a picture whose content changes down the page.
const uint32_t BLOCK_SYMBOLS = 1u << 16;
const uint32_t STORED_MAX = 65535;
const uint32_t MATCH_FLAG = 0x80000000u;  // symbol = flag | (distance - 1) << 8 | (length - 3)

const uint8_t CODE_LENGTH_ORDER[19] = {16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1, 15};

// Length symbol, extra bit count and extra value for every length - 3.
struct LengthCodes {
    uint16_t symbol[256];
    uint8_t extra_bits[256];
    uint8_t extra_value[256];
};

LengthCodes length_codes_make(void)
{
    LengthCodes t;
    for (uint32_t v = 0; v < 256; v++) {
        if (v < 8) {
            t.symbol[v] = (uint16_t)(257 + v);
            t.extra_bits[v] = 0;
            t.extra_value[v] = 0;
        } else if (v == 255) {  // 258 has a symbol of its own
            t.symbol[v] = 285;
            t.extra_bits[v] = 0;
            t.extra_value[v] = 0;
        } else {
            uint32_t top = 31 - (uint32_t)__builtin_clz(v);
            uint32_t extra = top - 2;
            t.symbol[v] = (uint16_t)(257 + 4 * (top - 1) + ((v >> extra) & 3));
            t.extra_bits[v] = (uint8_t)extra;
            t.extra_value[v] = (uint8_t)(v & ((1u << extra) - 1));
        }
    }
    return t;
}

const LengthCodes g_lengths = length_codes_make();

// Distance symbol of distance - 1, with its extra bit count and value.
inline uint32_t distance_symbol(uint32_t v, uint32_t* extra_bits, uint32_t* extra_value)
{
    if (v < 4) {
        *extra_bits = 0;
        *extra_value = 0;
        return v;
    }
    uint32_t top = 31 - (uint32_t)__builtin_clz(v);
    *extra_bits = top - 1;
    *extra_value = v & ((1u << (top - 1)) - 1);
    return 2 * top + ((v >> (top - 1)) & 1);
}

inline uint64_t load64(const uint8_t* p)
{
    uint64_t v;
    memcpy(&v, p, 8);
    return v;
}

// Bytes equal at a and at the earlier b, up to limit. Little-endian: the lowest differing byte
// of the eight compared is the first one in memory.
inline size_t match_length(const uint8_t* a, const uint8_t* b, size_t limit)
{
    size_t n = 0;
    while (n + 8 <= limit) {
        uint64_t x = load64(a + n) ^ load64(b + n);
        if (x) return n + ((size_t)__builtin_ctzll(x) >> 3);
        n += 8;
    }
    while (n < limit && a[n] == b[n]) n++;
    return n;
}

// Deflate packs bits from the least significant end of each byte. Codes are added to a 64-bit
// buffer and flushed with one eight-byte store; the bytes past the last whole one are written
// again by the next flush. So every flush needs eight bytes of room at pos, which the bound
// keeps, and at most 56 bits may be added between two flushes.
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ != __ORDER_LITTLE_ENDIAN__
#error "the bit writer stores its buffer little-endian"
#endif
struct BitWriter {
    uint8_t* out;
    size_t pos;
    uint64_t bits;
    int count;
};

inline void bits_add(BitWriter* w, uint64_t value, int n)
{
    w->bits |= value << w->count;
    w->count += n;
}

inline void bits_flush(BitWriter* w)
{
    memcpy(w->out + w->pos, &w->bits, 8);
    w->pos += (size_t)(w->count >> 3);
    w->bits >>= w->count & 56;
    w->count &= 7;
}

inline void bits_put(BitWriter* w, uint32_t value, int n)
{
    bits_add(w, value, n);
    bits_flush(w);
}

// The last flush already stored the partial byte; it only needs counting.
void bits_align(BitWriter* w)
{
    bits_flush(w);
    if (w->count) w->pos++;
    w->bits = 0;
    w->count = 0;
}

struct HuffSymbol {
    uint32_t key;  // frequency, then the working values of the length computation
    uint16_t symbol;
};

// Minimum-redundancy code lengths in place (Moffat and Katajainen): a holds the frequencies in
// ascending order and gets the lengths, longest first.
void huff_minimum_redundancy(HuffSymbol* a, int n)
{
    if (n == 1) {
        a[0].key = 1;
        return;
    }
    a[0].key += a[1].key;
    int root = 0, leaf = 2;
    for (int next = 1; next < n - 1; next++) {
        if (leaf >= n || a[root].key < a[leaf].key) {
            a[next].key = a[root].key;
            a[root++].key = (uint32_t)next;
        } else {
            a[next].key = a[leaf++].key;
        }
        if (leaf >= n || (root < next && a[root].key < a[leaf].key)) {
            a[next].key += a[root].key;
            a[root++].key = (uint32_t)next;
        } else {
            a[next].key += a[leaf++].key;
        }
    }
    a[n - 2].key = 0;
    for (int next = n - 3; next >= 0; next--) a[next].key = a[a[next].key].key + 1;
    int available = 1, used = 0, depth = 0, root2 = n - 2, next = n - 1;
    while (available > 0) {
        while (root2 >= 0 && (int)a[root2].key == depth) {
            used++;
            root2--;
        }
        while (available > used) {
            a[next--].key = (uint32_t)depth;
            available--;
        }
        available = 2 * used;
        depth++;
        used = 0;
    }
}

// Code lengths of at most max_bits for n symbols (n <= 288). Every code gets at least two
// symbols, so it is complete: a decoder accepts no smaller one everywhere.
void huff_lengths(const uint32_t* freq, int n, int max_bits, uint8_t* lengths)
{
    HuffSymbol a[288];
    int used = 0;
    memset(lengths, 0, (size_t)n);
    for (int i = 0; i < n; i++)
        if (freq[i]) a[used++] = {freq[i], (uint16_t)i};
    for (int i = 0; used < 2 && i < n; i++)
        if (!freq[i]) a[used++] = {0, (uint16_t)i};
    std::sort(a, a + used, [](const HuffSymbol& x, const HuffSymbol& y) {
        return x.key != y.key ? x.key < y.key : x.symbol < y.symbol;
    });
    uint32_t symbols[288];
    for (int i = 0; i < used; i++) symbols[i] = a[i].symbol;
    huff_minimum_redundancy(a, used);

    // Lengths beyond the limit are cut to it, then codes are lengthened one at a time until
    // the Kraft sum is exact again.
    int count[290] = {0};
    for (int i = 0; i < used; i++) count[a[i].key]++;
    for (int i = max_bits + 1; i < 290; i++) count[max_bits] += count[i];
    uint32_t total = 0;
    for (int i = max_bits; i > 0; i--) total += (uint32_t)count[i] << (max_bits - i);
    while (total != (1u << max_bits)) {
        count[max_bits]--;
        for (int i = max_bits - 1; i > 0; i--)
            if (count[i]) {
                count[i]--;
                count[i + 1] += 2;
                break;
            }
        total--;
    }
    int j = 0;  // least frequent first: they take the longest codes
    for (int len = max_bits; len > 0; len--)
        for (int k = 0; k < count[len]; k++) lengths[symbols[j++]] = (uint8_t)len;
}

// Canonical codes, bit-reversed for the least-significant-first writer.
void huff_codes(const uint8_t* lengths, int n, uint16_t* codes)
{
    int count[16] = {0};
    for (int i = 0; i < n; i++) count[lengths[i]]++;
    count[0] = 0;
    uint32_t next[16] = {0}, code = 0;
    for (int bits = 1; bits < 16; bits++) {
        code = (code + (uint32_t)count[bits - 1]) << 1;
        next[bits] = code;
    }
    for (int i = 0; i < n; i++) {
        int len = lengths[i];
        codes[i] = 0;
        if (!len) continue;
        uint32_t c = next[len]++, reversed = 0;
        for (int b = 0; b < len; b++) reversed |= ((c >> b) & 1) << (len - 1 - b);
        codes[i] = (uint16_t)reversed;
    }
}

struct CodeLengthItem {
    uint8_t symbol;  // 0..15 a length, 16 repeat the previous, 17 and 18 runs of zeros
    uint8_t extra;
};

int code_lengths_rle(const uint8_t* lengths, int n, CodeLengthItem* items)
{
    int k = 0;
    for (int i = 0; i < n;) {
        uint8_t v = lengths[i];
        int run = 1;
        while (i + run < n && lengths[i + run] == v) run++;
        i += run;
        if (v == 0) {
            while (run >= 11) {
                int r = std::min(run, 138);
                items[k++] = {18, (uint8_t)(r - 11)};
                run -= r;
            }
            if (run >= 3) {
                items[k++] = {17, (uint8_t)(run - 3)};
                run = 0;
            }
        } else {
            items[k++] = {v, 0};
            run--;
            while (run >= 3) {
                int r = std::min(run, 6);
                items[k++] = {16, (uint8_t)(r - 3)};
                run -= r;
            }
        }
        while (run-- > 0) items[k++] = {v, 0};
    }
    return k;
}

const int CODE_LENGTH_EXTRA[19] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 2, 3, 7};

void block_write_stored(BitWriter* w, const uint8_t* raw, size_t size, int last)
{
    do {
        uint32_t n = size > STORED_MAX ? STORED_MAX : (uint32_t)size;
        bits_put(w, (last && n == size) ? 1 : 0, 3);
        bits_align(w);
        w->out[w->pos++] = (uint8_t)n;
        w->out[w->pos++] = (uint8_t)(n >> 8);
        w->out[w->pos++] = (uint8_t)~n;
        w->out[w->pos++] = (uint8_t)(~n >> 8);
        if (n) memcpy(w->out + w->pos, raw, n);
        w->pos += n;
        if (n) raw += n;
        size -= n;
    } while (size > 0);
}

// Extra bits of each length symbol from 257 on.
const uint8_t LENGTH_SYMBOL_EXTRA[29] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2,
                                         2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};

// What the matcher gathers for one block: its symbols and how often each code occurs.
struct BlockSymbols {
    uint32_t* symbols;  // BLOCK_SYMBOLS of them
    uint32_t count;
    uint32_t lit_freq[286];
    uint32_t dist_freq[30];
};

void block_reset(BlockSymbols* b)
{
    b->count = 0;
    memset(b->lit_freq, 0, sizeof b->lit_freq);
    memset(b->dist_freq, 0, sizeof b->dist_freq);
}

// One block of symbols covering raw: a dynamic Huffman block, or stored when that is smaller.
void block_write(BitWriter* w, BlockSymbols* b, const uint8_t* raw, size_t raw_size, int last)
{
    uint32_t* lit_freq = b->lit_freq;
    uint32_t* dist_freq = b->dist_freq;
    lit_freq[256] = 1;
    uint64_t extra_bits = 0;
    for (int i = 0; i < 29; i++) extra_bits += (uint64_t)lit_freq[257 + i] * LENGTH_SYMBOL_EXTRA[i];
    for (int i = 4; i < 30; i++) extra_bits += (uint64_t)dist_freq[i] * (uint32_t)(i / 2 - 1);

    uint8_t lit_len[286], dist_len[30];
    huff_lengths(lit_freq, 286, 15, lit_len);
    huff_lengths(dist_freq, 30, 15, dist_len);
    int hlit = 286, hdist = 30;
    while (hlit > 257 && !lit_len[hlit - 1]) hlit--;
    while (hdist > 1 && !dist_len[hdist - 1]) hdist--;
    // One run-length coded sequence for both tables, as the block header sends them.
    uint8_t lens[286 + 30];
    memcpy(lens, lit_len, (size_t)hlit);
    memcpy(lens + hlit, dist_len, (size_t)hdist);

    CodeLengthItem items[286 + 30];
    int item_count = code_lengths_rle(lens, hlit + hdist, items);
    uint32_t cl_freq[19] = {0};
    for (int i = 0; i < item_count; i++) cl_freq[items[i].symbol]++;
    uint8_t cl_len[19];
    uint16_t cl_code[19];
    huff_lengths(cl_freq, 19, 7, cl_len);
    huff_codes(cl_len, 19, cl_code);
    int hclen = 19;
    while (hclen > 4 && !cl_len[CODE_LENGTH_ORDER[hclen - 1]]) hclen--;

    uint64_t bits = 3 + 5 + 5 + 4 + 3 * (uint64_t)hclen + extra_bits;
    for (int i = 0; i < item_count; i++) bits += cl_len[items[i].symbol] + CODE_LENGTH_EXTRA[items[i].symbol];
    for (int i = 0; i < 286; i++) bits += (uint64_t)lit_freq[i] * lit_len[i];
    for (int i = 0; i < 30; i++) bits += (uint64_t)dist_freq[i] * dist_len[i];
    uint64_t chunks = raw_size / STORED_MAX + (raw_size % STORED_MAX != 0 || raw_size == 0);
    // A stored block may start anywhere in a byte: one more byte to reach the boundary.
    uint64_t stored_bits = 8 * ((uint64_t)raw_size + 5 * chunks + 1);
    if (stored_bits < bits) {
        block_write_stored(w, raw, raw_size, last);
        return;
    }

    uint16_t lit_code[286], dist_code[30];
    huff_codes(lit_len, 286, lit_code);
    huff_codes(dist_len, 30, dist_code);
    // Each match length's code with its extra bits after it, ready to add in one go.
    uint32_t len_code[256];
    uint8_t len_bits[256];
    for (int v = 0; v < 256; v++) {
        uint32_t ls = g_lengths.symbol[v];
        len_code[v] = lit_code[ls] | (uint32_t)g_lengths.extra_value[v] << lit_len[ls];
        len_bits[v] = (uint8_t)(lit_len[ls] + g_lengths.extra_bits[v]);
    }
    bits_put(w, last ? 1 : 0, 1);
    bits_put(w, 2, 2);  // dynamic Huffman codes
    bits_put(w, (uint32_t)(hlit - 257), 5);
    bits_put(w, (uint32_t)(hdist - 1), 5);
    bits_put(w, (uint32_t)(hclen - 4), 4);
    for (int i = 0; i < hclen; i++) bits_put(w, cl_len[CODE_LENGTH_ORDER[i]], 3);
    for (int i = 0; i < item_count; i++) {
        uint8_t s = items[i].symbol;
        bits_put(w, cl_code[s], cl_len[s]);
        if (CODE_LENGTH_EXTRA[s]) bits_put(w, items[i].extra, CODE_LENGTH_EXTRA[s]);
    }
    const uint32_t* symbols = b->symbols;
    for (size_t i = 0; i < b->count; i++) {
        uint32_t s = symbols[i];
        if (!(s & MATCH_FLAG)) {
            bits_add(w, lit_code[s], lit_len[s]);  // at most 15 bits
        } else {
            // Length and distance with their extra bits: at most 20 + 28 bits.
            uint32_t len = s & 0xFF, eb, ev;
            bits_add(w, len_code[len], len_bits[len]);
            uint32_t ds = distance_symbol((s >> 8) & 0x7FFF, &eb, &ev);
            bits_add(w, dist_code[ds] | (uint64_t)ev << dist_len[ds], dist_len[ds] + (int)eb);
        }
        bits_flush(w);
    }
    bits_put(w, lit_code[256], lit_len[256]);
}

// A position with four of its five bytes: most candidates that are no match are turned away
// without reading the data they point at, a load that waits on the table's.
struct HashEntry {
    uint32_t position;
    uint32_t check;  // bytes 1 to 4
};

inline uint32_t hash5(uint64_t v) { return (uint32_t)((v * 0x9E3779B97F4A7C15ull) >> (64 - HASH_BITS)); }

inline void block_literal(BlockSymbols* b, uint8_t byte)
{
    b->symbols[b->count++] = byte;
    b->lit_freq[byte]++;
}

inline void block_match(BlockSymbols* b, uint32_t dist, size_t len)
{
    uint32_t eb, ev;
    b->symbols[b->count++] = MATCH_FLAG | (dist - 1) << 8 | (uint32_t)(len - 3);
    b->lit_freq[g_lengths.symbol[len - 3]]++;
    b->dist_freq[distance_symbol(dist - 1, &eb, &ev)]++;
}

} // namespace

size_t deflate_part_bound(size_t size)
{
    // Each block costs at most its stored form: five bytes per 64 KB chunk and one to reach a
    // byte boundary; then the empty block that ends a part, and the bit writer's eight bytes.
    return size + size / 4096 + 56;
}

size_t deflate_zlib_bound(size_t size) { return deflate_part_bound(size) + DEFLATE_ZLIB_HEAD + DEFLATE_ZLIB_TAIL; }

size_t deflate_part(const uint8_t* data, size_t size, const DeflateHints* hints, int last, uint8_t* out, size_t cap)
{
    if ((!data && size) || !out || cap < deflate_part_bound(size)) return 0;
    HashEntry* table = (HashEntry*)heap_alloc_zero(sizeof(HashEntry) << HASH_BITS);
    BlockSymbols block;
    block.symbols = (uint32_t*)heap_alloc(sizeof(uint32_t) * BLOCK_SYMBOLS);
    if (!table || !block.symbols) {
        heap_free(table);
        heap_free(block.symbols);
        return 0;
    }
    block_reset(&block);
    uint32_t probe[DEFLATE_MAX_HINTS];
    int probe_count = 0;
    for (int i = 0; hints && i < DEFLATE_MAX_HINTS; i++)
        if (hints->distances[i] > 0 && hints->distances[i] <= WINDOW) probe[probe_count++] = hints->distances[i];

    BitWriter w = {out, 0, 0, 0};
    size_t p = 0, block_start = 0;
    uint32_t misses = 0;
    int ended = 0;  // the final block is out
    while (p < size) {
        size_t best_len = 0;
        uint32_t best_dist = 0;
        if (size - p >= 8) {  // loads are eight bytes wide: the last few bytes go out as literals
            uint64_t v = load64(data + p) & MATCH_MASK;
            uint32_t h = hash5(v);
            // Positions are kept modulo 2^32; a wrong distance from a wrapped one only ever
            // points at real earlier bytes, which the comparison checks.
            HashEntry seen = table[h];
            table[h] = {(uint32_t)p, (uint32_t)(v >> 8)};
            uint32_t dist = (uint32_t)p - seen.position;
            size_t limit = std::min(MAX_MATCH, size - p);
            if (dist >= 1 && dist <= WINDOW && dist <= p && seen.check == (uint32_t)(v >> 8)) {
                size_t len = match_length(data + p, data + p - dist, limit);
                if (len >= MIN_MATCH) {
                    best_len = len;
                    best_dist = dist;
                }
            }
            for (int i = 0; i < probe_count && best_len < limit; i++) {
                uint32_t d = probe[i];
                if (d == best_dist || d > p || (load64(data + p - d) & MATCH_MASK) != v) continue;
                size_t len = match_length(data + p, data + p - d, limit);
                if (len > best_len) {
                    best_len = len;
                    best_dist = d;
                }
            }
        }
        if (best_len >= MIN_MATCH) {
            block_match(&block, best_dist, best_len);
            p += best_len;
            // The end of a match is where the next repeat of it most likely starts.
            if (size - p >= 7) {
                uint64_t end = load64(data + p - 1) & MATCH_MASK;
                table[hash5(end)] = {(uint32_t)(p - 1), (uint32_t)(end >> 8)};
            }
            if (best_len >= RESET_LEN) misses = 0;
        } else {
            // Where nothing repeats (noise in photographs), look less often: after each 32
            // misses (short chance matches count as misses too) one more byte goes out as a
            // literal unsearched, up to 8.
            uint32_t step = misses >= 7 * 32 ? 8 : 1 + (misses >> 5);
            misses++;
            for (uint32_t i = 0; i < step && p < size && block.count < BLOCK_SYMBOLS; i++)
                block_literal(&block, data[p++]);
        }
        if (block.count == BLOCK_SYMBOLS) {
            ended = last && p == size;
            block_write(&w, &block, data + block_start, p - block_start, ended);
            block_start = p;
            block_reset(&block);
        }
    }
    if (!ended && (block.count || last)) block_write(&w, &block, data + block_start, size - block_start, last);
    if (!last) block_write_stored(&w, nullptr, 0, 0);  // an empty stored block ends the part on a byte boundary
    bits_align(&w);
    heap_free(table);
    heap_free(block.symbols);
    return w.pos;
}

void deflate_zlib_head(uint8_t* out)
{
    out[0] = 0x78;  // deflate, 32 KB window
    out[1] = 0x01;  // fastest compression; the check bits make 0x7801 a multiple of 31
}

void deflate_zlib_tail(uint8_t* out, uint32_t adler)
{
    out[0] = (uint8_t)(adler >> 24);
    out[1] = (uint8_t)(adler >> 16);
    out[2] = (uint8_t)(adler >> 8);
    out[3] = (uint8_t)adler;
}

size_t deflate_zlib(const uint8_t* data, size_t size, const DeflateHints* hints, uint8_t* out, size_t cap)
{
    if (!out || cap < deflate_zlib_bound(size)) return 0;
    deflate_zlib_head(out);
    size_t packed =
        deflate_part(data, size, hints, 1, out + DEFLATE_ZLIB_HEAD, cap - DEFLATE_ZLIB_HEAD - DEFLATE_ZLIB_TAIL);
    if (!packed) return 0;
    deflate_zlib_tail(out + DEFLATE_ZLIB_HEAD + packed, png_adler32(1, data, size));
    return DEFLATE_ZLIB_HEAD + packed + DEFLATE_ZLIB_TAIL;
}
