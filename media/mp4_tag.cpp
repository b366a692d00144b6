#include "media/mp4_tag.h"

#include <string.h>

#include "base/byte_order.h"
#include "base/heap.h"
#include "base/log.h"
#include "capture/display_colour_units.h"
#include "media/file_io.h"

namespace {

// Box layouts are big-endian throughout.
uint64_t be64(const uint8_t* p) { return (uint64_t)be32_read(p) << 32 | be32_read(p + 4); }

int type_is(const uint8_t* box, const char* type) { return memcmp(box + 4, type, 4) == 0; }

uint32_t chromaticity(float v) { return units_fixed_point(v, 50000.0, 65535.0); }
uint32_t luminance(float v) { return units_fixed_point(v, 10000.0, 4294967295.0); }
uint32_t light_level(float v) { return units_fixed_point(v, 1.0, 65535.0); }

int has_mastering(const Mp4ColourInfo* info) { return info->green_x > 0 && info->white_x > 0; }
int has_light_level(const Mp4ColourInfo* info) { return info->max_cll > 0; }

// Where the children of a box we enter begin, counted from its start; 0 for a box we skip.
// stsd's children follow its version, flags and entry count.
uint32_t container_header(const uint8_t* box)
{
    static const char* const kPlain[] = {"moov", "trak", "mdia", "minf", "stbl"};
    for (const char* type : kPlain)
        if (type_is(box, type)) return 8;
    return type_is(box, "stsd") ? 16 : 0;
}

int is_video_entry(const uint8_t* box) { return type_is(box, "hvc1") || type_is(box, "hev1") || type_is(box, "avc1"); }

// A visual sample entry's children follow its 8-byte header and 78 bytes of fixed fields.
const uint32_t VISUAL_ENTRY_FIELDS_END = 86;

enum Mp4EntryChildren { MP4_CHILDREN_CLEAN, MP4_CHILDREN_COLR, MP4_CHILDREN_MALFORMED };

// The boxes appended at the end of the entry must be found there by the next run, so its
// children have to fill it exactly; a colr among them means the work is done already.
Mp4EntryChildren entry_children(const uint8_t* moov, uint32_t entry, uint32_t entry_size)
{
    uint32_t pos = VISUAL_ENTRY_FIELDS_END;
    while (pos < entry_size) {
        if (entry_size - pos < 8) return MP4_CHILDREN_MALFORMED;
        uint32_t size = be32_read(moov + entry + pos);
        if (size < 8 || size > entry_size - pos) return MP4_CHILDREN_MALFORMED;
        if (type_is(moov + entry + pos, "colr")) return MP4_CHILDREN_COLR;
        pos += size;
    }
    return MP4_CHILDREN_CLEAN;
}

// What the top-level scan learnt from the box headers.
struct Mp4TopLevel {
    uint64_t file_size;
    uint64_t moov_offset, moov_size;
    uint64_t mdat_offset;
    int moov_count, has_mdat;
};

enum Mp4Scan { MP4_SCAN_OK, MP4_SCAN_READ_FAILED, MP4_SCAN_MALFORMED };

// Reads only the header of each top-level box. A box must be whole: one whose size is below its
// header or runs past the end of the file (a cut-off file) stops the scan at *bad_offset.
Mp4Scan scan_top_level(MediaFile file, Mp4TopLevel* top, uint64_t* bad_offset)
{
    for (uint64_t offset = 0; top->file_size - offset >= 8;) {
        uint8_t header[16];
        uint32_t got = 0;
        if (!media_file_read_at(file, offset, header, sizeof header, &got) || got < 8) return MP4_SCAN_READ_FAILED;
        uint64_t size = be32_read(header);
        uint64_t header_size = 8;
        if (size == 1) {
            header_size = 16;
            size = got < 16 ? 0 : be64(header + 8);
        } else if (size == 0) {
            size = top->file_size - offset;  // runs to the end of the file
        }
        if (size < header_size || size > top->file_size - offset) {
            *bad_offset = offset;
            return MP4_SCAN_MALFORMED;
        }
        if (type_is(header, "moov")) {
            top->moov_count++;
            top->moov_offset = offset;
            top->moov_size = size;
        } else if (type_is(header, "mdat")) {
            top->has_mdat = 1;
            top->mdat_offset = offset;
        }
        offset += size;
    }
    return MP4_SCAN_OK;
}

// The old moov plus the boxes at the end of the sample entry, with the entry and every box
// around it grown by their size. The ancestors all start before the insertion point, so their
// offsets hold in the new buffer too.
void splice(const uint8_t* moov, uint32_t moov_size, uint32_t entry, const uint32_t* ancestors, int ancestor_count,
            const uint8_t* boxes, uint32_t n, uint8_t* out)
{
    uint32_t at = entry + be32_read(moov + entry);
    memcpy(out, moov, at);
    memcpy(out + at, boxes, n);
    memcpy(out + at + n, moov + at, moov_size - at);
    be32_put(out + entry, be32_read(out + entry) + n);
    for (int i = 0; i < ancestor_count; i++) be32_put(out + ancestors[i], be32_read(out + ancestors[i]) + n);
}

// The grown moov goes after the old one and reaches the disk before the old one's type becomes
// "free". Until that 4-byte write the file still opens with its old moov (readers take the
// first one), after it with the new one. On any failure the old type and the old end of the
// file are put back.
int write_grown_moov(MediaFile file, const Mp4TopLevel* top, const uint8_t* grown, uint32_t bytes)
{
    if (media_file_write_all_at(file, top->file_size, grown, bytes) && media_file_sync(file) &&
        media_file_write_all_at(file, top->moov_offset + 4, "free", 4))
        return 1;
    media_file_write_all_at(file, top->moov_offset + 4, "moov", 4);
    media_file_set_size(file, top->file_size);
    return 0;
}

void log_written(const Mp4ColourInfo* info)
{
    log_write(L"mp4tag: colr (%u/%u/%u)%s%s written", (unsigned)info->colour_primaries,
              (unsigned)info->transfer_characteristics, (unsigned)info->matrix_coefficients,
              has_mastering(info) ? L" + mdcv" : L"", has_light_level(info) ? L" + clli" : L"");
    if (has_light_level(info)) {
        log_write(L"mp4tag: MaxCLL %.0f nits, MaxFALL %.0f nits, mastering %.0f..%.4f nits", (double)info->max_cll,
                  (double)info->max_fall, (double)info->max_luminance, (double)info->min_luminance);
    }
}

// The file is open; everything from the scan to the write. Closing is the caller's.
int tag_open_file(MediaFile file, const Mp4ColourInfo* info)
{
    Mp4TopLevel top = {};
    if (!media_file_size(file, &top.file_size)) return 0;
    if (top.file_size < 8) {
        log_write(L"mp4tag: no moov box");
        return 0;
    }
    uint64_t bad_offset = 0;
    Mp4Scan scan = scan_top_level(file, &top, &bad_offset);
    if (scan == MP4_SCAN_MALFORMED) {
        log_write(L"mp4tag: malformed box at offset %llu, leaving the file alone", (unsigned long long)bad_offset);
        return 0;
    }
    if (scan != MP4_SCAN_OK) return 0;
    if (!top.moov_count) {
        log_write(L"mp4tag: no moov box");
        return 0;
    }
    // Of two moov boxes readers take the first, so that one would have to be the last.
    if (top.moov_count > 1 || (top.has_mdat && top.mdat_offset > top.moov_offset) || top.moov_offset + top.moov_size != top.file_size) {
        log_write(L"mp4tag: moov is not the last box, leaving the file alone");
        return 0;
    }
    if (top.moov_size > MP4_MOOV_MAX) return 0;

    int ok = 0;
    uint32_t moov_size = (uint32_t)top.moov_size;
    uint8_t* moov = (uint8_t*)heap_alloc(moov_size);
    uint8_t* grown = nullptr;
    uint32_t ancestors[MP4_ANCESTORS_MAX];
    int ancestor_count = 0, colr_found = 0;
    uint32_t entry = 0;
    uint8_t boxes[MP4_COLOUR_BOXES_MAX];
    uint32_t n = 0;
    if (!moov || !media_file_read_all_at(file, top.moov_offset, moov, moov_size)) goto done;
    entry = find_video_sample_entry(moov, 0, moov_size, ancestors, &ancestor_count, &colr_found);
    if (colr_found) {
        log_write(L"mp4tag: colr already present");
        ok = 1;
        goto done;
    }
    if (!entry) {
        log_write(L"mp4tag: no video sample entry found");
        goto done;
    }
    n = build_colour_boxes(info, boxes);
    grown = (uint8_t*)heap_alloc(moov_size + MP4_COLOUR_BOXES_MAX);
    if (!grown) goto done;
    splice(moov, moov_size, entry, ancestors, ancestor_count, boxes, n, grown);
    if (!write_grown_moov(file, &top, grown, moov_size + n)) goto done;
    log_written(info);
    ok = 1;
done:
    heap_free(grown);
    heap_free(moov);
    return ok;
}

} // namespace

