// The arithmetic of a recording that needs no platform call: frame rate and frame size rules,
// the absolute schedule of the frame loop on the performance counter, and how much silence
// keeps the sound track up with the clock. Media times are in 100 ns units.
#pragma once
#include <stddef.h>
#include <stdint.h>

#include "base/types.h"

enum { RECORD_FPS_MIN = 5, RECORD_FPS_MAX = 60, RECORD_MIN_SIDE = 16 };

int32_t record_clamp_fps(int32_t fps);
// The clip's size rounded down to even numbers; 0 when a side is below 16 (an empty or inverted
// clip included).
int record_frame_size(const RECT* clip, uint32_t* width, uint32_t* height);

// Sample time of frame `tick`: on the grid of the frame rate, whatever the real delays.
int64_t record_sample_time(uint64_t tick, uint32_t fps);
int64_t record_frame_duration(uint32_t fps);
// Performance-counter ticks to 100 ns units, without overflowing on long recordings.
int64_t record_counter_to_100ns(int64_t ticks, int64_t frequency);
// How long the loop waits before pass `tick`: until tick × 1000 / fps ms after the start, never
// negative and never more than four frame intervals.
uint32_t record_wait_ms(uint64_t tick, uint32_t fps, int64_t elapsed_ms);
// The slot of the frame grid the clock is in: the last tick whose due time has come (0 before
// the start).
uint64_t record_tick_at(uint32_t fps, int64_t elapsed_100ns);
// The tick after pass `tick` ended at `elapsed_100ns`: the next one, unless the pass ended past
// the next one's slot (a slow encoder, a stall); then the tick the clock is in, so the video
// keeps real time instead of falling behind it. The ticks passed over are dropped frames,
// added to *dropped.
uint64_t record_next_tick(uint64_t tick, uint32_t fps, int64_t elapsed_100ns, uint64_t* dropped);
// The tick a new picture goes at: the slot of the time the desktop showed it (a pass that comes
// late to it does not make it late in the file), but never before `earliest` (the tick after the
// last frame written) nor after the pass's own tick.
uint64_t record_picture_tick(uint64_t tick, uint64_t earliest, uint32_t fps, int64_t shown_100ns);
// How well the loop kept its schedule: a pass is late when it starts more than one frame
// interval after its due time; dropped counts the ticks passed over to keep real time.
struct RecordPacing {
    uint64_t passes, late, dropped;
    int64_t worst_ms;                   // largest lateness seen
    int64_t work_100ns, worst_work_100ns;  // time the passes spent before waiting: all, and the longest
};
void record_pacing_note(RecordPacing* pacing, uint64_t tick, uint32_t fps, int64_t elapsed_ms);
void record_pacing_work(RecordPacing* pacing, int64_t work_100ns);

// Frames of silence that bring the sound track to 250 ms behind the clock; 0 or less: none.
int64_t record_silence_missing(uint32_t sample_rate, int64_t now_100ns, int64_t audio_frames);
// A packet more than this behind its capture time follows a gap in the sound.
enum { RECORD_SOUND_GAP_MS = 15 };
// Frames of silence to write before a packet captured at `capture_100ns` (since the start) so
// that it lands at its time; 0 while the track keeps up with the capture (also when the track is
// ahead of it: sound already written stays).
int64_t record_sound_gap(uint32_t sample_rate, int64_t capture_100ns, int64_t audio_frames);

// A black frame: P010 (width × height × 3 bytes, video-range black) or packed BGRA.
void record_black_frame(uint8_t* bytes, uint32_t width, uint32_t height, int p010);

// Copies `rows` rows of `row_bytes` from a pitched image into packed rows.
void record_copy_rows(uint8_t* packed, const uint8_t* source, size_t source_pitch, size_t row_bytes, uint32_t rows);
