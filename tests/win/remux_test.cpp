// The sound remux on fakes of the source reader and the sink writer (Wine reads no MP4 and writes
// none), with the real Media Foundation types, samples and buffers and real files: the fakes hold
// their files open as the real ones do, so a rename over an MP4 still being read fails here too.
#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "base/log.h"
#include "media/remux.h"
#include "tests/support/fake_sink_writer.h"
#include "tests/support/fake_source_reader.h"
#include "tests/support/win_files.h"
#include "tests/support/media_suite.h"

namespace {

// Four different contents, so that reading a path back tells which file now lies there: the
// untouched MP4, the untouched sidecar, the finished output or an old temporary file.
const std::string ORIGINAL_VIDEO = "the recording as it was";
const std::string ORIGINAL_SOUND = "RIFF the sidecar as it was";
const std::string REMUXED = "the remuxed file";
const std::string STALE = "half a file from an earlier attempt";

// Goes through whichever platform table is in force. The caller gets the one reference and has to
// release it or hand it to a script.
IMFMediaType* new_type()
{
    IMFMediaType* type = nullptr;
    EXPECT_TRUE(SUCCEEDED(record_platform()->create_media_type(&type)));
    return type;
}

// Gives the raw bytes of an MFVideoArea, the form in which the attribute stores it. The offsets
// stay zero, so the area starts at the top left corner. The structure takes 16 bytes, which the
// test of a blob one byte short relies on.
std::vector<UINT8> aperture(INT32 width, INT32 height)
{
    MFVideoArea area = {};
    area.Area.cx = width;
    area.Area.cy = height;
    const UINT8* bytes = (const UINT8*)&area;
    return std::vector<UINT8>(bytes, bytes + sizeof area);
}

// A compressed video type as an MP4 reader reports it; each part only when given.
struct VideoSource {
    // Used as flags: nonzero sets the attribute to the fixed value in video_type, zero leaves it
    // out altogether.
    int subtype, frame_size, frame_rate;
    // Kept as bytes rather than as a width and a height, so that a case can pass a blob of the
    // wrong size. Empty means no aperture attribute.
    std::vector<UINT8> aperture;
    UINT32 par_numerator;  // 0: no pixel aspect ratio
    int colour;            // bit rate, colour description, profile and level
    // Independent of each other: a source may carry both, one or neither, and the tests cover each
    // of these.
    std::optional<std::string> sequence_header, sample_description;
};

// Builds the source type from the parts that are switched on. The reference returned passes to the
// stream it is put in, which is why tests that swap a stream's type release the old one first.
IMFMediaType* video_type(const VideoSource& s)
{
    IMFMediaType* type = new_type();
    type->SetGUID(MF_MT_MAJOR_TYPE, MFMediaType_Video);
    if (s.subtype) type->SetGUID(MF_MT_SUBTYPE, MFVideoFormat_H264);
    // Attributes the copy must leave behind.
    type->SetUINT32(MF_MT_DEFAULT_STRIDE, 7680);
    // Deliberately not progressive: the output has to say progressive, so a value merely copied
    // from here would show up in the test.
    type->SetUINT32(MF_MT_INTERLACE_MODE, MFVideoInterlace_MixedInterlaceOrProgressive);
    // H.264 codes whole 16-line macroblocks, so 1080 lines are stored as 68 x 16 = 1088. The
    // aperture tells how many of them are picture.
    if (s.frame_size) MFSetAttributeSize(type, MF_MT_FRAME_SIZE, 1920, 1088);
    if (!s.aperture.empty()) type->SetBlob(MF_MT_MINIMUM_DISPLAY_APERTURE, s.aperture.data(), (UINT32)s.aperture.size());
    if (s.frame_rate) MFSetAttributeRatio(type, MF_MT_FRAME_RATE, 60000, 1001);
    // The denominator is fixed at 3, so a numerator of 4 gives 4:3.
    if (s.par_numerator) MFSetAttributeRatio(type, MF_MT_PIXEL_ASPECT_RATIO, s.par_numerator, 3);
    if (s.colour) {
        type->SetUINT32(MF_MT_AVG_BITRATE, 7464960);
        type->SetUINT32(MF_MT_VIDEO_PRIMARIES, MFVideoPrimaries_BT2020);
        type->SetUINT32(MF_MT_TRANSFER_FUNCTION, MFVideoTransFunc_2084);
        type->SetUINT32(MF_MT_YUV_MATRIX, MFVideoTransferMatrix_BT2020_10);
        type->SetUINT32(MF_MT_VIDEO_NOMINAL_RANGE, MFNominalRange_16_235);
        type->SetUINT32(MF_MT_MPEG2_PROFILE, 100);
        type->SetUINT32(MF_MT_MPEG2_LEVEL, 42);
    }
    // Tested for presence, not for length.
    if (s.sequence_header)
        type->SetBlob(MF_MT_MPEG_SEQUENCE_HEADER, (const UINT8*)s.sequence_header->data(),
                      (UINT32)s.sequence_header->size());
    if (s.sample_description)
        type->SetBlob(MF_MT_MPEG4_SAMPLE_DESCRIPTION, (const UINT8*)s.sample_description->data(),
                      (UINT32)s.sample_description->size());
    return type;
}

// The length is passed because the third byte is zero, where a plain C string would end: 4 bytes
// of escapes and 8 of text make 12.
const std::string SEQUENCE_HEADER("\x01\x64\x00\x2a sps pps", 12);
// The usual source: everything present except a pixel aspect ratio and a sample description. It
// copies SEQUENCE_HEADER while the globals are initialised, so it has to stay below it.
const VideoSource H264 = {1, 1, 1, aperture(1920, 1080), 0, 1, SEQUENCE_HEADER, std::nullopt};

// Derives the block and byte rates from the format: 16 bits in stereo at 48000 Hz give 2 * 16 / 8
// = 4 bytes a block and 192000 bytes a second. A rate or channel count of 0 leaves that attribute
// out.
IMFMediaType* sound_type(GUID subtype, UINT32 bits, UINT32 rate, UINT32 channels)
{
    IMFMediaType* type = new_type();
    type->SetGUID(MF_MT_MAJOR_TYPE, MFMediaType_Audio);
    type->SetGUID(MF_MT_SUBTYPE, subtype);
    type->SetUINT32(MF_MT_AUDIO_BITS_PER_SAMPLE, bits);
    if (rate) type->SetUINT32(MF_MT_AUDIO_SAMPLES_PER_SECOND, rate);
    if (channels) type->SetUINT32(MF_MT_AUDIO_NUM_CHANNELS, channels);
    type->SetUINT32(MF_MT_AUDIO_BLOCK_ALIGNMENT, channels * bits / 8);
    type->SetUINT32(MF_MT_AUDIO_AVG_BYTES_PER_SECOND, rate * channels * bits / 8);
    return type;
}

// Frames every 1/30 s and sound in 20 ms packets (100 ns units).
const LONGLONG FRAME = 333333, PACKET = 200000;

// Frame i starts at i * step and lasts one step, so the frames join without gaps. There are eight
// names, so count may be at most 8. Passing PACKET as the step makes frames fall on the same times
// as packets.
std::vector<FakeRead> frames(int count, LONGLONG step = FRAME)
{
    static const char* const names[] = {"v0", "v1", "v2", "v3", "v4", "v5", "v6", "v7"};
    std::vector<FakeRead> reads;
    for (int i = 0; i < count; i++) reads.push_back({i * step, step, names[i], 0, S_OK});
    return reads;
}

// The sound counterpart of frames, with the same limit of 8; packets(3) starts at 0, 200000 and
// 400000.
std::vector<FakeRead> packets(int count)
{
    static const char* const names[] = {"s0", "s1", "s2", "s3", "s4", "s5", "s6", "s7"};
    std::vector<FakeRead> reads;
    for (int i = 0; i < count; i++) reads.push_back({i * PACKET, PACKET, names[i], 0, S_OK});
    return reads;
}

// Cuts each wide character down to one char, which keeps ASCII text intact and nothing beyond it.
std::string narrow(const std::wstring& text) { return std::string(text.begin(), text.end()); }

// The written samples as "<stream>:<bytes>@<time>", in writing order.
std::string written(const FakeWriterScript& writer)
{
    // Each entry ends with a space, the last one too, so the expected strings need their trailing
    // space.
    std::string order;
    for (const FakeSample& s : writer.samples)
        order += std::to_string(s.stream) + ":" + s.bytes + "@" + std::to_string(s.time) + " ";
    return order;
}

// Every "remux:" line the log gained, one per line.
std::string remux_lines(const std::string& log)
{
    // Takes the text from the tag to the end of its line, so whatever the log puts in front of the
    // tag is dropped. A last line without a line break is taken whole. The step of 7 is the length
    // of the tag and keeps the search from finding the same one again.
    std::string lines;
    size_t at = 0;
    while ((at = log.find("remux: ", at)) != std::string::npos) {
        size_t end = log.find_first_of("\r\n", at);
        lines += log.substr(at, end == std::string::npos ? std::string::npos : end - at) + "\n";
        at += 7;
    }
    return lines;
}

// Holds the scripts that the fakes work from and the platform table that leads to them. reset
// starts a case and clear ends it, so a test can run many cases in one body. The members are
// public because the failure table changes them through a plain pointer.
class Remux : public MediaFoundationSuite {
public:
    void SetUp() override
    {
        // The tests compare log lines, so logging has to be on before the first remux runs.
        log_set_enabled(1);
        wchar_t temp[MAX_PATH];
        GetTempPathW(MAX_PATH, temp);
        // GetTempPathW returns a path that ends with a backslash, so the folder name follows
        // directly.
        folder = std::wstring(temp) + L"vistrel-remux-test";
        mp4 = folder + L"\\Recording 2024-05-01 101010.mp4";
        wav = folder + L"\\Recording 2024-05-01 101010.wav";
        // The temporary name the remux is expected to use: the whole MP4 name, extension included,
        // with a suffix added. The first test checks it against the path the writer was given.
        tmp = mp4 + L".remux.tmp";
        reset(H264);
    }
    void TearDown() override
    {
        // Has to come before the folder is removed, since a file that is still open cannot be
        // deleted.
        clear();
        test_remove_tree(folder);
        log_set_enabled(0);
    }

