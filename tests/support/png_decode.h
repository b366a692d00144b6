// An independent PNG reader for the tests of our writer: chunks walked and their CRCs checked,
// zlib's inflate for the image data, and the five row filters undone. RGB and RGBA of 8 or 16
// bits, not interlaced; anything else is a failure with the reason in `error`.
#pragma once
#include <stdint.h>

#include <string>
#include <vector>

struct TestPng {
    std::string error;                // empty when the file was read
    uint32_t width = 0, height = 0;
    int colour_type = 0;              // 2 RGB, 6 RGBA
    int bit_depth = 0;                // 8 or 16
    std::vector<std::string> chunks;  // chunk types in file order
    std::vector<std::vector<uint8_t>> chunk_data;  // each chunk's data, in the same order
    std::vector<uint8_t> rgba;        // 8 bits: width * height * 4, alpha 255 for RGB files
    std::vector<uint16_t> words;      // 16 bits: width * height * 4 samples, alpha 65535 for RGB files
    std::vector<uint8_t> filters;     // each row's filter type, top to bottom
};

TestPng test_png_decode(const uint8_t* file, size_t size);

// zlib's inflate of a whole zlib stream; false when it is not one, or not all of one.
bool test_inflate(const uint8_t* data, size_t size, std::vector<uint8_t>* out);
