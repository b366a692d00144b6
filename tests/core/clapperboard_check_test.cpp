// The clapperboard recordings of the Windows tests, muxed and measured by Debian's ffmpeg and
// ffprobe: a fake desktop flashed white and a fake microphone carried a tone burst at the same
// moments while a slow encoder held the frame loop up. The file must keep real time: the video as
// long as the recording, each flash with its burst, and every captured sound frame in it.
// scripts/clapperboard.sh runs the recordings and then this test on their folder; native only.
#include <gtest/gtest.h>

#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/media_tools.h"

namespace {

namespace fs = std::filesystem;

std::map<std::string, std::string> read_expectations(const fs::path& file)
{
    std::map<std::string, std::string> values;
    std::ifstream in(file);
    std::string line;
    while (std::getline(in, line)) {
        size_t eq = line.find('=');
        if (eq != std::string::npos) values[line.substr(0, eq)] = line.substr(eq + 1);
    }
    return values;
}

// Every number that follows `key` in the tool's output, in order.
std::vector<double> numbers_after(const std::string& text, const std::string& key)
{
    std::vector<double> found;
    for (size_t at = text.find(key); at != std::string::npos; at = text.find(key, at + 1))
        found.push_back(strtod(text.c_str() + at + key.size(), nullptr));
    return found;
}

// Times (ms) of the frames whose mean luma rises above the middle: where each flash begins.
std::vector<double> flash_onsets_ms(const fs::path& file)
{
    ToolRun r = tool_run("ffmpeg -nostdin -v error -i " + quoted(file) +
                         " -map 0:v -vf "
                         "signalstats,metadata=mode=print:key=lavfi.signalstats.YAVG:file=- -f null -");
    EXPECT_EQ(r.status, 0) << r.out;
    std::vector<double> times = numbers_after(r.out, "pts_time:");
    std::vector<double> luma = numbers_after(r.out, "YAVG=");
    EXPECT_EQ(times.size(), luma.size()) << r.out;
    std::vector<double> onsets;
    for (size_t i = 0; i < times.size() && i < luma.size(); i++)
        if (luma[i] > 128 && (i == 0 || luma[i - 1] <= 128)) onsets.push_back(times[i] * 1000);
    return onsets;
}

// The end of the last video packet (ms).
double video_end_ms(const fs::path& file)
{
    ToolRun r = tool_run("ffprobe -v error -select_streams v:0 -show_entries packet=pts_time,duration_time -of csv=p=0 " +
                         quoted(file));
    EXPECT_EQ(r.status, 0) << r.out;
    double end = 0;
    std::istringstream lines(r.out);
    std::string line;
    while (std::getline(lines, line)) {
        double pts = 0, duration = 0;
        if (sscanf(line.c_str(), "%lf,%lf", &pts, &duration) == 2 && (pts + duration) * 1000 > end)
            end = (pts + duration) * 1000;
    }
    return end;
}

// Frames of digital silence between the first and the last sounding frame of the file. The hum
// never is exactly zero, so each one is sound that was lost on the way.
long silent_frames_inside(const fs::path& file)
{
    ToolRun r = tool_run("ffmpeg -nostdin -v error -i " + quoted(file) + " -map 0:a -f s16le -ac 2 -");
    EXPECT_EQ(r.status, 0);
    std::vector<bool> sounding;
    for (size_t at = 0; at + 4 <= r.out.size(); at += 4) {
        int16_t left, right;
        memcpy(&left, &r.out[at], 2);
        memcpy(&right, &r.out[at + 2], 2);
        sounding.push_back(left != 0 || right != 0);
    }
    size_t first = 0, last = sounding.size();
    while (first < sounding.size() && !sounding[first]) first++;
    while (last > first && !sounding[last - 1]) last--;
    long silent = 0;
    for (size_t i = first; i < last; i++) silent += !sounding[i];
    EXPECT_GT(last, first) << "no sound in the file";
    return silent;
}

// Each burst (where the sound rises above -20 dBFS and falls again; the hum stays far below):
// its start and its length, in ms. silencedetect also reports the file's end as the end of a
// silence, which no fall follows.
struct Burst {
    double start_ms, length_ms;
};
std::vector<Burst> bursts_heard(const fs::path& file)
{
    ToolRun r = tool_run("ffmpeg -nostdin -v info -i " + quoted(file) +
                         " -map 0:a -af silencedetect=n=-20dB:d=0.02 -f null -");
    EXPECT_EQ(r.status, 0) << r.out;
    std::vector<double> rises = numbers_after(r.out, "silence_end: "), falls = numbers_after(r.out, "silence_start: ");
    std::vector<Burst> bursts;
    // The file begins in silence: rise i is followed by fall i + 1.
    for (size_t i = 0; i < rises.size() && i + 1 < falls.size(); i++)
        bursts.push_back({rises[i] * 1000, (falls[i + 1] - rises[i]) * 1000});
    return bursts;
}

void check_recording(const fs::path& dir)
{
    auto expect = read_expectations(dir / "expect.txt");
    ASSERT_FALSE(expect.empty()) << "no recording in " << dir;
    double frame_ms = 1000.0 / atof(expect["fps"].c_str());
    double wall_ms = atof(expect["wall_ms"].c_str()), offset_ms = atof(expect["offset_ms"].c_str());
    const std::string& claps = expect["claps_ms"];
    double claps_ms[2] = {atof(claps.c_str()), atof(claps.c_str() + claps.find(',') + 1)};

    fs::path muxed = dir / "muxed.mkv";
    ToolRun mux = tool_run("ffmpeg -nostdin -v error -y -f rawvideo -pix_fmt bgra -s " + expect["size"] +
                           " -framerate " + expect["fps"] + " -i " + quoted(dir / "video.bgra") + " -i " +
                           quoted(dir / "sound.wav") + " -map 0:v -map 1:a -c:v ffv1 -c:a pcm_s16le " + quoted(muxed));
    ASSERT_EQ(mux.status, 0) << mux.out;

    EXPECT_NEAR(video_end_ms(muxed), wall_ms, frame_ms) << "the video is not as long as the recording";
    EXPECT_EQ(atol(expect["lost_frames"].c_str()), 0) << "sound lost at the device: the capture was held up";
    EXPECT_EQ(silent_frames_inside(muxed), 0) << "frames of sound missing from the file";

    std::vector<double> flashes = flash_onsets_ms(muxed);
    std::vector<Burst> bursts = bursts_heard(muxed);
    ASSERT_EQ(flashes.size(), 2u) << "flashes seen in the video";
    ASSERT_EQ(bursts.size(), 2u) << "bursts heard in the sound";
    // The flash is seen a whole frame at a time, so it may start up to a frame before or after
    // the moment of the clap; the sound's start is measured to within a few milliseconds (as for
    // its length), which comes on top: a clap just before a frame's end, heard 1 ms late, is
    // still together.
    const double measuring_ms = 5.0;
    for (int i = 0; i < 2; i++) {
        EXPECT_NEAR(flashes[i], bursts[i].start_ms, frame_ms + measuring_ms) << "clap " << i << ": picture and sound apart";
        EXPECT_NEAR(bursts[i].start_ms, claps_ms[i] - offset_ms, 20.0) << "clap " << i << ": the sound is not at its time";
        EXPECT_NEAR(bursts[i].length_ms, atof(expect["burst_ms"].c_str()), 5.0) << "clap " << i << ": sound lost";
    }
}

TEST(ClapperboardFile, KeepsRealTime)
{
    const char* where = getenv("VISTREL_CLAPPER_DIR");
    if (!where) GTEST_SKIP() << "scripts/clapperboard.sh records the scenes and runs this on them";
    for (const char* row : {"slow_encoder", "stall"}) {
        SCOPED_TRACE(row);
        check_recording(fs::path(where) / row);
    }
}

}  // namespace
