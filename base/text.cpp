/*
 * Formats, copies, compares and re-encodes text in buffers owned by the caller, without
 * allocating. Formatting walks the format string once: each conversion is parsed into flags,
 * width, precision and size, then text goes through out_string and numbers through build_spec and
 * out_number. Both end in out_put or out_code_point, which share one TextOut cursor and drop what
 * does not fit. The cursor helpers never terminate the buffer; the function that made the cursor
 * does so last. The UTF-8 converters pair one decoder with one encoder, a code point at a time.
 */
#include "base/text.h"

#include <stdint.h>
#include <stdio.h>

namespace {

// Output cursor over a caller's buffer; `cut` records that something did not fit.
struct TextOut {
    wchar_t* buf;
    // Counted in wchar_t and including the terminator's slot.
    size_t cap;
    // Stays below cap, so writing the terminator at buf[len] is in bounds even after a cut.
    size_t len;
    int cut;
};

void out_put(TextOut* o, wchar_t c)
{
    // The + 1 keeps the last slot for the terminator: with cap 4, indexes 0 to 2 take text.
    if (o->len + 1 < o->cap) o->buf[o->len++] = c;
    else o->cut = 1;
}

// A zero or negative count writes nothing, so callers may pass width minus length unchecked: width
// 3 with 5 characters gives -2 and no blanks.
void out_pad(TextOut* o, long count)
{
    for (long i = 0; i < count; i++) out_put(o, L' ');
}

// One code point, as one or two wchar_t; a pair is written whole or not at all.
void out_code_point(TextOut* o, uint32_t cp)
{
    if (sizeof(wchar_t) == 2 && cp > 0xFFFF) {
        if (o->len + 2 < o->cap) {
            // U+1F600 leaves 0xF600 here; its top ten bits give 0xD83D and its low ten give
            // 0xDE00.
            cp -= 0x10000;
            o->buf[o->len++] = (wchar_t)(0xD800 + (cp >> 10));
            o->buf[o->len++] = (wchar_t)(0xDC00 + (cp & 0x3FF));
        } else {
            o->cut = 1;
        }
        return;
    }
    out_put(o, (wchar_t)cp);
}

// Decodes one UTF-8 sequence at s (n bytes left); returns bytes used, cp gets U+FFFD when bad.
size_t utf8_decode(const unsigned char* s, size_t n, uint32_t* cp)
{
    // Needs n of at least 1; the callers' loops ensure it.
    unsigned char b = s[0];
    size_t need;
    uint32_t value, min;
    if (b < 0x80) { *cp = b; return 1; }
    // 0xC0 and 0xC1 could only start overlong forms and bytes above 0xF4 only values past
    // U+10FFFF, so both fall through to the bad case. C3 A9 takes this branch: 3 shifted by six,
    // joined with 0x29, is U+00E9.
    if (b >= 0xC2 && b <= 0xDF) { need = 1; value = b & 0x1F; min = 0x80; }
    else if (b >= 0xE0 && b <= 0xEF) { need = 2; value = b & 0x0F; min = 0x800; }
    else if (b >= 0xF0 && b <= 0xF4) { need = 3; value = b & 0x07; min = 0x10000; }
    else { *cp = 0xFFFD; return 1; }
    size_t i = 1;
    for (; i <= need; i++) {
        // The byte that broke the sequence is not counted as used, so it is decoded afresh next
        // time: E2 41 gives U+FFFD and then A.
        if (i >= n || (s[i] & 0xC0) != 0x80) { *cp = 0xFFFD; return i; }
        value = (value << 6) | (s[i] & 0x3F);
    }
    // Well-shaped sequences can still be invalid: E0 80 80 decodes to 0, below the 0x800 minimum
    // for three bytes, and ED A0 80 decodes to a surrogate. Each becomes a single U+FFFD for all
    // its bytes.
    if (value < min || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) value = 0xFFFD;
    *cp = value;
    return i;
}

// Reads one code point from wide text; surrogate pairs joined where wchar_t is 16 bits.
size_t wide_decode(const wchar_t* s, size_t n, uint32_t* cp)
{
    uint32_t c = (uint32_t)s[0];
    if (sizeof(wchar_t) == 2) c &= 0xFFFF;
    // This test does not look at the size of wchar_t, so a pair found in 32-bit text is joined
    // too. D83D DE00 gives 0x10000 + 0xF400 + 0x200, which is U+1F600.
    if (c >= 0xD800 && c <= 0xDBFF && n > 1) {
        uint32_t low = (uint32_t)s[1] & 0xFFFF;
        if (low >= 0xDC00 && low <= 0xDFFF) {
            *cp = 0x10000 + ((c - 0xD800) << 10) + (low - 0xDC00);
            return 2;
        }
    }
    // utf8_encode does no checking of its own, so surrogates left alone and values out of range
    // must be replaced here.
    if ((c >= 0xD800 && c <= 0xDFFF) || c > 0x10FFFF) c = 0xFFFD;
    *cp = c;
    return 1;
}

// Writes one to four bytes without a terminator and returns their number; b needs room for four.
// U+20AC becomes E2 82 AC.
size_t utf8_encode(uint32_t cp, char* b)
{
    if (cp < 0x80) { b[0] = (char)cp; return 1; }
    if (cp < 0x800) {
        b[0] = (char)(0xC0 | (cp >> 6));
        b[1] = (char)(0x80 | (cp & 0x3F));
        return 2;
    }
    if (cp < 0x10000) {
        b[0] = (char)(0xE0 | (cp >> 12));
        b[1] = (char)(0x80 | ((cp >> 6) & 0x3F));
        b[2] = (char)(0x80 | (cp & 0x3F));
        return 3;
    }
    b[0] = (char)(0xF0 | (cp >> 18));
    b[1] = (char)(0x80 | ((cp >> 12) & 0x3F));
    b[2] = (char)(0x80 | ((cp >> 6) & 0x3F));
    b[3] = (char)(0x80 | (cp & 0x3F));
    return 4;
}

// Counts bytes, not characters; a negative precision means no limit.
size_t narrow_length(const char* s, long precision)
{
    size_t n = 0;
    while (s[n] && (precision < 0 || n < (size_t)precision)) n++;
    return n;
}

// %s, %hs, %S: width counts characters of the output, precision limits the input.
void out_string(TextOut* o, const void* text, int narrow, int left, long width, long precision)
{
    if (!text) text = narrow ? (const void*)"(null)" : (const void*)L"(null)";
    if (narrow) {
        const unsigned char* s = (const unsigned char*)text;
        size_t n = narrow_length((const char*)s, precision);
        // Right-aligned text needs its blanks first, so the text is decoded once just to count
        // code points and again to write them. A two-byte é in width 3 gets two blanks, not one.
        long chars = 0;
        for (size_t i = 0; i < n; chars++) { uint32_t cp; i += utf8_decode(s + i, n - i, &cp); }
        if (!left) out_pad(o, width - chars);
        for (size_t i = 0; i < n;) {
            uint32_t cp;
            i += utf8_decode(s + i, n - i, &cp);
            out_code_point(o, cp);
        }
        if (left) out_pad(o, width - chars);
    } else {
        const wchar_t* s = (const wchar_t*)text;
        size_t n = 0;
        while (s[n] && (precision < 0 || n < (size_t)precision)) n++;
        if (!left) out_pad(o, width - (long)n);
        for (size_t i = 0; i < n; i++) out_put(o, s[i]);
        if (left) out_pad(o, width - (long)n);
    }
}

// The char and short sizes are passed through varargs as int, so out_number reads them in its
// default branches.
enum Size { SIZE_INT, SIZE_CHAR, SIZE_SHORT, SIZE_LONG, SIZE_LONGLONG, SIZE_SIZE };

// Numbers go through the C library's narrow formatter, then widen (their text is ASCII).
void out_number(TextOut* o, const char* conversion, wchar_t conv, Size size, va_list* args)
{
    char tmp[512];
    int n = -1;
    switch (conv) {
    case L'd': case L'i':
        switch (size) {
        case SIZE_LONG: n = snprintf(tmp, sizeof tmp, conversion, va_arg(*args, long)); break;
        case SIZE_LONGLONG: n = snprintf(tmp, sizeof tmp, conversion, va_arg(*args, long long)); break;
        case SIZE_SIZE: n = snprintf(tmp, sizeof tmp, conversion, va_arg(*args, ptrdiff_t)); break;
        default: n = snprintf(tmp, sizeof tmp, conversion, va_arg(*args, int)); break;
        }
        break;
    case L'u': case L'x': case L'X': case L'o':
        switch (size) {
        case SIZE_LONG: n = snprintf(tmp, sizeof tmp, conversion, va_arg(*args, unsigned long)); break;
        case SIZE_LONGLONG: n = snprintf(tmp, sizeof tmp, conversion, va_arg(*args, unsigned long long)); break;
        case SIZE_SIZE: n = snprintf(tmp, sizeof tmp, conversion, va_arg(*args, size_t)); break;
        default: n = snprintf(tmp, sizeof tmp, conversion, va_arg(*args, unsigned int)); break;
        }
        break;
    case L'p': n = snprintf(tmp, sizeof tmp, conversion, va_arg(*args, void*)); break;
    default: n = snprintf(tmp, sizeof tmp, conversion, va_arg(*args, double)); break;
    }
    if (n < 0) return;
    // Stops at the terminator rather than at n, because snprintf returns the full length even when
    // it had to shorten the text to fit tmp.
    for (int i = 0; tmp[i]; i++) out_put(o, (wchar_t)(unsigned char)tmp[i]);
}

int is_flag(wchar_t c) { return c == L'-' || c == L'0' || c == L'+' || c == L' ' || c == L'#'; }
int is_digit(wchar_t c) { return c >= L'0' && c <= L'9'; }

long read_count(const wchar_t** f)
{
    long v = 0;
    while (is_digit(**f)) {
        // Keeps the value below 1000000 so it cannot overflow, while further digits are still
        // skipped: 1234567 reads as 123456. No digits at all gives 0, which makes "%.f" mean
        // precision 0.
        if (v < 100000) v = v * 10 + (**f - L'0');
        (*f)++;
    }
    return v;
}

// Appends "%<flags><width>.<precision><size><conv>" as narrow text for snprintf.
void build_spec(char* conversion, const char* flags, long width, long precision, Size size, wchar_t conv)
{
    // The narrow buffer holds 511 characters; wider fields would only be cut anyway.
    if (width > 400) width = 400;
    if (precision > 400) precision = 400;
    int integer = conv == L'd' || conv == L'i' || conv == L'u' || conv == L'x' || conv == L'X' || conv == L'o';
    const char* size_text = !integer ? "" : size == SIZE_LONG ? "l" : size == SIZE_LONGLONG ? "ll" : size == SIZE_SIZE ? "z" : "";
    // An absent precision has to stay absent, since "%f" prints six decimals and "%.0f" none. A
    // width of 0 is printed as a digit too, but snprintf reads it as the zero flag without a
    // width, which pads nothing.
    if (precision >= 0)
        snprintf(conversion, 48, "%%%s%ld.%ld%s%c", flags, width, precision, size_text, (char)conv);
    else
        snprintf(conversion, 48, "%%%s%ld%s%c", flags, width, size_text, (char)conv);
}

} // namespace

