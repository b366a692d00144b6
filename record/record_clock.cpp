/*
 * Turns clock readings into frame ticks, waits, silence counts and sample times, and prepares raw
 * picture bytes. Ticks count from the start of the recording, and each due time is computed from
 * the tick itself, so rounding does not build up over a long recording. The functions keep no
 * state of their own; the caller holds the tick, the dropped count and the pacing record. Those
 * taking fps divide by it or by a value it scales, so it must not be 0.
 */
#include "record/record_clock.h"

#include <string.h>

#include "record/p010.h"

int32_t record_clamp_fps(int32_t fps)
{
    if (fps < RECORD_FPS_MIN) return RECORD_FPS_MIN;
    if (fps > RECORD_FPS_MAX) return RECORD_FPS_MAX;
    return fps;
}

int record_frame_size(const RECT* clip, uint32_t* width, uint32_t* height)
{
    // Signed, so that an empty clip (an area that missed the display) or an inverted one fails
    // instead of wrapping to a huge size.
    int64_t w = (int64_t)clip->right - clip->left;
    int64_t h = (int64_t)clip->bottom - clip->top;
    if (w < RECORD_MIN_SIDE || h < RECORD_MIN_SIDE) return 0;
    *width = (uint32_t)(w & ~(int64_t)1);
    *height = (uint32_t)(h & ~(int64_t)1);
    return 1;
}

// At 60 fps ticks 1, 2 and 3 give 166666, 333333 and 500000; adding up the rounded duration would
// drift.
int64_t record_sample_time(uint64_t tick, uint32_t fps) { return (int64_t)(tick * 10000000ull / fps); }

int64_t record_frame_duration(uint32_t fps) { return 10000000 / (int64_t)fps; }

int64_t record_counter_to_100ns(int64_t ticks, int64_t frequency)
{
    if (frequency <= 0) return 0;
    // Whole seconds and the remainder are converted apart to keep the products small: 7500000
    // ticks at 3000000 per second give 20000000 + 5000000.
    return ticks / frequency * 10000000 + ticks % frequency * 10000000 / frequency;
}

uint32_t record_wait_ms(uint64_t tick, uint32_t fps, int64_t elapsed_ms)
{
    int64_t due = (int64_t)(tick * 1000 / fps);
    int64_t cap = 4 * (int64_t)(1000 / fps);
    int64_t wait = due > elapsed_ms ? due - elapsed_ms : 0;
    return (uint32_t)(wait < cap ? wait : cap);
}

uint64_t record_tick_at(uint32_t fps, int64_t elapsed_100ns)
{
    if (elapsed_100ns <= 0) return 0;
    // Split so that hours of recording at 60 fps cannot overflow.
    uint64_t t = (uint64_t)elapsed_100ns;
    return t / 10000000 * fps + t % 10000000 * fps / 10000000;
}

uint64_t record_next_tick(uint64_t tick, uint32_t fps, int64_t elapsed_100ns, uint64_t* dropped)
{
    uint64_t now = record_tick_at(fps, elapsed_100ns);
    // At 30 fps, a pass for tick 10 that ends at 500 ms finds the clock in tick 15: ticks 11 to 14
    // are dropped and 15 is returned.
    if (now <= tick + 1) return tick + 1;
    *dropped += now - (tick + 1);
    return now;
}

uint64_t record_picture_tick(uint64_t tick, uint64_t earliest, uint32_t fps, int64_t shown_100ns)
{
    uint64_t at = record_tick_at(fps, shown_100ns);
    if (at < earliest) at = earliest;
    // The pass's own tick is applied last, so it wins even over a later earliest.
    return at < tick ? at : tick;
}

void record_pacing_note(RecordPacing* pacing, uint64_t tick, uint32_t fps, int64_t elapsed_ms)
{
    // Negative when the pass starts early, which then counts as neither late nor worst.
    int64_t lateness = elapsed_ms - (int64_t)(tick * 1000 / fps);
    pacing->passes++;
    if (lateness > (int64_t)(1000 / fps)) pacing->late++;
    if (lateness > pacing->worst_ms) pacing->worst_ms = lateness;
}

void record_pacing_work(RecordPacing* pacing, int64_t work_100ns)
{
    pacing->work_100ns += work_100ns;
    if (work_100ns > pacing->worst_work_100ns) pacing->worst_work_100ns = work_100ns;
}

int64_t record_silence_missing(uint32_t sample_rate, int64_t now_100ns, int64_t audio_frames)
{
    // At 48000 Hz and one second, 36000 frames are due; with 30000 written, 6000 are missing.
    return (int64_t)sample_rate * (now_100ns - 2500000) / 10000000 - audio_frames;
}

int64_t record_sound_gap(uint32_t sample_rate, int64_t capture_100ns, int64_t audio_frames)
{
    int64_t due = (int64_t)sample_rate * capture_100ns / 10000000;
    int64_t gap = due - audio_frames;
    // At 48000 Hz the tolerance is 720 frames: a gap of 720 gives 0, one of 721 is filled whole.
    return gap > (int64_t)sample_rate * RECORD_SOUND_GAP_MS / 1000 ? gap : 0;
}

void record_black_frame(uint8_t* bytes, uint32_t width, uint32_t height, int p010)
{
    size_t pixels = (size_t)width * height;
    if (!p010) {
        memset(bytes, 0, pixels * 4);
        return;
    }
    // Video-range black: Y' 64, Cb and Cr 512.
    uint16_t luma = p010_word_from_code(64), chroma = p010_word_from_code(512);
    for (size_t i = 0; i < pixels; i++) memcpy(bytes + i * 2, &luma, 2);
    // Cb and Cr alternate at half the picture's width and height, so they add half a word per
    // pixel; even sides keep that exact.
    for (size_t i = 0; i < pixels / 2; i++) memcpy(bytes + (pixels + i) * 2, &chroma, 2);
}

void record_copy_rows(uint8_t* packed, const uint8_t* source, size_t source_pitch, size_t row_bytes, uint32_t rows)
{
    if (source_pitch == row_bytes) {
        memcpy(packed, source, row_bytes * rows);
        return;
    }
    for (uint32_t y = 0; y < rows; y++) memcpy(packed + y * row_bytes, source + y * source_pitch, row_bytes);
}
