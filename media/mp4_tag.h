// Colour description of an HDR recording, written into the finished MP4's video sample entry.
// Portable: works on files through the standard library only.
#pragma once
#include <stdint.h>

// Filled by the recording: the four codes just before tagging, the mastering values from the
// display when it reports them (0 otherwise), max_cll and max_fall as running maxima in nits.
struct Mp4ColourInfo {
    uint16_t colour_primaries;          // ISO/IEC 23091-2 code point, 9 = BT.2020
    uint16_t transfer_characteristics;  // 16 = SMPTE ST 2084 (PQ)
    uint16_t matrix_coefficients;       // 9 = BT.2020 non-constant luminance
    int32_t full_range;
    float red_x, red_y, green_x, green_y, blue_x, blue_y, white_x, white_y;  // CIE 1931
    float max_luminance, min_luminance;  // mastering display, nits
    float max_cll, max_fall;             // nits
};
