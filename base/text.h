// Bounded wide text: every text is built in a fixed buffer. A function that cannot fit its
// whole result cuts it, always terminates the buffer (when it has room for anything at all)
// and returns 0; callers that build paths treat 0 as "no path". 1 means the text is whole.
#pragma once
#include <stdarg.h>
#include <stddef.h>

// printf-style formatting with the conversions the program uses: %d %i %u %x %X %o %c %p,
// the sizes h hh l ll I64 z, flags - 0 + blank #, width and precision (also *), %f %e %g,
// %s for a wide text and %hs / %S for an 8-bit (UTF-8) text, %% for a percent sign.
int text_format(wchar_t* buf, size_t cap, const wchar_t* fmt, ...);
int text_vformat(wchar_t* buf, size_t cap, const wchar_t* fmt, va_list args);

int text_copy(wchar_t* dst, size_t cap, const wchar_t* src);    // null src copies ""
int text_append(wchar_t* dst, size_t cap, const wchar_t* src);  // dst must be terminated
size_t text_length(const wchar_t* s);                            // null is 0

// Case-insensitive comparison of keys, codes and names, which are ASCII: only A-Z fold.
int text_compare_nocase(const wchar_t* a, const wchar_t* b);  // <0, 0, >0; null sorts as ""
int text_equal_nocase(const wchar_t* a, const wchar_t* b);

// The part of a path after its last backslash (the whole text when there is none).
const wchar_t* text_file_name(const wchar_t* path);

// UTF-8 from wide text (UTF-16 where wchar_t is 16 bits, UTF-32 where it is 32). Writes at
// most cap - 1 bytes, never splitting a character, terminates, and returns the byte count.
// *whole (optional) tells whether every character fitted. Unpaired surrogates become U+FFFD.
size_t text_utf8_from_wide(char* out, size_t cap, const wchar_t* in, size_t in_len, int* whole);

// Wide text from UTF-8, same rules; invalid sequences become U+FFFD. Returns characters written.
size_t text_wide_from_utf8(wchar_t* out, size_t cap, const char* in, size_t in_len, int* whole);
