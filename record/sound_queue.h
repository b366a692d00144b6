// The sound on its way from the capture thread to the recording thread: whole packets, each with
// the time its first frame was captured, in a ring made once per recording. Pushing only copies,
// so the capture thread never waits for the encoder; a packet that does not fit is dropped whole
// and counted, never half kept. Holds no lock: the recording guards it.
#pragma once
#include <stdint.h>

struct SoundPacketInfo {
    int64_t capture_100ns;  // when its first frame was captured
    uint32_t frames;
};

struct SoundQueue {
    int16_t* samples;  // capacity frames × channels, a ring
    uint32_t channels, sample_rate;
    uint32_t capacity, first, used;  // frames
    SoundPacketInfo* packets;        // a ring of packet_capacity
    uint32_t packet_capacity, packet_first, packet_count;
    uint64_t lost_frames;  // dropped because the queue was full
    uint32_t lost_packets;
};

// Room for `seconds` of sound (whole seconds, at least 1) and for packets of 1 ms on average.
int sound_queue_init(SoundQueue* queue, uint32_t sample_rate, uint32_t channels, uint32_t seconds);
void sound_queue_free(SoundQueue* queue);  // twice is fine
// 0 when the packet did not fit (it is counted as lost) or there is no queue; null frames are
// silence.
int sound_queue_push(SoundQueue* queue, const int16_t* frames, uint32_t count, int64_t capture_100ns);
// Takes up to `max_frames` from the oldest packet into `out` with their capture time (the rest of
// a packet keeps its place, its time moved on); 0 when the queue is empty.
uint32_t sound_queue_pop(SoundQueue* queue, int16_t* out, uint32_t max_frames, int64_t* capture_100ns);
