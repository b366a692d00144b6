/*
 * A fixed-size queue of 16-bit sound that remembers when each packet was captured. Samples lie in
 * one ring and packet records in another, and both advance in step: a push adds to the two, a pop
 * takes from the oldest packet. The frames in the packet records therefore add up to the used
 * count. No function here takes a lock, so calls on the same queue must not overlap.
 */
#include "record/sound_queue.h"

#include <string.h>

#include "base/heap.h"

int sound_queue_init(SoundQueue* q, uint32_t sample_rate, uint32_t channels, uint32_t seconds)
{
    memset(q, 0, sizeof *q);
    if (sample_rate == 0 || channels == 0) return 0;
    if (seconds == 0) seconds = 1;
    q->sample_rate = sample_rate;
    q->channels = channels;
    // Counted in frames, not samples: 48000 Hz for 5 seconds gives 240000 frames, with room for
    // 5000 packets.
    q->capacity = sample_rate * seconds;
    q->packet_capacity = 1000 * seconds;
    q->samples = (int16_t*)heap_alloc((size_t)q->capacity * channels * sizeof(int16_t));
    q->packets = (SoundPacketInfo*)heap_alloc((size_t)q->packet_capacity * sizeof(SoundPacketInfo));
    if (q->samples && q->packets) return 1;
    sound_queue_free(q);
    return 0;
}

void sound_queue_free(SoundQueue* q)
{
    heap_free(q->samples);
    heap_free(q->packets);
    // Zeroed counts and pointers make later pushes of sound fail and later pops return 0.
    memset(q, 0, sizeof *q);
}

// Copies frames out of the ring (out), into it (in), or writes silence into it (neither), at frame
// position `at`, wrapping at the end.
static void ring_copy(SoundQueue* q, uint32_t at, int16_t* out, const int16_t* in, uint32_t count)
{
    while (count) {
        // With capacity 10, position 8 and 5 frames, this copies 2 up to the end, then 3 from
        // position 0.
        uint32_t piece = q->capacity - at < count ? q->capacity - at : count;
        int16_t* slot = q->samples + (size_t)at * q->channels;
        size_t bytes = (size_t)piece * q->channels * sizeof(int16_t);
        if (out) memcpy(out, slot, bytes);
        else if (in) memcpy(slot, in, bytes);
        else memset(slot, 0, bytes);
        if (out) out += (size_t)piece * q->channels;
        if (in) in += (size_t)piece * q->channels;
        at = (at + piece) % q->capacity;
        count -= piece;
    }
}

int sound_queue_push(SoundQueue* q, const int16_t* frames, uint32_t count, int64_t capture_100ns)
{
    if (count == 0) return 1;
    if (!q->samples) return 0;
    // A packet goes in whole or not at all, so its capture time holds for all its frames.
    if (count > q->capacity - q->used || q->packet_count == q->packet_capacity) {
        q->lost_frames += count;
        q->lost_packets++;
        return 0;
    }
    ring_copy(q, (q->first + q->used) % q->capacity, nullptr, frames, count);
    q->used += count;
    q->packets[(q->packet_first + q->packet_count) % q->packet_capacity] = {capture_100ns, count};
    q->packet_count++;
    return 1;
}

uint32_t sound_queue_pop(SoundQueue* q, int16_t* out, uint32_t max_frames, int64_t* capture_100ns)
{
    if (q->packet_count == 0 || max_frames == 0) return 0;
    SoundPacketInfo* packet = &q->packets[q->packet_first];
    // One call stays within one packet, since the next may have been captured after a gap.
    uint32_t n = packet->frames < max_frames ? packet->frames : max_frames;
    *capture_100ns = packet->capture_100ns;
    ring_copy(q, q->first, out, nullptr, n);
    q->first = (q->first + n) % q->capacity;
    q->used -= n;
    packet->frames -= n;
    // The rest of a split packet starts later: 480 frames taken at 48000 Hz move its time on by
    // 100000, or 10 ms.
    packet->capture_100ns += (int64_t)n * 10000000 / q->sample_rate;
    if (packet->frames == 0) {
        q->packet_first = (q->packet_first + 1) % q->packet_capacity;
        q->packet_count--;
    }
    return n;
}
