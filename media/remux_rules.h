// The decisions of the sound remux that need no platform call: the temporary file's name, the
// output frame size taken from a display aperture, the sample description box that carries a
// codec's private data, and which input gives the next sample so that the output is in time order.
#pragma once
#include <stddef.h>
#include <stdint.h>

// "<mp4_path>.remux.tmp"; 0 when it does not fit in cap units with its terminator.
int remux_temp_path(wchar_t* out, size_t cap, const wchar_t* mp4_path);

// A minimum display aperture (an MFVideoArea: x and y offsets, then the area's width and height
// as little-endian 32-bit signed values at bytes 8 and 12). 1 with the size when the blob is
// exactly 16 bytes and both are above 0; 0 otherwise (the coded frame size is used instead).
int remux_frame_size_from_aperture(const uint8_t* blob, size_t size, uint32_t* width, uint32_t* height);

// The sample description box (size, "stsd", version and flags 0, one entry) around an entry
// that already lies at box + REMUX_STSD_HEADER. Returns the box's size, or 0 when cap cannot hold
// it or the size does not fit the box's 32-bit length.
enum { REMUX_STSD_HEADER = 16 };
size_t remux_stsd_wrap(uint8_t* box, size_t cap, size_t entry_size);

// Per input: whether more samples may come, and the time of the last one read (100 ns units).
struct RemuxStream {
    int more;
    int64_t last_time;
};
enum RemuxPick { REMUX_DONE, REMUX_VIDEO, REMUX_SOUND };
RemuxStream remux_stream_start(void);
// The video goes first while it is not later than the sound, so on equal times it leads; an
// input that has ended leaves the other to run to its own end.
RemuxPick remux_pick(const RemuxStream* video, const RemuxStream* sound);
// After one read: got_sample with that sample's time, or none with the time the reader reported
// (a gap); end is the reader's end-of-stream flag. A gap's time counts only before the end.
void remux_stream_read(RemuxStream* stream, int got_sample, int64_t time, int end);
