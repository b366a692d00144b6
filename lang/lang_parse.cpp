/*
 * Turns the bytes of a language file into wide text and stores the values found there as
 * overrides. Decoding picks the encoding from the leading bytes and returns a new buffer. Parsing
 * then works inside that buffer, ending keys and unescaping values where they stand, so the text
 * must be writable and is altered afterwards. Two further helpers take language codes from file
 * names and collect them without duplicates.
 */
#include "lang/lang_parse.h"

#include <stdint.h>

#include "base/heap.h"
#include "base/text.h"
#include "lang/strings.h"

namespace {

// Bytes 41 00 give 0x0041 in little-endian order and 0x4100 in big-endian order.
uint32_t utf16_unit(const unsigned char* p, int big_endian)
{
    return big_endian ? (uint32_t)p[0] << 8 | p[1] : (uint32_t)p[1] << 8 | p[0];
}

int is_high_surrogate(uint32_t u) { return u >= 0xD800 && u <= 0xDBFF; }
int is_low_surrogate(uint32_t u) { return u >= 0xDC00 && u <= 0xDFFF; }

// units[0..count) of UTF-16 into out (room for count + 1), terminated, *len characters; a pair
// becomes one character where wchar_t holds 32 bits. *fault gets the index of an unpaired unit.
LangDecodeStatus utf16_decode(const unsigned char* units, size_t count, int big_endian, wchar_t* out, size_t* len,
                              size_t* fault)
{
    size_t n = 0;
    for (size_t i = 0; i < count; i++) {
        uint32_t u = utf16_unit(units + 2 * i, big_endian);
        // A high surrogate consumes its partner below, so a low one met here has none before it.
        if (is_low_surrogate(u)) {
            *fault = i;
            return LANG_DECODE_BAD_SURROGATE;
        }
        if (is_high_surrogate(u)) {
            // At the last unit the partner is taken as 0, which is no low surrogate, so a trailing
            // high one is reported as unpaired without reading past the end.
            uint32_t low = i + 1 < count ? utf16_unit(units + 2 * (i + 1), big_endian) : 0;
            if (!is_low_surrogate(low)) {
                *fault = i;
                return LANG_DECODE_BAD_SURROGATE;
            }
            i++;
            if (sizeof(wchar_t) == 2) {
                out[n++] = (wchar_t)u;
                out[n++] = (wchar_t)low;
            } else {
                // D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
                out[n++] = (wchar_t)(0x10000 + ((u - 0xD800) << 10) + (low - 0xDC00));
            }
            continue;
        }
        out[n++] = (wchar_t)u;
    }
    out[n] = 0;
    *len = n;
    return LANG_DECODE_OK;
}

int is_line_end(wchar_t c) { return c == L'\r' || c == L'\n'; }
int is_blank(wchar_t c) { return c == L' ' || c == L'\t'; }

// Trims [*begin, *end): leading blanks and tabs, trailing blanks, tabs, CR and LF.
void trim(const wchar_t* text, size_t* begin, size_t* end)
{
    while (*begin < *end && is_blank(text[*begin])) (*begin)++;
    while (*end > *begin && (is_blank(text[*end - 1]) || is_line_end(text[*end - 1]))) (*end)--;
}

// Unescapes text[begin, end) towards begin; returns the new length. The output never runs
// ahead of the input, so doing it in place is safe.
size_t unescape(wchar_t* text, size_t begin, size_t end)
{
    size_t out = begin;
    for (size_t i = begin; i < end; i++) {
        wchar_t c = text[i];
        // An unknown escape or a final backslash is kept as written. Skipping the second character
        // matters for a doubled backslash: backslash, backslash, n becomes a backslash and the
        // letter n, not a line break.
        if (c == L'\\' && i + 1 < end) {
            wchar_t next = text[i + 1];
            wchar_t replaced = next == L'\\' ? L'\\' : next == L'n' ? L'\n' : next == L'r' ? L'\r' : next == L't' ? L'\t' : 0;
            if (replaced) {
                text[out++] = replaced;
                i++;
                continue;
            }
        }
        text[out++] = c;
    }
    return out - begin;
}

void parse_line(wchar_t* text, size_t begin, size_t end, LangParseCounts* counts)
{
    trim(text, &begin, &end);
    // Tested after trimming, so indented comment and section lines are skipped too.
    if (begin == end || text[begin] == L'#' || text[begin] == L';' || text[begin] == L'[') return;
    // The first "=" splits the line, so a value may contain more of them: "A = b = c" has the key
    // "A" and the value "b = c".
    size_t equals = begin;
    while (equals < end && text[equals] != L'=') equals++;
    if (equals == end) return;

    size_t key_begin = begin, key_end = equals, value_begin = equals + 1, value_end = end;
    trim(text, &key_begin, &key_end);
    trim(text, &value_begin, &value_end);
    text[key_end] = 0;  // the key's end is the "=" or a blank before it, never part of the value
    int index = lang_find_key(text + key_begin);
    if (index < 0) {
        counts->unrecognised++;
        return;
    }
    counts->recognised++;
    if (value_begin == value_end) return;  // an empty value keeps the English text
    size_t len = unescape(text, value_begin, value_end);
    // The value has no terminator of its own after unescaping, so its length goes along.
    lang_override_set((unsigned)index, text + value_begin, len);
}

} // namespace

