#include <gtest/gtest.h>

#include <stdint.h>

#include <vector>

#include "record/sound_queue.h"

namespace {

// Stereo frames numbered from `first`: left = n, right = -n, so every frame is told apart.
std::vector<int16_t> numbered(int first, uint32_t frames)
{
    std::vector<int16_t> v;
    for (uint32_t i = 0; i < frames; i++) {
        v.push_back((int16_t)(first + (int)i));
        v.push_back((int16_t)-(first + (int)i));
    }
    return v;
}

struct Taken {
    std::vector<int16_t> samples;
    std::vector<int64_t> times;  // of each piece
    std::vector<uint32_t> sizes;
};

Taken take_all(SoundQueue* q, uint32_t piece)
{
    Taken t;
    std::vector<int16_t> out(piece * 2);
    int64_t time = 0;
    for (uint32_t n; (n = sound_queue_pop(q, out.data(), piece, &time)) != 0;) {
        t.samples.insert(t.samples.end(), out.begin(), out.begin() + n * 2);
        t.times.push_back(time);
        t.sizes.push_back(n);
    }
    return t;
}

// Packets come out whole and in order with their capture times, across the end of the ring,
// also when taken in pieces smaller than a packet (each piece's time moves on with it).
TEST(SoundQueue, PacketsComeOutInOrderWithTheirTimes)
{
    SoundQueue q;
    ASSERT_EQ(sound_queue_init(&q, 1000, 2, 1), 1);  // 1000 frames of room at 1000 Hz
    std::vector<int16_t> expected;
    int next = 1;
    // Fill most of the ring, take it out, then fill across the ring's end.
    for (int round = 0; round < 3; round++) {
        for (int p = 0; p < 3; p++) {
            std::vector<int16_t> packet = numbered(next, 300);
            ASSERT_EQ(sound_queue_push(&q, packet.data(), 300, (int64_t)next * 10000), 1);
            expected.insert(expected.end(), packet.begin(), packet.end());
            next += 300;
        }
        Taken t = take_all(&q, 128);
        std::vector<int16_t> want(expected.end() - 900 * 2, expected.end());
        EXPECT_EQ(t.samples, want) << "round " << round;
        // 300 frames in pieces of 128, 128 and 44, each piece 128 ms on from the one before.
        ASSERT_EQ(t.sizes.size(), 9u);
        EXPECT_EQ(t.sizes[0], 128u);
        EXPECT_EQ(t.sizes[2], 44u);
        EXPECT_EQ(t.times[1] - t.times[0], 1280000);
        EXPECT_EQ(t.times[3] - t.times[0], 3000000) << "the next packet keeps its own time";
    }
    sound_queue_free(&q);
    sound_queue_free(&q);  // twice is fine
}

// A packet that does not fit is dropped whole and counted; what was queued stays, and room
// taken out is room for the next one. Silence goes in as zeros.
TEST(SoundQueue, AFullQueueDropsWholePacketsAndCountsThem)
{
    SoundQueue q;
    ASSERT_EQ(sound_queue_init(&q, 1000, 2, 1), 1);
    std::vector<int16_t> a = numbered(1, 700), b = numbered(701, 400);
    ASSERT_EQ(sound_queue_push(&q, a.data(), 700, 0), 1);
    EXPECT_EQ(sound_queue_push(&q, b.data(), 400, 7000000), 0);
    EXPECT_EQ(q.lost_frames, 400u);
    EXPECT_EQ(q.lost_packets, 1u);
    EXPECT_EQ(sound_queue_push(&q, nullptr, 300, 7000000), 1) << "exactly the room left";
    Taken t = take_all(&q, 1000);
    ASSERT_EQ(t.samples.size(), 2000u);
    EXPECT_EQ(std::vector<int16_t>(t.samples.begin(), t.samples.begin() + 1400), a);
    EXPECT_EQ(std::vector<int16_t>(t.samples.begin() + 1400, t.samples.end()), std::vector<int16_t>(600, 0));
    EXPECT_EQ(sound_queue_push(&q, b.data(), 400, 0), 1) << "room again once taken out";
    sound_queue_free(&q);
}

// Without a queue (made for no sound, or freed) nothing is kept and nothing breaks.
TEST(SoundQueue, NoQueueTakesNothing)
{
    SoundQueue q;
    EXPECT_EQ(sound_queue_init(&q, 0, 2, 1), 0);
    int16_t frame[2] = {1, 2};
    int64_t time = 0;
    EXPECT_EQ(sound_queue_push(&q, frame, 1, 0), 0);
    EXPECT_EQ(sound_queue_pop(&q, frame, 1, &time), 0u);
}

}  // namespace