int text_vformat(wchar_t* buf, size_t cap, const wchar_t* fmt, va_list args_in)
{
    if (!buf || cap == 0) return 0;
    TextOut o = {buf, cap, 0, 0};
    va_list args;
    // Works on a copy, so the caller's list is not advanced.
    va_copy(args, args_in);
    const wchar_t* f = fmt ? fmt : L"";
    while (*f) {
        if (*f != L'%') { out_put(&o, *f++); continue; }
        // Remembered so that an unknown conversion can be echoed from its percent sign.
        const wchar_t* start = f++;
        if (*f == L'%') { out_put(&o, L'%'); f++; continue; }

        char flags[8] = {0};
        int nflags = 0, left = 0;
        while (is_flag(*f)) {
            if (*f == L'-') left = 1;
            // At most seven flags are stored, leaving the zero that ends the string; surplus ones
            // are skipped, though a minus still sets left.
            if (nflags < 7) flags[nflags++] = (char)*f;
            f++;
        }
        long width = 0;
        if (*f == L'*') {
            width = va_arg(args, int);
            // As in C, a negative * width means left alignment: -5 becomes width 5 with a minus
            // flag, which snprintf needs for numbers.
            if (width < 0) { left = 1; width = -width; if (nflags < 7) flags[nflags++] = '-'; }
            f++;
        } else {
            width = read_count(&f);
        }
        long precision = -1;
        if (*f == L'.') {
            f++;
            if (*f == L'*') { precision = va_arg(args, int); f++; }
            else precision = read_count(&f);
            if (precision < 0) precision = -1;
        }
        Size size = SIZE_INT;
        int narrow = 0;
        // h serves two purposes: a size for numbers and, through narrow, 8-bit text for %hs.
        if (*f == L'h') { f++; size = SIZE_SHORT; narrow = 1; if (*f == L'h') { f++; size = SIZE_CHAR; } }
        else if (*f == L'l') { f++; size = SIZE_LONG; if (*f == L'l') { f++; size = SIZE_LONGLONG; } }
        else if (f[0] == L'I' && f[1] == L'6' && f[2] == L'4') { f += 3; size = SIZE_LONGLONG; }
        else if (*f == L'z') { f++; size = SIZE_SIZE; }

        wchar_t conv = *f;
        // A format that ends inside a conversion must not be stepped past its terminator; "50%"
        // then reaches the default case and shows its percent sign.
        if (conv) f++;
        char conversion[48];
        switch (conv) {
        case L's':
            out_string(&o, va_arg(args, const void*), narrow, left, width, precision);
            break;
        case L'S':
            out_string(&o, va_arg(args, const void*), 1, left, width, precision);
            break;
        case L'c': {
            wchar_t c = (wchar_t)va_arg(args, int);
            if (!left) out_pad(&o, width - 1);
            out_put(&o, c);
            if (left) out_pad(&o, width - 1);
            break;
        }
        case L'd': case L'i': case L'u': case L'x': case L'X': case L'o':
        case L'f': case L'F': case L'e': case L'E': case L'g': case L'G': case L'p':
            // Numbers are padded by snprintf from the flags and width, not by out_pad.
            build_spec(conversion, flags, width, precision, size, conv);
            out_number(&o, conversion, conv, size, &args);
            break;
        default:
            // Not a conversion we know: show the text as written.
            for (const wchar_t* p = start; p < f; p++) out_put(&o, *p);
            break;
        }
    }
    va_end(args);
    o.buf[o.len] = 0;
    return !o.cut;
}