LangDecodeStatus lang_decode_file(const unsigned char* bytes, size_t size, LangDecoded* out)
{
    *out = LangDecoded{nullptr, 0, LANG_UTF8, 0};
    size_t skip = 0;
    if (size >= 2 && bytes[0] == 0xFF && bytes[1] == 0xFE) {
        out->encoding = LANG_UTF16LE;
        skip = 2;
    } else if (size >= 2 && bytes[0] == 0xFE && bytes[1] == 0xFF) {
        out->encoding = LANG_UTF16BE;
        skip = 2;
    } else if (size >= 3 && bytes[0] == 0xEF && bytes[1] == 0xBB && bytes[2] == 0xBF) {
        skip = 3;
    }
    bytes += skip;
    size -= skip;
    // Checked before the empty test, so a mark followed by one stray byte is reported as cut: FF
    // FE 41 gives fault offset 2 + 1 - 1 = 2.
    if (out->encoding != LANG_UTF8 && size % 2) {
        out->fault_offset = skip + size - 1;
        return LANG_DECODE_ODD_LENGTH;
    }
    if (size == 0) return LANG_DECODE_EMPTY;

    // Neither decoder writes more characters than it reads bytes (UTF-8) or code units (UTF-16).
    size_t cap = (out->encoding == LANG_UTF8 ? size : size / 2) + 1;
    wchar_t* text = (wchar_t*)heap_alloc(cap * sizeof(wchar_t));
    if (!text) return LANG_DECODE_NO_MEMORY;
    if (out->encoding == LANG_UTF8) {
        out->len = text_wide_from_utf8(text, cap, (const char*)bytes, size, nullptr);
    } else {
        size_t fault = 0;
        LangDecodeStatus status = utf16_decode(bytes, size / 2, out->encoding == LANG_UTF16BE, text, &out->len, &fault);
        if (status != LANG_DECODE_OK) {
            heap_free(text);
            out->len = 0;
            // Turns a unit index back into a file offset, counting the mark: unit 3 lies at byte 2
            // + 2 * 3 = 8.
            out->fault_offset = skip + 2 * fault;
            return status;
        }
    }
    // Set only here, so each failure returns with a null text and nothing for the caller to free.
    out->text = text;
    return LANG_DECODE_OK;
}

// Runs of line ends are skipped as one, so CR LF and blank lines need no special case. Each pass
// ends on a line end or at len, and the next one steps over it, so the loop always advances.
LangParseCounts lang_parse_text(wchar_t* text, size_t len)
{
    LangParseCounts counts = {0, 0};
    size_t pos = 0;
    while (pos < len) {
        while (pos < len && is_line_end(text[pos])) pos++;
        size_t line_end = pos;
        while (line_end < len && !is_line_end(text[line_end])) line_end++;
        if (line_end > pos) parse_line(text, pos, line_end, &counts);
        pos = line_end;
    }
    return counts;
}

int lang_code_from_file_name(const wchar_t* name, wchar_t* code)
{
    if (!text_copy(code, 8, name)) return 0;
    size_t len = text_length(code);
    // "pt.ini" has 6 characters and leaves "pt"; a bare ".ini" passes this test but leaves an
    // empty code, which the last line refuses.
    if (len < 4 || !text_equal_nocase(code + len - 4, L".ini")) return 0;
    code[len - 4] = 0;
    return code[0] != 0;
}

int lang_list_add(wchar_t (*list)[8], int count, int max, const wchar_t* code)
{
    // Duplicates are looked for first and the earlier spelling stays, so "DE" after "de" changes
    // nothing.
    for (int i = 0; i < count; i++)
        if (text_equal_nocase(list[i], code)) return count;
    if (count >= max) return count;
    text_copy(list[count], 8, code);
    return count + 1;
}
