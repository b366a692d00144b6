// Text as an editor saves it as "Unicode": a byte-order mark, then UTF-16 code units in that
// byte order. Shared by the portable and the Windows language-file tests.
#pragma once
#include <string>

inline std::string test_utf16_file(bool big_endian, const std::u16string& text)
{
    std::string bytes = big_endian ? "\xFE\xFF" : "\xFF\xFE";
    for (char16_t u : text) {
        char hi = (char)(u >> 8), lo = (char)(u & 0xFF);
        bytes += big_endian ? std::string{hi, lo} : std::string{lo, hi};
    }
    return bytes;
}
