// The language-file format. lang_decode_file turns a file's bytes into wide text (UTF-8, or
// UTF-16 of either byte order when the file starts with its byte-order mark); lang_parse_text
// then splits lines on any run of CR and LF, ignores "#", ";" and "[" lines, and reads
// "KEY = value" with the key matched ignoring case and the value unescaped (\\ \n \r \t).
// Known keys with a value become overrides.
#pragma once
#include <stddef.h>

enum LangEncoding { LANG_UTF8, LANG_UTF16LE, LANG_UTF16BE };

enum LangDecodeStatus {
    LANG_DECODE_OK,
    LANG_DECODE_EMPTY,          // no bytes, or only a byte-order mark
    LANG_DECODE_ODD_LENGTH,     // UTF-16 whose last code unit is missing a byte
    LANG_DECODE_BAD_SURROGATE,  // UTF-16 with a surrogate that has no partner
    LANG_DECODE_NO_MEMORY,
};

struct LangDecoded {
    wchar_t* text;        // from the heap, terminated; null unless LANG_DECODE_OK; caller frees
    size_t len;           // characters before the terminator
    LangEncoding encoding;
    size_t fault_offset;  // byte offset of the fault in the file (odd length, bad surrogate)
};

// UTF-8 without a mark, or after EF BB BF, has bad sequences replaced by U+FFFD. UTF-16 (after
// FF FE or FE FF) is taken only when it is whole: half a code unit or a lone surrogate means
// the file is damaged or not UTF-16 at all, and nothing of it is used.
LangDecodeStatus lang_decode_file(const unsigned char* bytes, size_t size, LangDecoded* out);

struct LangParseCounts {
    int recognised;    // known keys, also those with an empty value
    int unrecognised;  // lines with "=" whose key is not in the table
};

// Parses text[0..len) in place (values are unescaped where they stand) and stores every known
// key's non-empty value through lang_override_set.
LangParseCounts lang_parse_text(wchar_t* text, size_t len);

// A language code from a file name found in a langs folder: the name must fit in 7 characters
// with its ".ini"; the code is the name without the extension. 1 when code[8] holds one.
int lang_code_from_file_name(const wchar_t* name, wchar_t* code);

// Appends code to list (entries of 8 characters) unless it is there already, ignoring case,
// or the list is full. Returns the new count.
int lang_list_add(wchar_t (*list)[8], int count, int max, const wchar_t* code);
