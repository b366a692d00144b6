/*
 * Supplies the remux's arithmetic and byte layout, working only on the caller's buffers. To
 * interleave, each input gets a remux_stream_start state; the caller then repeats remux_pick, one
 * read of that input and remux_stream_read until REMUX_DONE.
 */
#include "media/remux_rules.h"

#include "base/text.h"

int remux_temp_path(wchar_t* out, size_t cap, const wchar_t* mp4_path)
{
    return text_format(out, cap, L"%s.remux.tmp", mp4_path);
}

namespace {

int32_t read_le32(const uint8_t* p)
{
    // Widened to unsigned before shifting, since a top byte of 0x80 or more would overflow a
    // promoted int.
    return (int32_t)((uint32_t)p[0] | (uint32_t)p[1] << 8 | (uint32_t)p[2] << 16 | (uint32_t)p[3] << 24);
}

void write_be32(uint8_t* p, uint32_t v)
{
    p[0] = (uint8_t)(v >> 24);
    p[1] = (uint8_t)(v >> 16);
    p[2] = (uint8_t)(v >> 8);
    p[3] = (uint8_t)v;
}

}  // namespace

int remux_frame_size_from_aperture(const uint8_t* blob, size_t size, uint32_t* width, uint32_t* height)
{
    if (!blob || size != 16) return 0;
    int32_t w = read_le32(blob + 8), h = read_le32(blob + 12);
    if (w <= 0 || h <= 0) return 0;
    *width = (uint32_t)w;
    *height = (uint32_t)h;
    return 1;
}

size_t remux_stsd_wrap(uint8_t* box, size_t cap, size_t entry_size)
{
    // Checked before adding, because the sum could wrap where size_t is 32 bits.
    if (entry_size > 0xFFFFFFFFu - REMUX_STSD_HEADER) return 0;
    size_t total = entry_size + REMUX_STSD_HEADER;
    if (!box || cap < total) return 0;
    write_be32(box, (uint32_t)total);
    box[4] = 's';
    box[5] = 't';
    box[6] = 's';
    box[7] = 'd';
    write_be32(box + 8, 0);   // version and flags
    write_be32(box + 12, 1);  // entry count
    return total;
}

RemuxStream remux_stream_start(void)
{
    // Equal zero times make the first pick video.
    RemuxStream s = {1, 0};
    return s;
}

RemuxPick remux_pick(const RemuxStream* video, const RemuxStream* sound)
{
    // Video at 300 against sound at 200 picks sound until it reaches 300 or ends.
    if (video->more && (!sound->more || video->last_time <= sound->last_time)) return REMUX_VIDEO;
    if (!video->more && !sound->more) return REMUX_DONE;
    return REMUX_SOUND;
}

void remux_stream_read(RemuxStream* stream, int got_sample, int64_t time, int end)
{
    if (got_sample || !end) stream->last_time = time;
    stream->more = !end;
}