    // Fresh files and fakes: an MP4 with one video stream of three frames, a stereo 48 kHz sidecar
    // of three packets.
    void reset(const VideoSource& source)
    {
        // Ends the case before this one, so its leak checks run for each case of a loop and not
        // just at the end of the test.
        clear();
        test_remove_tree(folder);
        CreateDirectoryW(folder.c_str(), nullptr);
        // ASSERT_TRUE returns from the function it stands in, which is why reset has to return
        // void.
        ASSERT_TRUE(test_write_file(mp4, ORIGINAL_VIDEO));
        ASSERT_TRUE(test_write_file(wav, ORIGINAL_SOUND));
        // The arguments are kept apart from the paths: a case may pass a bad path, while mp4 and
        // wav still name the files that must come through unharmed.
        mp4_arg = mp4;
        wav_arg = wav;

        writer = FakeWriterScript{};
        // What the output holds once it is finalised. Finding it at the MP4's path shows that the
        // finished file took the recording's place.
        writer.finalized_bytes = REMUXED;
        mp4_reader = FakeReaderScript{};
        mp4_reader.path = mp4;
        mp4_reader.streams = {{video_type(source), frames(3), 1, 0}};
        wav_reader = FakeReaderScript{};
        wav_reader.path = wav;
        wav_reader.streams = {{sound_type(MFAudioFormat_PCM, 16, 48000, 2), packets(3), 1, 0}};

        // The order matters: the default table is put back, copied, changed by the two seams and
        // only then installed. Copying the default keeps every entry that the fakes do not
        // replace, and no seam is laid over one from an earlier case.
        record_platform_replace(nullptr);
        platform = *record_platform();
        fake_writer_seam(&platform, &writer);
        fake_reader_seam(&platform, {&mp4_reader, &wav_reader});
        record_platform_replace(&platform);
        // Taken last, so that nothing logged while setting up counts as output of the remux.
        log_mark = test_log_mark();
    }
    void clear()
    {
        // The default table goes back first, so that nothing can reach the scripts through the
        // seams while they are being released.
        record_platform_replace(nullptr);
        // A count above zero means that the remux kept a reference. These are EXPECTs, so all
        // three counts are reported and the scripts are released even when one is wrong.
        EXPECT_EQ(writer.live, 0) << "a sink writer was not released";
        EXPECT_EQ(mp4_reader.live, 0) << "the MP4's reader was not released";
        EXPECT_EQ(wav_reader.live, 0) << "the sidecar's reader was not released";
        fake_writer_release(&writer);
        fake_reader_release(&mp4_reader);
        fake_reader_release(&wav_reader);
    }
    // An empty MP4 path is passed as a null pointer, while the sidecar's is passed as a string in
    // every case. The tests expect 1 when the recording was replaced and 0 when it was left alone.
    int run() { return remux_from_sidecar(mp4_arg.empty() ? nullptr : mp4_arg.c_str(), wav_arg.c_str()); }
    std::string log() { return test_log_since(log_mark); }
    // %MP4%, %WAV% and %TMP% in an expected log line stand for the test's paths.
    std::string with_paths(std::string line)
    {
        // Replaces the first occurrence of each placeholder, which is enough for the expected
        // lines, as none names a path twice. A line without placeholders comes back unchanged.
        const std::pair<const char*, const std::wstring*> names[] = {{"%MP4%", &mp4}, {"%WAV%", &wav}, {"%TMP%", &tmp}};
        for (const auto& n : names) {
            size_t at = line.find(n.first);
            if (at != std::string::npos) line.replace(at, strlen(n.first), narrow(*n.second));
        }
        return line;
    }

