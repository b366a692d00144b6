// Colour description of an HDR recording, written into the finished MP4's video sample entry.
// Portable: the file is reached through media/file_io.h. Called once per HDR recording, after the
// file is finalised (and after any sound remux, which would drop the boxes again).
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

enum {
    MP4_COLOUR_BOXES_MAX = 63,  // colr 19 + mdcv 32 + clli 12
    MP4_ANCESTORS_MAX = 8,      // boxes a search may enter, moov included
};
// The largest moov read into memory; a bigger one is left alone.
const uint32_t MP4_MOOV_MAX = 0x4000000u;

// The boxes that describe the colour, in file order: colr (nclx) always, mdcv when green_x and
// white_x are known, clli when max_cll is. Returns their byte count: 19, 31, 51 or 63.
uint32_t build_colour_boxes(const Mp4ColourInfo* info, uint8_t out[MP4_COLOUR_BOXES_MAX]);

// Searches the boxes of moov[start, end) for the first hvc1, hev1 or avc1 sample entry, entering
// moov, trak, mdia, minf, stbl and stsd. Returns its offset with ancestors[0 .. *ancestor_count)
// holding the offsets of the boxes around it, outermost first; 0 when there is none, or when it
// has a colr child already (then *colr_found is set). The first call covers the whole moov.
uint32_t find_video_sample_entry(const uint8_t* moov, uint32_t start, uint32_t end, uint32_t* ancestors,
                                 int* ancestor_count, int* colr_found);

// Adds the colour boxes to the video sample entry of a finished MP4 whose moov is its last box.
// The grown moov is written after the old one and made durable before the old one becomes a
// free box (one 4-byte write), so a failure at any point leaves a file that plays as before;
// the media data is never read or moved. 1 when written or when colr was there already.
int mp4_tag_colour(const wchar_t* path, const Mp4ColourInfo* info);