int text_format(wchar_t* buf, size_t cap, const wchar_t* fmt, ...)
{
    va_list args;
    va_start(args, fmt);
    int ok = text_vformat(buf, cap, fmt, args);
    va_end(args);
    return ok;
}

int text_copy(wchar_t* dst, size_t cap, const wchar_t* src)
{
    if (!dst || cap == 0) return 0;
    size_t i = 0;
    if (src) {
        for (; src[i] && i + 1 < cap; i++) dst[i] = src[i];
    }
    dst[i] = 0;
    // A character left at src[i] means room ran out: "abcd" into cap 4 stores "abc" and returns 0.
    return !src || !src[i];
}

int text_append(wchar_t* dst, size_t cap, const wchar_t* src)
{
    if (!dst || cap == 0) return 0;
    size_t len = text_length(dst);
    // Keeps cap - len from wrapping round to a huge capacity.
    if (len >= cap) return 0;
    return text_copy(dst + len, cap - len, src);
}

size_t text_length(const wchar_t* s)
{
    size_t n = 0;
    if (s) while (s[n]) n++;
    return n;
}

static wchar_t fold_ascii(wchar_t c) { return (c >= L'A' && c <= L'Z') ? (wchar_t)(c - L'A' + L'a') : c; }

int text_compare_nocase(const wchar_t* a, const wchar_t* b)
{
    if (!a) a = L"";
    if (!b) b = L"";
    for (;; a++, b++) {
        // Both sides fold to lower case, which also sets the order: an underscore (0x5F) sorts
        // before every letter.
        wchar_t ca = fold_ascii(*a), cb = fold_ascii(*b);
        if (ca != cb) return ca < cb ? -1 : 1;
        if (!ca) return 0;
    }
}

