/*
 * Runs a WAV writer through open, write and close on real files, then compares the bytes on disk,
 * the return values and the log lines with expectations built here. The helpers turn numbered
 * samples into the bytes a file should hold, and the header builder, checked first against literal
 * bytes, then serves as a reference. A FaultIo object records, fails or discards system writes
 * while it is in scope, so its place relative to open and close decides which writes a test
 * counts. The log capture is shared between tests, so those that read it clear it first.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "media/wav_sidecar.h"
#include "tests/support/fault_io.h"
#include "tests/support/log_capture.h"
#include "tests/support/scratch_files.h"

namespace {

// Little-endian bytes of a header size field, so 36 becomes 24 00 00 00. The braces build the
// string from four separate characters, which keeps zero bytes that a C string would end at.
std::string le32(uint32_t v)
{
    return std::string{(char)v, (char)(v >> 8), (char)(v >> 16), (char)(v >> 24)};
}

// Samples whose bytes say which write and which sample they came from, so a shifted or
// duplicated block shows up.
std::vector<int16_t> block(uint32_t frames, uint32_t channels, int mark)
{
    // Channels are interleaved, so one frame takes one sample per channel. Mark 1 gives 1000 to
    // 1996 and mark 2 gives 2000 to 2996, so blocks never share a value. Marks above 31 would no
    // longer fit in int16_t. The period of 997 does not divide the 2048 samples of a 4096-byte
    // piece, so a slip by one piece changes the values too.
    std::vector<int16_t> s(frames * channels);
    for (size_t i = 0; i < s.size(); i++) s[i] = (int16_t)(mark * 1000 + (int)(i % 997));
    return s;
}

// Low byte first whatever the machine's own order: 1000 (0x03E8) becomes E8 03. The cast to
// unsigned before the shift keeps a negative sample from being sign-extended.
std::string bytes_of(const std::vector<int16_t>& s)
{
    std::string b;
    for (int16_t v : s) b += std::string{(char)(v & 0xFF), (char)((uint16_t)v >> 8)};
    return b;
}

struct HeaderCase {
    uint32_t rate, channels, data_bytes;
    const char* hex;  // the 44 bytes
};

// The RIFF size is the data size plus 36, the header bytes that follow that field: 176400 + 36 =
// 176436 (0x2B134), stored as 34 B1 02 00.
const HeaderCase kHeaders[] = {
    // 1 s of 44.1 kHz stereo: byte rate 176400 (0x2B110), block alignment 4.
    {44100, 2, 176400,
     "52494646 34B10200 57415645 666D7420 10000000 0100 0200 44AC0000 10B10200 0400 1000 64617461 10B10200"},
    // 48 kHz mono, empty: byte rate 96000 (0x17700), block alignment 2, RIFF size 36.
    {48000, 1, 0, "52494646 24000000 57415645 666D7420 10000000 0100 0100 80BB0000 00770100 0200 1000 64617461 00000000"},
};

TEST(WavSidecar, HeaderBytes)
{
    for (const HeaderCase& c : kHeaders) {
        SCOPED_TRACE(testing::Message() << c.rate << " Hz, " << c.channels << " channel(s)");
        uint8_t header[WAV_HEADER_BYTES];
        wav_header_build(header, c.rate, c.channels, c.data_bytes);
        // The explicit length matters because the header contains zero bytes.
        EXPECT_EQ(std::string((const char*)header, WAV_HEADER_BYTES), test_bytes_from_hex(c.hex));
    }
}

// One write of a sequence: frames of samples, or of silence.
struct Write {
    uint32_t frames;
    bool silence;
};

struct FileCase {
    const char* what;
    uint32_t rate, channels;
    std::vector<Write> writes;
    const wchar_t* closed_line;
};

// Durations count frames, not samples: 480 + 2500 + 480 = 3460 frames at 48 kHz is 0.072 s, logged
// as 0.07, and 5000 frames is 0.104 s, logged as 0.10.
const FileCase kFiles[] = {
    {"one second of 44.1 kHz mono", 44100, 1, {{44100, false}}, L"wav: sidecar closed, 1.00 s of PCM"},
    {"stereo blocks around a gap of silence", 48000, 2, {{480, false}, {2500, true}, {480, false}},
     L"wav: sidecar closed, 0.07 s of PCM"},
    {"silence only", 48000, 1, {{5000, true}}, L"wav: sidecar closed, 0.10 s of PCM"},
};

TEST(WavSidecar, WritesHeaderAndBlocksInOrder)
{
    TestScratch scratch("wav");
    for (const FileCase& c : kFiles) {
        SCOPED_TRACE(c.what);
        std::filesystem::path path = scratch.dir / "sound.wav";
        log_capture_clear();
        WavSidecar* wav = wav_sidecar_open(path.wstring().c_str(), c.rate, c.channels);
        ASSERT_NE(wav, nullptr);
        std::string data;
        int mark = 1;
        for (const Write& w : c.writes) {
            // For silence the expected data is real zeros, although the writer is handed a null
            // pointer. The mark advances only for sound, so the block after a gap still has its
            // own values.
            std::vector<int16_t> s = w.silence ? std::vector<int16_t>(w.frames * c.channels, 0)
                                               : block(w.frames, c.channels, mark++);
            ASSERT_TRUE(wav_sidecar_write(wav, w.silence ? nullptr : s.data(), w.frames));
            data += bytes_of(s);
        }
        EXPECT_TRUE(wav_sidecar_close(wav));
        uint8_t header[WAV_HEADER_BYTES];
        wav_header_build(header, c.rate, c.channels, (uint32_t)data.size());
        EXPECT_EQ(test_file_bytes(path), std::string((const char*)header, WAV_HEADER_BYTES) + data);
        std::wstring opened = L"wav: sidecar open, " + std::to_wstring(c.rate) + L" Hz, " +
                              std::to_wstring(c.channels) + L" channel(s)";
        EXPECT_EQ(log_capture_lines(), (std::vector<std::wstring>{opened, c.closed_line}));
        // The next case opens the same name, and open refuses a file that already exists.
        std::filesystem::remove(path);
    }
}

TEST(WavSidecar, SilenceIsWrittenInPiecesOfTheZeroBlock)
{
    TestScratch scratch("wav");
    std::filesystem::path path = scratch.dir / "quiet.wav";
    WavSidecar* wav = wav_sidecar_open(path.wstring().c_str(), 48000, 2);
    ASSERT_NE(wav, nullptr);
    // Declared after open, so the header write is not among the recorded ones.
    FaultIo io;
    ASSERT_TRUE(wav_sidecar_write(wav, nullptr, 2500));  // 10000 bytes
    std::vector<std::pair<uint64_t, uint32_t>> pieces;
    for (const FaultWrite& w : io.writes) pieces.push_back({w.offset, w.bytes});
    // 10000 bytes split into 4096 + 4096 + 1808. The first offset is 44, right behind the header,
    // and each later one is the previous offset plus its size: 44 + 4096 = 4140, 4140 + 4096 =
    // 8236.
    EXPECT_EQ(pieces, (std::vector<std::pair<uint64_t, uint32_t>>{{44, 4096}, {4140, 4096}, {8236, 1808}}));
    EXPECT_TRUE(wav_sidecar_close(wav));
}

TEST(WavSidecar, NothingWrittenLeavesNoFile)
{
    TestScratch scratch("wav");
    std::filesystem::path path = scratch.dir / "empty.wav";
    log_capture_clear();
    WavSidecar* wav = wav_sidecar_open(path.wstring().c_str(), 44100, 2);
    ASSERT_NE(wav, nullptr);
    EXPECT_TRUE(std::filesystem::exists(path));
    int16_t one[2] = {1, 2};
    // A write of zero frames is refused even with a valid pointer, and it does not count as
    // captured sound, so close still removes the file.
    EXPECT_FALSE(wav_sidecar_write(wav, one, 0));
    EXPECT_FALSE(wav_sidecar_close(wav));
    EXPECT_FALSE(std::filesystem::exists(path));
    ASSERT_EQ(log_capture_lines().size(), 2u);
    EXPECT_EQ(log_capture_lines()[1], L"wav: nothing was captured, removing the sidecar");
}

// A disk that fills up during the first header write: half a header must not stay behind as a
// sidecar that no one closes, and the name is free again for the next recording.
TEST(WavSidecar, AHeaderThatCannotBeWrittenLeavesNoFile)
{
    TestScratch scratch("wav");
    std::filesystem::path path = scratch.dir / "full.wav";
    {
        // The inner scope ends the fault before the second open, which needs its header write to
        // succeed.
        FaultIo io;
        io.fail_write = 1;
        EXPECT_EQ(wav_sidecar_open(path.wstring().c_str(), 48000, 2), nullptr);
        ASSERT_EQ(io.writes.size(), 1u);
        EXPECT_EQ(io.writes[0].bytes, (uint32_t)WAV_HEADER_BYTES);
    }
    EXPECT_FALSE(std::filesystem::exists(path));
    WavSidecar* wav = wav_sidecar_open(path.wstring().c_str(), 48000, 2);
    ASSERT_NE(wav, nullptr);
    EXPECT_FALSE(wav_sidecar_close(wav));
}

TEST(WavSidecar, NeverReplacesAnExistingFile)
{
    TestScratch scratch("wav");
    std::filesystem::path path = scratch.dir / "taken.wav";
    ASSERT_TRUE(test_put_file(path, "someone else's file"));
    log_capture_clear();
    EXPECT_EQ(wav_sidecar_open(path.wstring().c_str(), 48000, 2), nullptr);
    EXPECT_EQ(test_file_bytes(path), "someone else's file");
    ASSERT_EQ(log_capture_lines().size(), 1u);
    // The error code in parentheses is left open except that it must not be 0, which would mean
    // the reason for the failure was lost.
    std::wstring prefix = L"wav: cannot create " + path.wstring() + L" (";
    EXPECT_EQ(log_capture_lines()[0].substr(0, prefix.size()), prefix);
    EXPECT_NE(log_capture_lines()[0], prefix + L"0)");
}

TEST(WavSidecar, RefusesMissingArguments)
{
    EXPECT_EQ(wav_sidecar_open(nullptr, 48000, 2), nullptr);
    EXPECT_EQ(wav_sidecar_open(L"x.wav", 0, 2), nullptr);
    EXPECT_EQ(wav_sidecar_open(L"x.wav", 48000, 0), nullptr);
    EXPECT_FALSE(wav_sidecar_write(nullptr, nullptr, 10));
    EXPECT_FALSE(wav_sidecar_close(nullptr));
}

// The limit on the arithmetic: the writer starts near it and the writes never reach the disk.
struct LimitCase {
    const char* what;
    uint32_t start, channels, frames;
    bool silence, accepted;
};

// With 2 bytes a sample, 50 stereo frames are 200 bytes and cross the limit, while 25 are exactly
// the 100 left. 0x80000000 stereo frames are 2^33 bytes, which wraps to 0 in 32 bits and would
// look like a block that fits. Three mono frames are 6 bytes where 4 remain.
const LimitCase kLimits[] = {
    {"a block that would cross the limit", WAV_DATA_LIMIT - 100, 2, 50, false, false},
    {"a block that ends exactly at the limit", WAV_DATA_LIMIT - 100, 2, 25, false, true},
    {"a frame count whose byte count overflows 32 bits", 1000, 2, 0x80000000u, false, false},
    {"silence past the limit", WAV_DATA_LIMIT - 4, 1, 3, true, false},
};

TEST(WavSidecar, FourGigabyteLimit)
{
    TestScratch scratch("wav");
    for (const LimitCase& c : kLimits) {
        SCOPED_TRACE(c.what);
        std::filesystem::path path = scratch.dir / "long.wav";
        // The previous case leaves its file behind, and open would refuse the name.
        std::filesystem::remove(path);
        WavSidecar* wav = wav_sidecar_open(path.wstring().c_str(), 48000, c.channels);
        ASSERT_NE(wav, nullptr);
        log_capture_clear();
        FaultIo io;
        io.writes_nowhere = true;
        // Getting here by real writes would take about 4 GB of data, so the writer's counters are
        // set directly. The header from open is already on disk, because the fault object came
        // later.
        wav->data_bytes = wav->header_bytes = c.start;
        // The writes reach no disk, so the samples are never read.
        static const int16_t kSamples[1] = {0};
        EXPECT_EQ(wav_sidecar_write(wav, c.silence ? nullptr : kSamples, c.frames), c.accepted);
        // The product is computed only for an accepted block, so the overflowing case never
        // reaches it.
        uint32_t after = c.accepted ? c.start + c.frames * c.channels * 2 : c.start;
        EXPECT_EQ(wav->data_bytes, after);
        EXPECT_EQ(io.writes.empty(), !c.accepted) << "a refused block is not written in part";
        // Whatever comes next is refused silently once the limit was hit (at the limit or by a refusal).
        size_t writes_before = io.writes.size();
        // A refusal is final: in the first case one stereo frame of 4 bytes would still fit in the
        // 100 left, yet it is turned down. The single log line expected below covers both calls.
        EXPECT_FALSE(wav_sidecar_write(wav, kSamples, 1));
        EXPECT_EQ(io.writes.size(), writes_before);
        EXPECT_EQ(log_capture_lines(), (std::vector<std::wstring>{L"wav: 4 GB limit reached, sidecar stops here"}));
        // Close still finishes the header for the data before the limit.
        io.writes.clear();
        // Close has to reach the disk again, or the header read back would still be the one from
        // open.
        io.writes_nowhere = false;
        EXPECT_TRUE(wav_sidecar_close(wav));
        std::string header = test_file_bytes(path).substr(0, WAV_HEADER_BYTES);
        EXPECT_EQ(header.substr(4, 4), le32(after + 36));
        EXPECT_EQ(header.substr(40, 4), le32(after));
    }
}

// A write that fails after part of it reached the file, then the writes that follow.
struct FailureCase {
    const char* what;
    std::vector<Write> writes;
    int fail_write;  // counting every system write of the sequence from 1
};

// The 3000 silent stereo frames are 12000 bytes and start at system write 2, so failing write 3
// hits their second piece, with a full piece already in the file. The cases stay far below one
// second of sound, so no header update shifts the count. In the last case no later block covers
// the partial data, so close must leave none of it behind.
const FailureCase kFailures[] = {
    {"a failed block between two good ones", {{300, false}, {400, false}, {500, false}}, 2},
    {"a failed piece of silence", {{300, false}, {3000, true}, {500, false}}, 3},
    {"the last block fails", {{300, false}, {400, false}}, 2},
};

TEST(WavSidecar, FailedWritesLeaveOnlyCountedSound)
{
    TestScratch scratch("wav");
    for (const FailureCase& c : kFailures) {
        SCOPED_TRACE(c.what);
        std::filesystem::path path = scratch.dir / "gappy.wav";
        std::filesystem::remove(path);
        WavSidecar* wav = wav_sidecar_open(path.wstring().c_str(), 44100, 2);
        ASSERT_NE(wav, nullptr);
        std::string good;
        {
            FaultIo io;
            io.fail_write = c.fail_write;
            int mark = 1;
            for (const Write& w : c.writes) {
                std::vector<int16_t> s = w.silence ? std::vector<int16_t>(w.frames * 2, 0) : block(w.frames, 2, mark++);
                size_t writes_before = io.writes.size();
                int ok = wav_sidecar_write(wav, w.silence ? nullptr : s.data(), w.frames);
                // True for the one call during which the failing system write happened, however
                // many pieces that call made. For the silence case the count is 1 before the call
                // and at least 3 after it.
                bool failed_here = (int)writes_before < c.fail_write && (int)io.writes.size() >= c.fail_write;
                EXPECT_EQ(ok, !failed_here);
                // A block counts whole or not at all. Unlike the size limit, a failed write does
                // not stop the sidecar, so later blocks are expected to follow the last good one
                // directly.
                if (ok) good += bytes_of(s);
            }
        }
        ASSERT_TRUE(wav_sidecar_close(wav));
        std::string file = test_file_bytes(path);
        EXPECT_EQ(file.substr(40, 4), le32((uint32_t)good.size()));
        // Compares through to the end of the file, so leftover bytes of a failed block would show
        // up as extra data.
        EXPECT_EQ(file.substr(WAV_HEADER_BYTES), good);
    }
}

// A sidecar that is never closed (the program crashed) still says how much sound it holds, up
// to about the last second.
TEST(WavSidecar, HeaderFollowsTheSoundWhileRecording)
{
    TestScratch scratch("wav");
    std::filesystem::path path = scratch.dir / "crash.wav";
    WavSidecar* wav = wav_sidecar_open(path.wstring().c_str(), 8000, 1);  // 16000 bytes a second
    ASSERT_NE(wav, nullptr);
    // Quarter-second blocks; the sizes on disk after each one.
    const uint32_t kClaimed[] = {0, 0, 0, 16000, 16000, 16000, 16000, 32000, 32000, 32000};
    std::string data;
    // Each block is 4000 bytes, so the fourth brings the total to 16000 and the header catches up,
    // and the eighth does so again at 32000. The last two blocks stay unclaimed until close.
    for (int i = 0; i < 10; i++) {
        std::vector<int16_t> s = block(2000, 1, i);
        ASSERT_TRUE(wav_sidecar_write(wav, s.data(), 2000));
        data += bytes_of(s);
        std::string file = test_file_bytes(path);
        // The sound itself is in the file after each write, even while the header lags behind, and
        // the file can be read while the sidecar is still open.
        ASSERT_EQ(file.size(), WAV_HEADER_BYTES + data.size());
        EXPECT_EQ(file.substr(4, 4), le32(kClaimed[i] + 36)) << "after block " << i;
        EXPECT_EQ(file.substr(40, 4), le32(kClaimed[i])) << "after block " << i;
    }
    EXPECT_TRUE(wav_sidecar_close(wav));
    // Close claims the remaining 8000 bytes: 10 blocks of 4000 make 40000.
    EXPECT_EQ(test_file_bytes(path).substr(40, 4), le32(40000));
}

} // namespace
