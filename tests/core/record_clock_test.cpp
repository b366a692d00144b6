#include <gtest/gtest.h>

#include <string.h>

#include <vector>

#include "record/record_clock.h"

namespace {

TEST(RecordClock, FrameRateAndFrameSizeRules)
{
    struct Fps {
        int32_t asked, used;
    } rates[] = {{0, 5}, {2, 5}, {-30, 5}, {5, 5}, {30, 30}, {60, 60}, {61, 60}, {120, 60}};
    for (const Fps& c : rates) EXPECT_EQ(record_clamp_fps(c.asked), c.used) << c.asked;

    struct Size {
        RECT clip;
        int ok;
        uint32_t width, height;
    } sizes[] = {
        {{0, 0, 1920, 1080}, 1, 1920, 1080},
        {{-1919, 3, 0, 1004}, 1, 1918, 1000},  // odd sides round down
        {{10, 10, 26, 26}, 1, 16, 16},
        {{10, 10, 27, 27}, 1, 16, 16},
        {{10, 10, 25, 100}, 0, 0, 0},  // 15 wide
        {{10, 10, 100, 25}, 0, 0, 0},
        {{0, 0, 0, 0}, 0, 0, 0},        // the area missed the display
        {{50, 50, 10, 10}, 0, 0, 0},    // inverted
    };
    for (const Size& c : sizes) {
        uint32_t w = 0, h = 0;
        EXPECT_EQ(record_frame_size(&c.clip, &w, &h), c.ok) << c.clip.left << "," << c.clip.right;
        if (c.ok) {
            EXPECT_EQ(w, c.width);
            EXPECT_EQ(h, c.height);
        }
    }
}

TEST(RecordClock, SampleTimesStayOnTheGrid)
{
    struct Case {
        uint64_t tick;
        uint32_t fps;
        int64_t time;
    } cases[] = {
        {0, 30, 0},          {1, 30, 333333},       {2, 30, 666666},        {3, 30, 1000000},
        {30, 30, 10000000},  {1, 60, 166666},       {59, 60, 9833333},      {7, 7, 10000000},
        {108000, 30, 36000000000},  // an hour
    };
    for (const Case& c : cases) EXPECT_EQ(record_sample_time(c.tick, c.fps), c.time) << c.tick << "@" << c.fps;
    EXPECT_EQ(record_frame_duration(30), 333333);
    EXPECT_EQ(record_frame_duration(60), 166666);
    EXPECT_EQ(record_frame_duration(5), 2000000);

    // Consecutive frames never overlap and leave no gap bigger than one rounding step.
    for (uint32_t fps : {5u, 24u, 30u, 60u}) {
        for (uint64_t tick = 0; tick < 1000; tick++) {
            int64_t gap = record_sample_time(tick + 1, fps) - record_sample_time(tick, fps);
            EXPECT_GE(gap, record_frame_duration(fps));
            EXPECT_LE(gap, record_frame_duration(fps) + 1);
        }
    }
}

TEST(RecordClock, CounterConversionDoesNotOverflow)
{
    struct Case {
        int64_t ticks, frequency, expected;
    } cases[] = {
        {10000000, 10000000, 10000000},
        {3579545, 3579545, 10000000},
        {1, 3, 3333333},  // a third of a second, truncated
        {int64_t(10000000) * 3600 * 24 * 30, 10000000, int64_t(10000000) * 3600 * 24 * 30},  // a month
        {5, 0, 0},
        // Counters whose rate does not divide 10 MHz, at counts whose exact time lies a hair below
        // a whole 100 ns: arithmetic in double rounds these up, a plain ticks × 10^7 overflows.
        {128864470138, 3579545, 360002374988},          // ten hours on the ACPI timer
        {1546363976916, 14318180, 1080000374988},       // thirty hours on four times its rate
        {10417444143829, 2893437517, 36003694852},      // an hour on a processor's cycle counter
        {360000288234302, 1000000007, 3600002857142},  // a hundred hours at an odd rate
    };
    for (const Case& c : cases)
        EXPECT_EQ(record_counter_to_100ns(c.ticks, c.frequency), c.expected) << c.ticks << " at " << c.frequency;

    // Against exact 128-bit arithmetic across a month of ticks at rates seen on real machines.
    for (int64_t frequency : {int64_t(3579545), int64_t(14318180), int64_t(24000000), int64_t(2893437517)}) {
        const int64_t month = frequency * 3600 * 24 * 30;
        for (int64_t i = 0; i < 1000; i++) {
            int64_t ticks = month / 1000 * i + (i * 7919) % frequency;
            int64_t exact = (int64_t)((__int128)ticks * 10000000 / frequency);
            ASSERT_EQ(record_counter_to_100ns(ticks, frequency), exact) << ticks << " at " << frequency;
        }
    }
}

// The loop aims each pass at its due time since the start: a late pass is followed by shorter
// waits, and no wait is longer than four frame intervals.
TEST(RecordClock, WaitsFollowTheAbsoluteSchedule)
{
    struct Case {
        const char* what;
        uint64_t tick;
        uint32_t fps;
        int64_t elapsed_ms;
        uint32_t wait;
    } cases[] = {
        {"on time", 1, 30, 0, 33},
        {"part of the interval used", 10, 30, 320, 13},
        {"late: no wait", 10, 30, 400, 0},
        {"the pass after a late one catches up", 11, 30, 400, 0},
        {"back on schedule", 13, 30, 420, 13},
        {"far ahead (clock jumped back): capped", 100, 30, 0, 132},
        {"5 fps", 2, 5, 150, 250},
        {"60 fps", 61, 60, 1000, 16},
    };
    for (const Case& c : cases) EXPECT_EQ(record_wait_ms(c.tick, c.fps, c.elapsed_ms), c.wait) << c.what;

    // A pass that was 200 ms late at 30 fps: the next passes do not wait until the schedule is
    // met again, then wait the normal interval.
    int64_t now = 0;
    std::vector<uint32_t> waits;
    for (uint64_t tick = 1; tick <= 12; tick++) {
        if (tick == 3) now += 200;  // a stall
        uint32_t w = record_wait_ms(tick, 30, now);
        waits.push_back(w);
        now += w + 1;  // each pass itself costs a millisecond
    }
    EXPECT_EQ(waits[2], 0u);
    EXPECT_EQ(waits[3], 0u);
    EXPECT_GT(waits[11], 20u) << "the schedule was met again";
    EXPECT_LE(now, 12 * 1000 / 30 + 2) << "the stall did not shift the rest of the recording";
}

TEST(RecordClock, PacingCountsPassesLateByMoreThanAFrame)
{
    RecordPacing pacing = {};
    struct Pass {
        uint64_t tick;
        int64_t elapsed_ms;
    } passes[] = {{0, 0}, {1, 34}, {2, 100}, {3, 133}, {4, 300}, {5, 170}};  // at 30 fps: 33 ms apart
    for (const Pass& p : passes) record_pacing_note(&pacing, p.tick, 30, p.elapsed_ms);
    EXPECT_EQ(pacing.passes, 6u);
    EXPECT_EQ(pacing.late, 2u);  // 100 - 66 = 34 and 300 - 133 = 167 are late; 33 is not
    EXPECT_EQ(pacing.worst_ms, 167);
}

TEST(RecordClock, SilenceKeepsTheSoundTrackQuarterSecondBehind)
{
    struct Case {
        uint32_t rate;
        int64_t now_100ns, frames, missing;
    } cases[] = {
        {48000, 10000000, 0, 36000},        // 1 s in, nothing yet: 0.75 s of silence
        {48000, 10000000, 36000, 0},        // caught up
        {48000, 10000000, 40000, -4000},    // packets ahead of the clock: nothing
        {44100, 25000000, 44100, 55125},    // 2.5 s in, 1 s written: 1.25 s missing
        {48000, 2000000, 0, -2400},         // the first 250 ms are never filled
        {48000, 36000000000, 0, 172788000}, // an hour of nothing
    };
    for (const Case& c : cases)
        EXPECT_EQ(record_silence_missing(c.rate, c.now_100ns, c.frames), c.missing) << c.rate << " " << c.now_100ns;
}

// Where the loop goes after a pass: the next tick while it keeps up, else the tick the clock is
// in, the ticks between counted as dropped; the video's times then stay with the clock.
TEST(RecordClock, ALatePassMovesToTheTickOfTheClock)
{
    struct Case {
        const char* what;
        uint64_t tick;
        uint32_t fps;
        int64_t elapsed_100ns;
        uint64_t next, dropped;
    } cases[] = {
        {"ended within its own slot", 5, 30, 1700000, 6, 0},
        {"ended within the next slot: no frame lost", 5, 30, 2300000, 6, 0},
        {"ended exactly at the slot after next", 5, 30, 2333334, 7, 1},
        {"a 600 ms stall at 30 fps", 5, 30, 1666667 + 6000000, 23, 17},
        {"a slow encoder at 60 fps", 100, 60, 17000000, 102, 1},
        {"before the start", 0, 30, -5000, 1, 0},
        {"ten hours in at 60 fps", 2159999, 60, 360000000000 + 400000, 2160002, 2},
    };
    for (const Case& c : cases) {
        uint64_t dropped = 3;  // adds to what was counted before
        EXPECT_EQ(record_next_tick(c.tick, c.fps, c.elapsed_100ns, &dropped), c.next) << c.what;
        EXPECT_EQ(dropped, 3 + c.dropped) << c.what;
    }
    // The slot of a time is the last tick whose sample time has come.
    for (uint64_t tick : {0ull, 1ull, 29ull, 30ull, 1799ull, 216000000ull}) {
        EXPECT_EQ(record_tick_at(30, record_sample_time(tick, 30) + 1), tick) << tick;
        EXPECT_EQ(record_tick_at(30, record_sample_time(tick + 1, 30) - 1), tick) << tick;
    }
}

// A new picture goes at the slot of the time the desktop showed it, between the last frame
// written and the pass that took it.
TEST(RecordClock, APictureGoesAtTheTimeItWasShown)
{
    struct Case {
        const char* what;
        uint64_t tick, earliest;
        int64_t shown_100ns;
        uint64_t at;
    } cases[] = {
        {"shown during this pass's slot", 10, 10, 3400000, 10},
        {"shown a slot and a half before a late pass", 12, 10, 3400000, 10},
        {"shown before the last frame: right after it", 12, 11, 3400000, 11},
        {"shown before the recording began", 0, 0, -20000000, 0},
        {"a time stamp from the future is this pass", 10, 5, 90000000, 10},
    };
    for (const Case& c : cases) EXPECT_EQ(record_picture_tick(c.tick, c.earliest, 30, c.shown_100ns), c.at) << c.what;
}

// A packet after a gap goes at its capture time; one that follows the track closely, or that the
// track has run past, is simply appended.
TEST(RecordClock, APacketAfterAGapLandsAtItsCaptureTime)
{
    struct Case {
        const char* what;
        uint32_t rate;
        int64_t capture_100ns, frames, silence;
    } cases[] = {
        {"follows on", 48000, 10000000, 48000, 0},
        {"10 ms late: the device clock, not a gap", 48000, 10100000, 48000, 0},
        {"15 ms late", 48000, 10150000, 48000, 0},
        {"16 ms late: a gap", 48000, 10160000, 48000, 768},
        {"a second of nothing from a loopback endpoint", 48000, 20000000, 48000, 48000},
        {"first packet 120 ms after the start", 44100, 1200000, 0, 5292},
        {"captured before the track's end: appended", 48000, 9000000, 48000, 0},
        {"captured before the start", 48000, -100000, 0, 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(record_sound_gap(c.rate, c.capture_100ns, c.frames), c.silence) << c.what;
}

// The frame a recording writes when the display never gave a picture: black in either format.
TEST(RecordClock, BlackFrames)
{
    std::vector<uint8_t> bgra(4 * 2 * 4, 0x55), p010(4 * 2 * 3, 0x55);
    record_black_frame(bgra.data(), 4, 2, 0);
    record_black_frame(p010.data(), 4, 2, 1);
    EXPECT_EQ(bgra, std::vector<uint8_t>(32, 0));
    for (size_t i = 0; i < 8; i++) EXPECT_EQ(p010[2 * i] | p010[2 * i + 1] << 8, 64 * 64) << "Y " << i;
    for (size_t i = 8; i < 12; i++) EXPECT_EQ(p010[2 * i] | p010[2 * i + 1] << 8, 512 * 64) << "CbCr " << i;
}

TEST(RecordClock, RowsPackedFromAPitchedImage)
{
    const size_t pitch = 24, row = 12;
    std::vector<uint8_t> source(pitch * 3);
    for (size_t i = 0; i < source.size(); i++) source[i] = (uint8_t)i;
    std::vector<uint8_t> packed(row * 3, 0xEE);
    record_copy_rows(packed.data(), source.data(), pitch, row, 3);
    for (size_t y = 0; y < 3; y++)
        EXPECT_EQ(memcmp(&packed[y * row], &source[y * pitch], row), 0) << y;
    std::vector<uint8_t> same(row * 3);
    record_copy_rows(same.data(), source.data(), row, row, 3);
    EXPECT_EQ(memcmp(same.data(), source.data(), row * 3), 0);
}

}  // namespace