uint32_t build_colour_boxes(const Mp4ColourInfo* info, uint8_t out[MP4_COLOUR_BOXES_MAX])
{
    uint8_t* p = out;
    be32_put(p, 19);
    memcpy(p + 4, "colrnclx", 8);
    be16_put(p + 12, info->colour_primaries);
    be16_put(p + 14, info->transfer_characteristics);
    be16_put(p + 16, info->matrix_coefficients);
    p[18] = info->full_range ? 0x80 : 0;
    p += 19;
    if (has_mastering(info)) {
        // Green, blue, red: the order of the mastering display standard, not of the record.
        const float primaries[8] = {info->green_x, info->green_y, info->blue_x,  info->blue_y,
                                    info->red_x,   info->red_y,   info->white_x, info->white_y};
        be32_put(p, 32);
        memcpy(p + 4, "mdcv", 4);
        for (int i = 0; i < 8; i++) be16_put(p + 8 + 2 * i, chromaticity(primaries[i]));
        be32_put(p + 24, luminance(info->max_luminance));
        be32_put(p + 28, luminance(info->min_luminance));
        p += 32;
    }
    if (has_light_level(info)) {
        be32_put(p, 12);
        memcpy(p + 4, "clli", 4);
        be16_put(p + 8, light_level(info->max_cll));
        be16_put(p + 10, light_level(info->max_fall));
        p += 12;
    }
    return (uint32_t)(p - out);
}

