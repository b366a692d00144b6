// The recording files as real media tools read them: MP4 files made by ffmpeg are tagged and
// read back by ffprobe and decoded by ffmpeg; WAV sidecars are read by sox and ffprobe.
// Native only: the tools are Debian's (scripts/deps.sh installs them for the test command).
#include <gtest/gtest.h>

#include <stdio.h>

#include <map>
#include <string>
#include <vector>

#include "media/mp4_tag.h"
#include "media/wav_sidecar.h"
#include "tests/support/log_capture.h"
#include "tests/support/media_tools.h"
#include "tests/support/scratch_files.h"

namespace {

// Counts the frames ffprobe can decode from the first video stream. Text that is not a number
// becomes 0 through atoi, so a caller has to check for more than 0 before comparing two counts.
int decoded_frames(const std::filesystem::path& file)
{
    // With -count_frames ffprobe decodes the stream and counts, so the figure does not come from
    // what the container claims.
    auto v = ffprobe("-count_frames -select_streams v:0 -show_entries stream=nb_read_frames", file);
    return atoi(v["streams.stream.0.nb_read_frames"].c_str());
}

// All fields are filled, so the tagger has enough for each of its three boxes. The figures match
// the table in the first test: red_x 0.708 times 50000 is 35400, and 0.005 nits times 10000 is 50.
Mp4ColourInfo hdr10()
{
    Mp4ColourInfo info = {};
    info.colour_primaries = 9, info.transfer_characteristics = 16, info.matrix_coefficients = 9;
    info.red_x = 0.708f, info.red_y = 0.292f, info.green_x = 0.170f, info.green_y = 0.797f;
    info.blue_x = 0.131f, info.blue_y = 0.046f, info.white_x = 0.3127f, info.white_y = 0.3290f;
    info.max_luminance = 1000.0f, info.min_luminance = 0.005f;
    info.max_cll = 1000.0f, info.max_fall = 400.0f;
    return info;
}

// Offset of the top-level moov of a fixture (whose boxes all have 32-bit sizes).
size_t moov_offset(const std::string& file)
{
    // Walks from box to box by size and needs 8 bytes for a header. A size below 8 ends the walk,
    // since a size of 0 would keep it in place for good.
    for (size_t at = 0; at + 8 <= file.size();) {
        // The size is big-endian. Each char goes through uint8_t first, because a signed char of
        // 0x80 or more would otherwise spread its sign over the higher bytes.
        uint32_t size = (uint32_t)(uint8_t)file[at] << 24 | (uint32_t)(uint8_t)file[at + 1] << 16 |
                        (uint32_t)(uint8_t)file[at + 2] << 8 | (uint8_t)file[at + 3];
        if (file.compare(at + 4, 4, "moov") == 0) return at;
        if (size < 8) break;
        at += size;
    }
    return std::string::npos;
}

std::filesystem::path fixture(const char* name) { return std::filesystem::path(VISTREL_MP4_FIXTURES) / name; }

const char* const kTaggable[] = {"hevc_hvc1.mp4", "hevc_hev1.mp4", "h264_avc1.mp4", "audio_then_avc1.mp4"};

// Tags a copy of each fixture and checks three things: the bytes before the old moov, the colour
// values ffprobe reads from the container, and that the same number of frames still decodes.
TEST(MediaTools, TaggedFilesCarryTheColourAndStillDecode)
{
    TestScratch scratch("media-tools");
    Mp4ColourInfo info = hdr10();
    // The values ffprobe shows for the boxes written: chromaticities in 1/50000, luminance in 1/10000 nits.
    const std::map<std::string, std::string> expected = {
        {"color_primaries", "bt2020"},
        {"color_transfer", "smpte2084"},
        {"color_space", "bt2020nc"},
        {"color_range", "tv"},
        {"side_data_list.side_data.0.side_data_type", "Mastering display metadata"},
        {"side_data_list.side_data.0.red_x", "35400/50000"},
        {"side_data_list.side_data.0.red_y", "14600/50000"},
        {"side_data_list.side_data.0.green_x", "8500/50000"},
        {"side_data_list.side_data.0.green_y", "39850/50000"},
        {"side_data_list.side_data.0.blue_x", "6550/50000"},
        {"side_data_list.side_data.0.blue_y", "2300/50000"},
        {"side_data_list.side_data.0.white_point_x", "15635/50000"},
        {"side_data_list.side_data.0.white_point_y", "16450/50000"},
        {"side_data_list.side_data.0.max_luminance", "10000000/10000"},
        {"side_data_list.side_data.0.min_luminance", "50/10000"},
        {"side_data_list.side_data.1.side_data_type", "Content light level metadata"},
        {"side_data_list.side_data.1.max_content", "1000"},
        {"side_data_list.side_data.1.max_average", "400"},
    };
    for (const char* name : kTaggable) {
        SCOPED_TRACE(name);
        std::filesystem::path file = scratch.dir / name;
        // The tagger changes its file in place, so it gets a copy and the fixture stays as it was.
        std::filesystem::copy_file(fixture(name), file);
        std::string before = test_file_bytes(file);
        int frames = decoded_frames(file);
        // Without this a file that does not decode at all would pass the last check as 0 equals 0.
        ASSERT_GT(frames, 0);

        ASSERT_TRUE(mp4_tag_colour(file.wstring().c_str(), &info));
        // Nothing before the old moov moved: the media data is untouched.
        std::string after = test_file_bytes(file);
        // The offset comes from the bytes before tagging, because tagging turns that moov into a
        // free box and puts the new one at the end.
        size_t moov = moov_offset(before);
        ASSERT_NE(moov, std::string::npos);
        EXPECT_EQ(after.compare(0, moov, before, 0, moov), 0);

        // Without stream probing ffprobe reports what the container says, not what the decoder
        // guesses from a bitstream that carries no colour description of its own.
        auto v = ffprobe("-nofind_stream_info -select_streams v:0 -show_entries stream=color_primaries,color_transfer,"
                         "color_space,color_range:stream_side_data",
                         file);
        // The stream index is 0 even where the sound track comes first, because ffprobe was told
        // to show the first video stream alone.
        for (const auto& [key, value] : expected) EXPECT_EQ(v["streams.stream.0." + key], value) << key;

        // The null output makes ffmpeg decode the whole file and throw the result away.
        ToolRun decode = tool_run("ffmpeg -nostdin -v error -i " + quoted(file) + " -f null -");
        EXPECT_EQ(decode.status, 0);
        EXPECT_EQ(decode.out, "");
        EXPECT_EQ(decoded_frames(file), frames);
    }
}

struct RefusedFixture {
    const char* name;
    const wchar_t* line;
};

// The offset in the last line belongs to that fixture's bytes, so it has to change whenever the
// fixture does.
const RefusedFixture kRefused[] = {
    {"hevc_moov_first.mp4", L"mp4tag: moov is not the last box, leaving the file alone"},
    {"audio_only.mp4", L"mp4tag: no video sample entry found"},
    {"truncated.mp4", L"mp4tag: malformed box at offset 3461, leaving the file alone"},
};

TEST(MediaTools, RefusedFilesStayAsTheyWere)
{
    TestScratch scratch("media-tools");
    Mp4ColourInfo info = hdr10();
    for (const RefusedFixture& c : kRefused) {
        SCOPED_TRACE(c.name);
        std::filesystem::path file = scratch.dir / c.name;
        std::filesystem::copy_file(fixture(c.name), file);
        // The whole captured log is compared below, so lines from an earlier round must go first.
        log_capture_clear();
        EXPECT_FALSE(mp4_tag_colour(file.wstring().c_str(), &info));
        EXPECT_EQ(test_file_bytes(file), test_file_bytes(fixture(c.name)));
        EXPECT_EQ(log_capture_lines(), std::vector<std::wstring>{c.line});
    }
}

// One recording, written as equal blocks. The two durations are the exact text the tools print,
// with six decimals.
struct SidecarCase {
    uint32_t rate, channels;
    uint32_t block_frames, blocks;
    const char* open_duration;    // what a reader sees before close, as after a crash
    const char* closed_duration;  // seconds
};

// 250 blocks of 480 frames are 120000 frames, or 2.5 s at 48000 Hz; 170 blocks of 441 are 74970,
// or 1.7 s at 44100 Hz. Both end partway through a second, so the length seen before close, in
// whole seconds, differs from the final one.
const SidecarCase kSidecars[] = {
    {48000, 2, 480, 250, "2.000000", "2.500000"},
    {44100, 1, 441, 170, "1.000000", "1.700000"},
};

TEST(MediaTools, SidecarsReadBySoxAndFfprobe)
{
    TestScratch scratch("media-tools");
    for (const SidecarCase& c : kSidecars) {
        SCOPED_TRACE(testing::Message() << c.rate << " Hz, " << c.channels << " channel(s)");
        std::filesystem::path file = scratch.dir / ("sound-" + std::to_string(c.rate) + ".wav");
        WavSidecar* wav = wav_sidecar_open(file.wstring().c_str(), c.rate, c.channels);
        ASSERT_NE(wav, nullptr);
        // The channels are interleaved, so a block holds frames times channels samples.
        std::vector<int16_t> tone(c.block_frames * c.channels);
        // A ramp from -12800 to 12400, well inside 16 bits. The sum is unsigned and wraps for
        // small i; the cast brings the negative value back.
        for (size_t i = 0; i < tone.size(); i++) tone[i] = (int16_t)((i % 64) * 400 - 12800);
        // Blocks 0, 3, 6 and so on pass null instead of samples. They must take up as much time as
        // the others, or the durations below would come out short.
        for (uint32_t b = 0; b < c.blocks; b++) ASSERT_TRUE(wav_sidecar_write(wav, b % 3 ? tone.data() : nullptr, c.block_frames));

        // Reads the file while the writer still has it open, so nothing that close does can help
        // the reader.
        ToolRun open_read = tool_run("soxi -D " + quoted(file));
        EXPECT_EQ(open_read.status, 0) << open_read.out;
        EXPECT_EQ(open_read.out, std::string(c.open_duration) + "\n");

        ASSERT_TRUE(wav_sidecar_close(wav));
        ToolRun rate = tool_run("soxi -r " + quoted(file)), channels = tool_run("soxi -c " + quoted(file)),
            duration = tool_run("soxi -D " + quoted(file));
        EXPECT_EQ(rate.out, std::to_string(c.rate) + "\n");
        EXPECT_EQ(channels.out, std::to_string(c.channels) + "\n");
        EXPECT_EQ(duration.out, std::string(c.closed_duration) + "\n");

        // A second, independent reader has to agree with sox on the header, and also names the
        // sample format.
        auto v = ffprobe("-show_entries stream=codec_name,sample_rate,channels,duration", file);
        EXPECT_EQ(v["streams.stream.0.codec_name"], "pcm_s16le");
        EXPECT_EQ(v["streams.stream.0.sample_rate"], std::to_string(c.rate));
        EXPECT_EQ(v["streams.stream.0.channels"], std::to_string(c.channels));
        EXPECT_EQ(v["streams.stream.0.duration"], c.closed_duration);
    }
}

} // namespace
