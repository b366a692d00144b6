// The language-file format, on text already decoded to wide characters: lines split on any
// run of CR and LF, "#", ";" and "[" lines ignored, "KEY = value" with the key matched ignoring
// case and the value unescaped (\\ \n \r \t). Known keys with a value become overrides.
#pragma once
#include <stddef.h>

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