uint32_t find_video_sample_entry(const uint8_t* moov, uint32_t start, uint32_t end, uint32_t* ancestors,
                                 int* ancestor_count, int* colr_found)
{
    for (uint32_t pos = start; pos <= end && end - pos >= 8;) {
        uint32_t size = be32_read(moov + pos);
        if (size < 8 || size > end - pos) return 0;
        const uint8_t* box = moov + pos;
        if (is_video_entry(box)) {
            // Too short for its own fixed fields, or children that do not add up: not an entry
            // to append to.
            if (size < VISUAL_ENTRY_FIELDS_END) return 0;
            Mp4EntryChildren children = entry_children(moov, pos, size);
            if (children == MP4_CHILDREN_COLR) *colr_found = 1;
            return children == MP4_CHILDREN_CLEAN ? pos : 0;
        }
        uint32_t children = container_header(box);
        if (children) {
            if (*ancestor_count >= MP4_ANCESTORS_MAX) return 0;
            ancestors[(*ancestor_count)++] = pos;
            uint32_t found = find_video_sample_entry(moov, pos + children, pos + size, ancestors, ancestor_count,
                                                     colr_found);
            if (found || *colr_found) return found;
            (*ancestor_count)--;
        }
        pos += size;
    }
    return 0;
}

int mp4_tag_colour(const wchar_t* path, const Mp4ColourInfo* info)
{
    if (!path || !info) return 0;
    MediaFile file = MEDIA_FILE_NONE;
    uint32_t error = 0;
    if (!media_file_open_existing(path, &file, &error)) {
        log_write(L"mp4tag: cannot open %s (%lu)", path, (unsigned long)error);
        return 0;
    }
    int ok = tag_open_file(file, info);
    media_file_close(file);
    return ok;
}