    std::wstring folder, mp4, wav, tmp, mp4_arg, wav_arg;
    FakeWriterScript writer;
    FakeReaderScript mp4_reader, wav_reader;
    RecordPlatform platform;
    size_t log_mark = 0;
};

TEST_F(Remux, ReplacesTheRecordingWithItsVideoAndTheSidecarsSound)
{
    // A sound track of its own, which the rebuilt file drops.
    mp4_reader.streams.push_back({sound_type(MFAudioFormat_PCM, 16, 48000, 2), {{0, PACKET, "old", 0, S_OK}}, 1, 0});
    // Borrowed from the script without a reference of its own. It is kept to check further down
    // that the writer was fed this very object and not a copy.
    IMFMediaType* sidecar_type = wav_reader.streams[0].type;

    // Fatal, since the checks below index into lists that a failed run may leave empty.
    ASSERT_EQ(run(), 1) << log();
    EXPECT_EQ(test_read_file(mp4), REMUXED);
    EXPECT_EQ(test_read_file(wav), ORIGINAL_SOUND);
    EXPECT_EQ(GetFileAttributesW(tmp.c_str()), INVALID_FILE_ATTRIBUTES);
    // Only the fixed start of the line is compared; what follows it is left open.
    EXPECT_NE(log().find("remux: sound built from the sidecar in "), std::string::npos) << log();

    ASSERT_EQ(writer.paths.size(), 1u);
    EXPECT_EQ(writer.paths[0], tmp);
    EXPECT_EQ(writer.container, MFTranscodeContainerType_MPEG4);
    EXPECT_EQ(writer.hardware_transforms, 1u);
    EXPECT_EQ(writer.throttling_disabled, 1u);
    EXPECT_EQ(writer.finalized, 1);
    EXPECT_EQ(mp4_reader.created_with_attributes, 1);
    EXPECT_EQ(wav_reader.created_with_attributes, 0);

    // The sidecar was asked for 16-bit PCM.
    ASSERT_EQ(wav_reader.asked.size(), 1u);
    GUID asked = GUID_NULL;
    wav_reader.asked[0]->GetGUID(MF_MT_SUBTYPE, &asked);
    EXPECT_EQ(asked, MFAudioFormat_PCM);
    EXPECT_EQ(MFGetAttributeUINT32(wav_reader.asked[0], MF_MT_AUDIO_BITS_PER_SAMPLE, 0), 16u);

    // Video first, copied through (one type in and out), then AAC fed with the sidecar's own type.
    ASSERT_EQ(writer.outputs.size(), 2u);
    // Both sizes are asserted first because the checks below index the two lists in step: entry 0
    // is the video, entry 1 the sound.
    ASSERT_EQ(writer.inputs.size(), 2u);
    EXPECT_EQ(writer.inputs[0], writer.outputs[0]);
    GUID major = GUID_NULL, subtype = GUID_NULL;
    writer.outputs[0]->GetGUID(MF_MT_MAJOR_TYPE, &major);
    EXPECT_EQ(major, MFMediaType_Video);
    IMFMediaType* aac = writer.outputs[1];
    aac->GetGUID(MF_MT_MAJOR_TYPE, &major);
    aac->GetGUID(MF_MT_SUBTYPE, &subtype);
    EXPECT_EQ(major, MFMediaType_Audio);
    EXPECT_EQ(subtype, MFAudioFormat_AAC);
    EXPECT_EQ(MFGetAttributeUINT32(aac, MF_MT_AUDIO_BITS_PER_SAMPLE, 0), 16u);
    EXPECT_EQ(MFGetAttributeUINT32(aac, MF_MT_AUDIO_SAMPLES_PER_SECOND, 0), 48000u);
    EXPECT_EQ(MFGetAttributeUINT32(aac, MF_MT_AUDIO_NUM_CHANNELS, 0), 2u);
    // 24000 bytes a second are 192 kbit/s.
    EXPECT_EQ(MFGetAttributeUINT32(aac, MF_MT_AUDIO_AVG_BYTES_PER_SECOND, 0), 24000u);
    EXPECT_EQ(writer.inputs[1], sidecar_type);

    // Every sample unchanged, with its own time and duration, in time order, video first.
    EXPECT_EQ(written(writer), "0:v0@0 0:v1@333333 1:s0@0 1:s1@200000 1:s2@400000 0:v2@666666 ");
    // The order checked above follows from comparing the last time written to each stream: the one
    // further behind goes next, the video on a tie. After v0 both stand at 0, so v1 goes too; the
    // sound then catches up through 0 and 200000 to 400000, which passes 333333 and lets v2 in.
    for (const FakeSample& s : writer.samples) EXPECT_EQ(s.duration, s.stream == 0 ? FRAME : PACKET) << s.bytes;
}

TEST_F(Remux, MonoSidecarAt44100GivesAnAacStreamOfTheSameFormat)
{
    IMFMediaType* mono = sound_type(MFAudioFormat_PCM, 16, 44100, 1);
    // The script holds the reference to its type, so the old one is released before the pointer is
    // overwritten; the new one is then the script's to release.
    wav_reader.streams[0].type->Release();
    wav_reader.streams[0].type = mono;
    ASSERT_EQ(run(), 1) << log();
    ASSERT_EQ(writer.outputs.size(), 2u);
    EXPECT_EQ(MFGetAttributeUINT32(writer.outputs[1], MF_MT_AUDIO_SAMPLES_PER_SECOND, 0), 44100u);
    EXPECT_EQ(MFGetAttributeUINT32(writer.outputs[1], MF_MT_AUDIO_NUM_CHANNELS, 0), 1u);
    // The same as for stereo at 48 kHz: the AAC bit rate does not scale with the channels or the
    // sample rate.
    EXPECT_EQ(MFGetAttributeUINT32(writer.outputs[1], MF_MT_AUDIO_AVG_BYTES_PER_SECOND, 0), 24000u);
}

// What a source with every colour attribute must yield, in this order. The stride is absent
// because it must not be copied; the interlace mode is listed but with a value of its own.
const GUID* const FULL_ORDER[] = {
    &MF_MT_MAJOR_TYPE,          &MF_MT_SUBTYPE,         &MF_MT_INTERLACE_MODE,    &MF_MT_FRAME_SIZE,
    &MF_MT_FRAME_RATE,          &MF_MT_PIXEL_ASPECT_RATIO, &MF_MT_AVG_BITRATE,    &MF_MT_VIDEO_PRIMARIES,
    &MF_MT_TRANSFER_FUNCTION,   &MF_MT_YUV_MATRIX,      &MF_MT_VIDEO_NOMINAL_RANGE, &MF_MT_MPEG2_PROFILE,
    &MF_MT_MPEG2_LEVEL,         &MF_MT_MPEG_SEQUENCE_HEADER,
};

// Reads the keys by index without their values. An item that cannot be read is skipped, which
// shows up as a wrong count in the caller.
std::vector<GUID> keys_of(IMFMediaType* type)
{
    std::vector<GUID> keys;
    UINT32 count = 0;
    type->GetCount(&count);
    for (UINT32 i = 0; i < count; i++) {
        GUID key = GUID_NULL;
        if (SUCCEEDED(type->GetItemByIndex(i, &key, nullptr))) keys.push_back(key);
    }
    return keys;
}

std::string blob_of(IMFMediaType* type, REFGUID key)
{
    UINT8 bytes[256];
    UINT32 size = 0;
    if (FAILED(type->GetBlob(key, bytes, sizeof bytes, &size))) return "<none>";
    return std::string((const char*)bytes, size);
}

// The output type, attribute by attribute in the order they were set.
TEST_F(Remux, VideoTypeIsRebuiltFromTheSourcesCompressedType)
{
    // One byte short of an MFVideoArea. Such a blob has to be ignored, leaving the full 1920 x
    // 1088 frame.
    std::vector<UINT8> fifteen = aperture(1920, 1080);
    fifteen.pop_back();
    // The size field counts itself: 4 bytes and the 10 of the text make 14, or 0x0e. The literal
    // is split because the "a" after the escape would otherwise be read as another hex digit.
    const std::string avc1("\0\0\0\x0e" "avc1 entry", 14);  // the sample entry, as an MP4 stores it
    // The box expected around a bare sample entry: size, name, four zero bytes of version and
    // flags, and an entry count of 1. That is 16 bytes, and with the 14 of the entry 30, or 0x1e,
    // the size at the front.
    const std::string stsd = std::string("\0\0\0\x1e" "stsd\0\0\0\0\0\0\0\x01", 16) + avc1;
    std::vector<const GUID*> full(std::begin(FULL_ORDER), std::end(FULL_ORDER));
    // The list for sources without the colour group. The pixel aspect ratio is in it even where
    // the source has none, as the output then says 1:1.
    std::vector<const GUID*> plain = {&MF_MT_MAJOR_TYPE,        &MF_MT_SUBTYPE,         &MF_MT_INTERLACE_MODE,
                                      &MF_MT_FRAME_SIZE,        &MF_MT_FRAME_RATE,      &MF_MT_PIXEL_ASPECT_RATIO,
                                      &MF_MT_MPEG_SEQUENCE_HEADER};
    struct Case {
        const char* what;
        VideoSource source;
        std::vector<const GUID*> order;
        // The width and height are 0 where the output must carry no frame size: the failed read
        // leaves the zeros the test started from.
        UINT32 width, height, par_numerator, par_denominator;
        std::string private_data;
    } cases[] = {
        {"aperture of 1920 x 1080 in a 1920 x 1088 frame", H264, full, 1920, 1080, 1, 1, SEQUENCE_HEADER},
        {"no aperture", {1, 1, 1, {}, 4, 0, "hdr", std::nullopt}, plain, 1920, 1088, 4, 3, "hdr"},
        {"15-byte aperture", {1, 1, 1, fifteen, 0, 0, "hdr", std::nullopt}, plain, 1920, 1088, 1, 1, "hdr"},
        {"aperture without height", {1, 1, 1, aperture(1920, 0), 0, 0, "hdr", std::nullopt}, plain, 1920, 1088, 1, 1,
         "hdr"},
        {"sequence header wins over the sample description", {1, 1, 1, {}, 0, 0, "hdr", avc1}, plain, 1920, 1088,
         1, 1, "hdr"},
        {"sample description wrapped in stsd", {1, 1, 1, {}, 0, 0, std::nullopt, avc1}, plain, 1920, 1088, 1, 1, stsd},
        {"no subtype, size or rate", {0, 0, 0, {}, 0, 0, "hdr", std::nullopt},
         {&MF_MT_MAJOR_TYPE, &MF_MT_INTERLACE_MODE, &MF_MT_PIXEL_ASPECT_RATIO, &MF_MT_MPEG_SEQUENCE_HEADER}, 0, 0, 1, 1,
         "hdr"},
    };
    for (const Case& c : cases) {
        reset(c.source);
        ASSERT_EQ(run(), 1) << c.what << "\n" << log();
        ASSERT_FALSE(writer.outputs.empty()) << c.what;
        IMFMediaType* out = writer.outputs[0];
        // Fetched anew for each case, because reset has just put a new type into the script.
        IMFMediaType* source = mp4_reader.streams[0].type;

        std::vector<GUID> keys = keys_of(out);
        // Fatal, because the loop below uses the same index for both lists.
        ASSERT_EQ(keys.size(), c.order.size()) << c.what;
        for (size_t i = 0; i < keys.size(); i++) EXPECT_EQ(keys[i], *c.order[i]) << c.what << ", attribute " << i;

        EXPECT_EQ(MFGetAttributeUINT32(out, MF_MT_INTERLACE_MODE, 0), (UINT32)MFVideoInterlace_Progressive) << c.what;
        UINT32 width = 0, height = 0, num = 0, den = 0;
        MFGetAttributeSize(out, MF_MT_FRAME_SIZE, &width, &height);
        EXPECT_EQ(width, c.width) << c.what;
        EXPECT_EQ(height, c.height) << c.what;
        MFGetAttributeRatio(out, MF_MT_PIXEL_ASPECT_RATIO, &num, &den);
        EXPECT_EQ(num, c.par_numerator) << c.what;
        EXPECT_EQ(den, c.par_denominator) << c.what;
        EXPECT_EQ(blob_of(out, MF_MT_MPEG_SEQUENCE_HEADER), c.private_data) << c.what;
        // Everything else present is the source's value.
        for (const GUID* key : c.order) {
            // These four may differ from the source, by a fixed value, the aperture, a default or
            // a rebuilt header, and were checked one by one above.
            if (*key == MF_MT_INTERLACE_MODE || *key == MF_MT_FRAME_SIZE || *key == MF_MT_PIXEL_ASPECT_RATIO ||
                *key == MF_MT_MPEG_SEQUENCE_HEADER)
                continue;
            // A PROPVARIANT holds a value of whatever type the attribute has, so one comparison
            // serves numbers, ratios and GUIDs. GetItem may allocate memory for it, so it has to
            // be cleared in each round.
            PROPVARIANT value;
            PropVariantInit(&value);
            BOOL same = FALSE;
            EXPECT_TRUE(SUCCEEDED(source->GetItem(*key, &value)) && SUCCEEDED(out->CompareItem(*key, value, &same)) &&
                        same)
                << c.what;
            PropVariantClear(&value);
        }
    }
}

TEST_F(Remux, WithoutCodecPrivateDataTheRecordingStaysAsItWas)
{
    // Complete but for the two sources of codec private data, so nothing else can be the reason
    // for the refusal.
    reset({1, 1, 1, aperture(1920, 1080), 0, 1, std::nullopt, std::nullopt});
    EXPECT_EQ(run(), 0);
    // Compared as a whole, so a second message would fail the test as well.
    EXPECT_EQ(remux_lines(log()), "remux: the source carries no codec private data\n");
    EXPECT_EQ(test_read_file(mp4), ORIGINAL_VIDEO);
    EXPECT_EQ(test_read_file(wav), ORIGINAL_SOUND);
    EXPECT_EQ(GetFileAttributesW(tmp.c_str()), INVALID_FILE_ATTRIBUTES);
    EXPECT_TRUE(writer.samples.empty());
}

// The expected orders follow one rule: the stream whose last time is further behind goes next, the
// video first on a tie. In the gap case the tick moves the sound from 0 to 900000, so v2 and v3 go
// before s5. Had the tick been ignored, the sound would still stand at 0 and s5 would come before
// v2.
TEST_F(Remux, SamplesAreWrittenInTimeOrderUntilBothInputsEnd)
{
    struct Case {
        const char* what;
        std::vector<FakeRead> video, sound;
        std::string order;
    } cases[] = {
        {"sound shorter than the video: every frame is still written", frames(5), packets(1),
         "0:v0@0 0:v1@333333 1:s0@0 0:v2@666666 0:v3@999999 0:v4@1333332 "},
        {"sound longer than the video: it runs on after the last frame", frames(1), packets(4),
         "0:v0@0 1:s0@0 1:s1@200000 1:s2@400000 1:s3@600000 "},
        {"equal times: the frame goes first", frames(3, PACKET), packets(3),
         "0:v0@0 0:v1@200000 1:s0@0 1:s1@200000 0:v2@400000 1:s2@400000 "},
        {"a gap in the sound moves its time on",
         frames(4),
         {{0, PACKET, "s0", 0, S_OK}, {900000, 0, nullptr, MF_SOURCE_READERF_STREAMTICK, S_OK},
          {1000000, PACKET, "s5", 0, S_OK}},
         "0:v0@0 0:v1@333333 1:s0@0 0:v2@666666 0:v3@999999 1:s5@1000000 "},
        {"the last frame comes with the end flag", {{0, FRAME, "v0", 0, S_OK}, {FRAME, FRAME, "v1",
          MF_SOURCE_READERF_ENDOFSTREAM, S_OK}}, packets(1), "0:v0@0 0:v1@333333 1:s0@0 "},
    };
    for (const Case& c : cases) {
        reset(H264);
        // Set after reset, which fills in three frames and three packets of its own.
        mp4_reader.streams[0].reads = c.video;
        wav_reader.streams[0].reads = c.sound;
        ASSERT_EQ(run(), 1) << c.what << "\n" << log();
        EXPECT_EQ(written(writer), c.order) << c.what;
    }
}

// Each case breaks one thing and expects a return of 0, the exact log output and both files
// untouched. The cases run roughly in the order of the steps of a remux, from the arguments to
// finalising.
TEST_F(Remux, EveryFailureLeavesTheRecordingAndTheSidecarAsTheyWere)
{
    struct Case {
        const char* what;
        // A plain function pointer, so the lambdas cannot capture anything and get the fixture as
        // a parameter instead.
        void (*arrange)(Remux* t);
        std::string line;  // the one "remux:" line logged; "" for none
        // 1 where the remux gives up without removing the old temporary file, because it stops too
        // early or the file resists. 0 where no temporary file may be left.
        int leftover_stays;
    } cases[] = {
        {"no MP4 path", [](Remux* t) { t->mp4_arg.clear(); }, "", 1},
        {"no sidecar", [](Remux* t) { t->wav_arg = t->folder + L"\\none.wav"; }, "", 1},
        {"temporary name too long",
         [](Remux* t) {
             // Makes a path of 255 characters whatever the folder's length: the folder, a
             // backslash, 250 less the folder's length, and 4 for the extension. That fits into
             // MAX_PATH, 260 with the terminator, but the 10 characters of ".remux.tmp" bring it
             // to 265.
             t->mp4_arg = t->folder + L"\\" + std::wstring(250 - t->folder.size(), L'n') + L".mp4";
             // The long-named MP4 has to exist, or the case would fail for a missing file instead
             // of for its length.
             ASSERT_TRUE(test_write_file(t->mp4_arg, "x"));
         },
         "", 1},
        {"MP4 unreadable", [](Remux* t) { t->mp4_reader.create = E_FAIL; },
         "remux: cannot read %MP4% (0x80004005)", 0},
        {"MP4 without video",
         [](Remux* t) {
             // The file still has a stream, but one of sound, so it is the kind of stream that is
             // tested and not an empty list.
             t->mp4_reader.streams[0].type->Release();
             t->mp4_reader.streams[0].type = sound_type(MFAudioFormat_AAC, 16, 48000, 2);
         },
         "remux: the source has no video stream", 0},
        {"sidecar unreadable", [](Remux* t) { t->wav_reader.create = MF_E_UNSUPPORTED_BYTESTREAM_TYPE; },
         "remux: cannot read %WAV% (0xC00D36C4)", 0},
        {"sidecar without sound",
         [](Remux* t) {
             t->wav_reader.streams[0].type->Release();
             // Clearing the list drops the pointer, so the type's reference is released just
             // before.
             t->wav_reader.streams.clear();
         },
         "remux: the sidecar has no readable audio", 0},
        {"sidecar delivering float",
         [](Remux* t) {
             t->wav_reader.streams[0].type->Release();
             // The sidecar is asked for 16-bit PCM, yet its type says float. The remux has to look
             // at what it really gets.
             t->wav_reader.streams[0].type = sound_type(MFAudioFormat_Float, 32, 48000, 2);
         },
         "remux: the sidecar has no readable audio", 0},
        {"output cannot be created", [](Remux* t) { t->writer.create = E_INVALIDARG; },
         "remux: cannot create %TMP% (0x80070057)", 0},
        {"video stream refused", [](Remux* t) { t->writer.add_stream = MF_E_INVALIDMEDIATYPE; },
         "remux: the video stream could not be copied through", 0},
        {"video input refused", [](Remux* t) { t->writer.set_input = MF_E_INVALIDMEDIATYPE; },
         "remux: the video stream could not be copied through", 0},
        {"sidecar without a rate",
         [](Remux* t) { t->wav_reader.streams[0].type->DeleteItem(MF_MT_AUDIO_SAMPLES_PER_SECOND); },
         "remux: the sidecar's format could not be read", 0},
        {"sidecar without channels",
         [](Remux* t) { t->wav_reader.streams[0].type->SetUINT32(MF_MT_AUDIO_NUM_CHANNELS, 0); },
         "remux: the sidecar's format could not be read", 0},
        {"AAC stream refused",
         [](Remux* t) {
             t->writer.add_stream = MF_E_INVALIDMEDIATYPE;
             // Stream 0 is the video, so refusing from 1 on lets it through and hits just the
             // sound. Without this the case would end with the message about the video stream.
             t->writer.refuse_from_stream = 1;
         },
         "remux: the sound stream could not be added (0xC00D36B4)", 0},
        {"AAC input refused",
         [](Remux* t) {
             t->writer.set_input = MF_E_TOPO_CODEC_NOT_FOUND;
             // As above, the video's input type has to pass for the failure to reach the sound.
             t->writer.refuse_from_stream = 1;
         },
         "remux: the sound stream could not be added (0xC00D5212)", 0},
        {"MP4 whose video ends before its first frame", [](Remux* t) { t->mp4_reader.streams[0].reads.clear(); },
         "remux: the source gave no video samples", 0},
        {"writing cannot begin", [](Remux* t) { t->writer.begin = E_FAIL; }, "remux: the writer refused to start", 0},
        {"a frame cannot be read", [](Remux* t) { t->mp4_reader.streams[0].reads[1].hr = E_UNEXPECTED; },
         "remux: reading %MP4% failed (0x8000FFFF)", 0},
        {"the sidecar's reader reports an error",
         [](Remux* t) { t->wav_reader.streams[0].reads[2].flags = MF_SOURCE_READERF_ERROR; },
         "remux: reading %WAV% failed (0x80004005)", 0},
        {"a sample is refused", [](Remux* t) { t->writer.write = E_OUTOFMEMORY; },
         "remux: a sample of %MP4% could not be written (0x8007000E)", 0},
        {"finalising fails", [](Remux* t) { t->writer.finalize = E_FAIL; }, "remux: finalize failed 0x80004005", 0},
        {"leftover that cannot be removed",
         [](Remux* t) { SetFileAttributesW(t->tmp.c_str(), FILE_ATTRIBUTE_READONLY); },
         "remux: a leftover %TMP% could not be removed (5)", 1},
    };
    for (const Case& c : cases) {
        reset(H264);
        // An earlier attempt's remains, never to be taken for a result.
        ASSERT_TRUE(test_write_file(tmp, STALE));
        // Runs after the fresh setup and the stale file, since some cases change what these have
        // just created.
        c.arrange(this);
        std::string line = with_paths(c.line);

        // Not fatal, so one failing case does not hide the ones after it.
        EXPECT_EQ(run(), 0) << c.what;
        EXPECT_EQ(remux_lines(log()), line.empty() ? "" : line + "\n") << c.what;
        EXPECT_EQ(test_read_file(mp4), ORIGINAL_VIDEO) << c.what;
        EXPECT_EQ(test_read_file(wav), ORIGINAL_SOUND) << c.what;
        if (c.leftover_stays) EXPECT_EQ(test_read_file(tmp), STALE) << c.what;
        else EXPECT_EQ(GetFileAttributesW(tmp.c_str()), INVALID_FILE_ATTRIBUTES) << c.what;
        // The read-only mark of the last case would keep the folder from being deleted. Where the
        // file is already gone the call just fails, which does no harm.
        SetFileAttributesW(mp4.c_str(), FILE_ATTRIBUTE_NORMAL);
        SetFileAttributesW(tmp.c_str(), FILE_ATTRIBUTE_NORMAL);
    }
}

// Another program holding the MP4 (a player) blocks the replacement, as the remux's own readers
// would if they were still open at the rename.
TEST_F(Remux, RecordingHeldOpenByAnotherProgramIsNotReplaced)
{
    // Sharing for reading lets the remux open the MP4 and get as far as the rename. Sharing for
    // deletion is not granted, so Windows refuses to put another file in its place.
    HANDLE player = CreateFileW(mp4.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(player, INVALID_HANDLE_VALUE);
    EXPECT_EQ(run(), 0);
    // Closed before the checks, so that the folder can be removed afterwards even when one of them
    // fails.
    CloseHandle(player);
    // Matched up to the opening bracket, which leaves the error number open.
    EXPECT_NE(log().find("remux: could not replace " + narrow(mp4) + " ("), std::string::npos) << log();
    EXPECT_EQ(test_read_file(mp4), ORIGINAL_VIDEO);
    EXPECT_EQ(test_read_file(wav), ORIGINAL_SOUND);
    // The output was complete by then, but it must not stay behind when it cannot take the
    // recording's place.
    EXPECT_EQ(GetFileAttributesW(tmp.c_str()), INVALID_FILE_ATTRIBUTES);
}

}  // namespace
