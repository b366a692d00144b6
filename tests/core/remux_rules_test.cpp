/*
 * Tests the rules of remuxing on buffers in memory: the temporary file's name, the frame size
 * taken from a display aperture, the stsd box around a sample description, and the order in which
 * video and sound samples are written. For the order, scripted reads go through a small loop that
 * asks which input to read next, takes one read from it and reports the result back. The expected
 * order thus comes from the picking and reporting functions working together, with no media file
 * involved.
 */
#include <gtest/gtest.h>

#include <stdint.h>
#include <string.h>

#include <string>
#include <vector>

#include "base/types.h"
#include "media/remux_rules.h"

namespace {

// The suffix is added to the whole name, extension included. The longest accepted path leaves
// exactly 10 units for the suffix and one for the terminator; one unit more must be refused with 0
// rather than cut.
TEST(RemuxRules, TemporaryNameFollowsTheRecording)
{
    const std::wstring fits(PATH_CAP - 1 - 10, L'a');  // room for the 10 units of ".remux.tmp"
    struct Case {
        std::wstring mp4;
        int ok;
    } cases[] = {
        {L"C:\\Videos\\Recording 2024-05-01 101010.mp4", 1},
        {fits, 1},
        {fits + L"b", 0},
    };
    for (const Case& c : cases) {
        wchar_t out[PATH_CAP];
        EXPECT_EQ(remux_temp_path(out, PATH_CAP, c.mp4.c_str()), c.ok) << c.mp4.size();
        if (c.ok) {
            EXPECT_EQ(std::wstring(out), c.mp4 + L".remux.tmp");
        }
    }
}

// Builds the 16-byte blob as four little-endian 32-bit values, so a width of 1920 (0x780) becomes
// 80 07 00 00 at offset 8. Going through uint32_t lets negative values be shifted as plain bits.
std::vector<uint8_t> aperture(int32_t x, int32_t y, int32_t w, int32_t h)
{
    std::vector<uint8_t> blob(16);
    int32_t v[4] = {x, y, w, h};
    for (int i = 0; i < 4; i++)
        for (int b = 0; b < 4; b++) blob[i * 4 + b] = (uint8_t)((uint32_t)v[i] >> (8 * b));
    return blob;
}

// The blob must be exactly 16 bytes long, and width and height must be positive as signed numbers.
// 0x80000780 holds 1920 in its low bits but is negative, so it is refused instead of being masked.
TEST(RemuxRules, DisplayApertureGivesTheFrameSize)
{
    std::vector<uint8_t> short_blob = aperture(0, 0, 1920, 1080);
    short_blob.pop_back();
    std::vector<uint8_t> long_blob = aperture(0, 0, 1920, 1080);
    long_blob.push_back(0);
    struct Case {
        const char* what;
        std::vector<uint8_t> blob;
        int ok;
        uint32_t width, height;
    } cases[] = {
        {"1080 visible lines of 1088 coded", aperture(0, 0, 1920, 1080), 1, 1920, 1080},
        {"offsets do not change the size", aperture(8, 4, 1280, 720), 1, 1280, 720},
        {"15 bytes", short_blob, 0, 0, 0},
        {"17 bytes", long_blob, 0, 0, 0},
        {"zero width", aperture(0, 0, 0, 1080), 0, 0, 0},
        {"zero height", aperture(0, 0, 1920, 0), 0, 0, 0},
        {"negative height", aperture(0, 0, 1920, -1080), 0, 0, 0},
        {"width with its top bit set", aperture(0, 0, (int32_t)0x80000780, 1080), 0, 0, 0},
    };
    for (const Case& c : cases) {
        uint32_t width = 7, height = 7;
        EXPECT_EQ(remux_frame_size_from_aperture(c.blob.data(), c.blob.size(), &width, &height), c.ok) << c.what;
        if (c.ok) {
            EXPECT_EQ(width, c.width) << c.what;
            EXPECT_EQ(height, c.height) << c.what;
        }
    }
    uint32_t width = 7, height = 7;
    // The length is valid here, so the null pointer alone has to cause the refusal.
    EXPECT_EQ(remux_frame_size_from_aperture(nullptr, 16, &width, &height), 0);
}

// The entry is placed behind the room for the header first, and the call then fills in the 16
// bytes before it: total size, type, version and flags, and an entry count of 1. Sizes are
// big-endian, so 16 + 9 = 25 ends up in the fourth byte.
TEST(RemuxRules, SampleDescriptionIsWrappedInAnStsdBox)
{
    const uint8_t entry[] = {0, 0, 0, 9, 'a', 'v', 'c', '1', 0x42};
    uint8_t box[64];
    memset(box, 0xEE, sizeof box);
    memcpy(box + REMUX_STSD_HEADER, entry, sizeof entry);
    const uint8_t want[] = {0, 0, 0, 25,  's', 't', 's', 'd', 0, 0,   0,   0,   0,  0,
                            0, 1, 0, 0,   0,   9,   'a', 'v', 'c', '1', 0x42};
    ASSERT_EQ(remux_stsd_wrap(box, sizeof box, sizeof entry), sizeof want);
    EXPECT_EQ(memcmp(box, want, sizeof want), 0);
    EXPECT_EQ(box[sizeof want], 0xEE) << "nothing written past the box";

    // An empty entry still makes a whole box; a buffer one byte short or a size past 32 bits makes none.
    EXPECT_EQ(remux_stsd_wrap(box, sizeof box, 0), 16u);
    EXPECT_EQ(box[3], 16);
    memset(box, 0xEE, sizeof box);
    EXPECT_EQ(remux_stsd_wrap(box, sizeof entry + 15, sizeof entry), 0u);
    EXPECT_EQ(box[0], 0xEE);
    // This size plus the 16-byte header is exactly 2^32, which would wrap to 0 in 32 bits and seem
    // to fit the buffer.
    EXPECT_EQ(remux_stsd_wrap(box, sizeof box, 0xFFFFFFFFu - 15), 0u);
}

// One read as a reader answers it: a sample at a time, a gap reporting a time, or the end.
struct Read {
    // With got set, time is a sample's time; with got and end both 0 it is the time a gap has
    // reached. Both flags may be set together, for a last sample that arrives with the end.
    int got;
    int64_t time;
    int end;
};
const Read END = {0, 0, 1};

// The inputs' samples in the order they reach the writer, as "V<time> S<time> ...".
std::string interleave(const std::vector<Read>& video, const std::vector<Read>& sound)
{
    RemuxStream v = remux_stream_start(), s = remux_stream_start();
    size_t vi = 0, si = 0;
    std::string order;
    // The bound turns a picking rule that never finishes into a wrong order string instead of a
    // hung test.
    for (int guard = 0; guard < 100; guard++) {
        RemuxPick pick = remux_pick(&v, &s);
        if (pick == REMUX_DONE) return order;
        const std::vector<Read>& reads = pick == REMUX_VIDEO ? video : sound;
        size_t& next = pick == REMUX_VIDEO ? vi : si;
        // Past the script an input keeps saying it has ended, as a reader does.
        Read r = next < reads.size() ? reads[next] : END;
        next++;
        if (r.got) order += (pick == REMUX_VIDEO ? "V" : "S") + std::to_string(r.time) + " ";
        // Gaps and ends are reported as well as samples, since this is how the next pick learns an
        // input's new time or that it is finished.
        remux_stream_read(pick == REMUX_VIDEO ? &v : &s, r.got, r.time, r.end);
    }
    return order + "(never ends)";
}

// The input whose last time is earlier is read next, and a tie goes to the video. In the gap case,
// after V0 V10 S0 the sound is behind and its read reports 25 without a sample. The video at 10
// and then 20 is now earlier, so V20 and V30 follow, and only then does the sound at 25 give S35.
TEST(RemuxRules, SamplesAreInterleavedByTime)
{
    struct Case {
        const char* what;
        std::vector<Read> video, sound;
        std::string order;
    } cases[] = {
        // The choice looks at the last times read, so the video, read first, runs one frame ahead.
        {"equal times: the video goes first", {{1, 0, 0}, {1, 10, 0}, {1, 20, 0}, END},
         {{1, 0, 0}, {1, 10, 0}, {1, 20, 0}, END}, "V0 V10 S0 S10 V20 S20 "},
        {"sound shorter: the rest of the video still comes",
         {{1, 0, 0}, {1, 10, 0}, {1, 20, 0}, {1, 30, 0}, END}, {{1, 0, 0}, END}, "V0 V10 S0 V20 V30 "},
        {"sound longer: it runs on after the last frame", {{1, 0, 0}, END},
         {{1, 0, 0}, {1, 5, 0}, {1, 10, 0}, {1, 15, 0}, END}, "V0 S0 S5 S10 S15 "},
        {"sound in smaller steps than frames", {{1, 0, 0}, {1, 10, 0}, {1, 20, 0}, END},
         {{1, 0, 0}, {1, 4, 0}, {1, 8, 0}, {1, 12, 0}, END}, "V0 V10 S0 S4 S8 S12 V20 "},
        {"a gap moves the sound's time on", {{1, 0, 0}, {1, 10, 0}, {1, 20, 0}, {1, 30, 0}, END},
         {{1, 0, 0}, {0, 25, 0}, {1, 35, 0}, END}, "V0 V10 S0 V20 V30 S35 "},
        {"a last sample carried with the end flag", {{1, 0, 0}, {1, 10, 1}}, {{1, 0, 0}, {1, 5, 1}},
         "V0 V10 S0 S5 "},
        {"no sound at all", {{1, 0, 0}, {1, 10, 0}, END}, {END}, "V0 V10 "},
        {"no video at all", {END}, {{1, 0, 0}, {1, 5, 0}, END}, "S0 S5 "},
    };
    for (const Case& c : cases) EXPECT_EQ(interleave(c.video, c.sound), c.order) << c.what;
}

}  // namespace