int text_equal_nocase(const wchar_t* a, const wchar_t* b) { return text_compare_nocase(a, b) == 0; }

// The result points into path and lives as long as it does. A path ending in a backslash gives an
// empty name, and forward slashes do not separate.
const wchar_t* text_file_name(const wchar_t* path)
{
    if (!path) return L"";
    const wchar_t* name = path;
    for (const wchar_t* p = path; *p; p++)
        if (*p == L'\\') name = p + 1;
    return name;
}

size_t text_utf8_from_wide(char* out, size_t cap, const wchar_t* in, size_t in_len, int* whole)
{
    // Cleared first so that the early return reports an incomplete result.
    if (whole) *whole = 0;
    if (!out || cap == 0) return 0;
    size_t n = 0, i = 0;
    while (i < in_len) {
        uint32_t cp;
        size_t used = wide_decode(in + i, in_len - i, &cp);
        char bytes[4];
        size_t k = utf8_encode(cp, bytes);
        // Counts the whole character plus the terminator: with cap 4, "€" fits exactly (0 + 3 +
        // 1), while "a€" stops after the a.
        if (n + k + 1 > cap) break;
        for (size_t j = 0; j < k; j++) out[n++] = bytes[j];
        i += used;
    }
    out[n] = 0;
    if (whole) *whole = (i == in_len);
    return n;
}

size_t text_wide_from_utf8(wchar_t* out, size_t cap, const char* in, size_t in_len, int* whole)
{
    if (whole) *whole = 0;
    if (!out || cap == 0) return 0;
    TextOut o = {out, cap, 0, 0};
    size_t i = 0;
    while (i < in_len && !o.cut) {
        uint32_t cp;
        size_t used = utf8_decode((const unsigned char*)in + i, in_len - i, &cp);
        size_t before = o.len;
        out_code_point(&o, cp);
        // Nothing written means the character did not fit. Leaving before i advances keeps whole
        // at 0 even when it was the last one.
        if (o.len == before) break;
        i += used;
    }
    out[o.len] = 0;
    if (whole) *whole = (i == in_len);
    return o.len;
}
