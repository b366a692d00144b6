// The encoder probe and its cache against a fake sink writer (Wine has no MP4 writer and no
// encoders), with the real Media Foundation attributes, media types, buffers and samples, the
// real profile functions and the real temporary folder.
#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <gtest/gtest.h>

#include <string>

#include "base/log.h"
#include "record/encoder_probe.h"
#include "settings/settings.h"
#include "tests/support/fake_sink_writer.h"
#include "tests/support/win_files.h"
#include "tests/support/media_suite.h"

namespace {

// Runs the encoder probe against a scripted sink writer and checks four outputs: the media types
// and samples it hands over, the log, the global encoder table and the cache section of the
// settings file. The fixture puts the fake writer into a copy of the recording platform, and each
// test scripts transforms or failures before calling the probe, the table load or the resolver.
// The script, the table and the section are shared state, so they are cleared around each test.
// The later tests clear the table to play a new start, then count created writers to tell a cache
// read from a new probe.
const wchar_t SECTION[] = L"EncoderCache";

std::wstring temp_folder()
{
    wchar_t buf[MAX_PATH];
    DWORD n = GetTempPathW(MAX_PATH, buf);
    // GetTempPathW ends its result with a backslash. The tests append "\\name" themselves and
    // compare whole paths, so a doubled separator would fail the comparison. Testing n first keeps
    // n - 1 from wrapping when the call fails.
    if (n && buf[n - 1] == L'\\') buf[n - 1] = 0;
    return buf;
}

std::wstring cache_value(const wchar_t* key)
{
    // The default text tells an absent key from one stored with an empty value, which would
    // otherwise both read as an empty string.
    wchar_t buf[512];
    GetPrivateProfileStringW(SECTION, key, L"<missing>", buf, 512, settings_path());
    return buf;
}

void cache_write(const wchar_t* key, const wchar_t* value)
{
    // A null value deletes the key instead of storing an empty one; DamagedCache uses this for its
    // missing entries.
    WritePrivateProfileStringW(SECTION, key, value, settings_path());
}

UINT32 type_uint(IMFMediaType* type, REFGUID key)
{
    // The marker survives when the attribute is not set on the type, so a test can assert absence
    // by expecting 0xDEADBEEF.
    UINT32 value = 0xDEADBEEF;
    type->GetUINT32(key, &value);
    return value;
}

GUID type_guid(IMFMediaType* type, REFGUID key)
{
    GUID value = GUID_NULL;
    type->GetGUID(key, &value);
    return value;
}

UINT64 type_pair(IMFMediaType* type, REFGUID key)
{
    UINT64 value = 0;
    type->GetUINT64(key, &value);
    return value;
}

// Media Foundation packs a size or a ratio into one 64-bit attribute, first number in the high
// half: 1280 × 720 is 0x00000500000002D0. The cast must come before the shift, because a 32-bit
// value cannot be shifted by 32.
UINT64 pair(UINT32 high, UINT32 low) { return ((UINT64)high << 32) | low; }

class EncoderProbe : public MediaFoundationSuite {
protected:
    void SetUp() override
    {
        log_set_enabled(1);
        // Taken once per test, so log() returns only what this test wrote and lines from earlier
        // tests cannot satisfy a search.
        log_mark = test_log_mark();
        g_encoder_table = EncoderTable{};
        // A null key removes the whole section, so each test starts without a cache.
        WritePrivateProfileStringW(SECTION, nullptr, nullptr, settings_path());
        // Any replacement is dropped before the copy is taken, so the copy starts from the default
        // platform. The fake then overrides its part of that copy, which is a fixture member and
        // so lives as long as the test uses it.
        record_platform_replace(nullptr);
        platform = *record_platform();
        fake_writer_seam(&platform, &script);
        record_platform_replace(&platform);
    }
    void TearDown() override
    {
        record_platform_replace(nullptr);
        fake_writer_release(&script);
        EXPECT_EQ(script.live, 0) << "a writer, transform or attribute store was not released";
        // Covers each path the fake recorded, so a test that creates a writer directly must delete
        // its own file.
        for (const std::wstring& path : script.paths)
            EXPECT_EQ(GetFileAttributesW(path.c_str()), INVALID_FILE_ATTRIBUTES) << "probe file left: " << path.c_str();
        WritePrivateProfileStringW(SECTION, nullptr, nullptr, settings_path());
        g_encoder_table = EncoderTable{};
        log_set_enabled(0);
    }
    std::string log() { return test_log_since(log_mark); }

    FakeWriterScript script;
    RecordPlatform platform;
    size_t log_mark = 0;
};

TEST_F(EncoderProbe, CleanProbeWritesOneFrameThroughTheRecordingsWriterSetUp)
{
    // The encoder sits between a converter and an unnamed entry. Taking the first transform would
    // report the converter, and taking the last entry would give no name at all.
    script.transforms = {{L"Colour converter", 0}, {L"Example HEVC Encoder MFT", 1}, {nullptr, 0}};
    ASSERT_EQ(encoder_probe_one(CODEC_HEVC10, temp_folder().c_str()), 1);
    EXPECT_TRUE(script.live == 0);

    ASSERT_EQ(script.paths.size(), 1u);
    EXPECT_EQ(script.paths[0], temp_folder() + L"\\hgrab-probe-hevc10.mp4");
    EXPECT_EQ(script.container, MFTranscodeContainerType_MPEG4);
    EXPECT_EQ(script.hardware_transforms, 1u);
    EXPECT_EQ(script.throttling_disabled, 1u);

    // The last named transform of the chain is the encoder.
    EXPECT_EQ(std::wstring(g_encoder_table.name[CODEC_HEVC10]), L"Example HEVC Encoder MFT");
    EXPECT_EQ(g_encoder_table.hardware[CODEC_HEVC10], 1);
    EXPECT_NE(log().find("encoder: HEVC, 10-bit HDR usable via Example HEVC Encoder MFT [hardware]"), std::string::npos)
        << log();

    ASSERT_EQ(script.samples.size(), 1u);
    const FakeSample& frame = script.samples[0];
    EXPECT_EQ(frame.time, 0);
    // Sample times count in units of 100 ns, so one frame at 30 per second is 10,000,000 / 30 =
    // 333,333, rounded down.
    EXPECT_EQ(frame.duration, 333333);
    // 921,600 luma samples plus half as many chroma samples, two bytes each, make 2,764,800 bytes.
    // The size is asserted first because the search below would also pass on an empty buffer.
    ASSERT_EQ(frame.bytes.size(), 1280u * 720 * 3 / 2 * 2);  // one P010 frame
    // Finding no other byte proves that the whole buffer was filled, not just its beginning.
    EXPECT_EQ(frame.bytes.find_first_not_of('\x80'), std::string::npos);
    EXPECT_EQ(script.finalized, 1);
}

// Both media types, for the probe's size and for a recording's, exactly as the encoder gets them.
TEST_F(EncoderProbe, StreamTypesPerCodec)
{
    struct Case {
        int codec;
        // The first two rates follow from the pixel rate: 1920 × 1080 × 30 × 0.12 = 7,464,960 for
        // H.264 and 1280 × 720 × 30 × 0.078 = 2,156,544 for 8-bit HEVC.
        UINT32 width, height, fps, bit_rate;
        GUID output, input;
    } cases[] = {
        {CODEC_H264, 1920, 1080, 30, 7464960, MFVideoFormat_H264, MFVideoFormat_RGB32},
        {CODEC_HEVC8, 1280, 720, 30, 2156544, MFVideoFormat_HEVC, MFVideoFormat_RGB32},
        {CODEC_HEVC10, 3840, 2160, 60, 40000000, MFVideoFormat_HEVC, MFVideoFormat_P010},
    };
    for (const Case& c : cases) {
        IMFSinkWriter* writer = nullptr;
        IMFAttributes* attributes = nullptr;
        std::wstring path = temp_folder() + L"\\stream-types.mp4";
        ASSERT_TRUE(SUCCEEDED(record_writer_attributes(&attributes)));
        ASSERT_TRUE(SUCCEEDED(record_platform()->create_sink_writer(path.c_str(), nullptr, attributes, &writer)));
        // Starts at a value no first stream has, so the check for 0 shows that the call wrote it.
        DWORD stream = 99;
        // The script gathers types over the whole test, so this case's pair sits at the count
        // taken before the call.
        size_t first = script.outputs.size();
        EXPECT_EQ(video_stream_configure(writer, c.codec, c.width, c.height, c.fps, &stream), 1) << c.codec;
        EXPECT_EQ(stream, 0u) << "the writer's first stream";
        writer->Release();
        attributes->Release();
        // No probe owns this file, so nothing else removes it before the tear-down looks for
        // leftovers.
        DeleteFileW(path.c_str());

        ASSERT_EQ(script.outputs.size(), first + 1);
        ASSERT_EQ(script.inputs.size(), first + 1);
        IMFMediaType* out = script.outputs[first];
        IMFMediaType* in = script.inputs[first];
        for (IMFMediaType* t : {out, in}) {
            EXPECT_EQ(type_guid(t, MF_MT_MAJOR_TYPE), MFMediaType_Video);
            EXPECT_EQ(type_uint(t, MF_MT_INTERLACE_MODE), (UINT32)MFVideoInterlace_Progressive);
            EXPECT_EQ(type_pair(t, MF_MT_FRAME_SIZE), pair(c.width, c.height));
            EXPECT_EQ(type_pair(t, MF_MT_FRAME_RATE), pair(c.fps, 1));
            EXPECT_EQ(type_pair(t, MF_MT_PIXEL_ASPECT_RATIO), pair(1, 1));
        }
        EXPECT_EQ(type_guid(out, MF_MT_SUBTYPE), c.output);
        EXPECT_EQ(type_guid(in, MF_MT_SUBTYPE), c.input);
        EXPECT_EQ(type_uint(out, MF_MT_AVG_BITRATE), c.bit_rate);
        if (c.codec == CODEC_HEVC10) {
            EXPECT_EQ(type_uint(out, MF_MT_MPEG2_PROFILE), 2u);
            EXPECT_EQ(type_uint(out, MF_MT_YUV_MATRIX), 4u);
            for (IMFMediaType* t : {out, in}) {
                EXPECT_EQ(type_uint(t, MF_MT_VIDEO_PRIMARIES), 9u);
                EXPECT_EQ(type_uint(t, MF_MT_TRANSFER_FUNCTION), 15u);
                EXPECT_EQ(type_uint(t, MF_MT_VIDEO_NOMINAL_RANGE), 2u);
            }
        } else {
            // A positive stride means rows run from the top down, at four bytes a pixel: 7680 for
            // a width of 1920.
            EXPECT_EQ(type_uint(in, MF_MT_DEFAULT_STRIDE), c.width * 4);
            // 8-bit files carry no colour description of their own.
            EXPECT_EQ(type_uint(out, MF_MT_VIDEO_PRIMARIES), 0xDEADBEEF);
            EXPECT_EQ(type_uint(out, MF_MT_MPEG2_PROFILE), 0xDEADBEEF);
        }
    }
    DWORD stream = 7;
    // A null writer is refused, yet the stream number is still reset, so a caller never keeps the
    // old 7.
    EXPECT_EQ(video_stream_configure(nullptr, CODEC_H264, 64, 64, 30, &stream), 0);
    EXPECT_EQ(stream, 0u);
}

// A failure at any stage makes the codec unusable with its stage and result logged, and leaves
// no file and nothing unreleased behind (the fixture's tear-down checks both).
TEST_F(EncoderProbe, FailureAtEachStage)
{
    struct Case {
        // A pointer to member lets one loop inject a failure into a different step of the script
        // each time.
        HRESULT FakeWriterScript::*step;
        HRESULT result;
        // Create, begin and finalise log the injected result itself. Configure and write log the
        // general 0x80004005 whatever the cause, so a rejected output type and a missing codec
        // give the same line.
        const char* line;
    } cases[] = {
        {&FakeWriterScript::create, E_INVALIDARG, "encoder: H.264, 8-bit unusable, failed at create (0x80070057)"},
        {&FakeWriterScript::add_stream, MF_E_INVALIDMEDIATYPE,
         "encoder: H.264, 8-bit unusable, failed at configure (0x80004005)"},
        {&FakeWriterScript::set_input, MF_E_TOPO_CODEC_NOT_FOUND,
         "encoder: H.264, 8-bit unusable, failed at configure (0x80004005)"},
        {&FakeWriterScript::begin, E_OUTOFMEMORY, "encoder: H.264, 8-bit unusable, failed at begin (0x8007000E)"},
        {&FakeWriterScript::write, E_UNEXPECTED, "encoder: H.264, 8-bit unusable, failed at write (0x80004005)"},
        {&FakeWriterScript::finalize, MF_E_SINK_NO_SAMPLES_PROCESSED,
         "encoder: H.264, 8-bit unusable, failed at finalise (0xC00D4A44)"},
    };
    script.transforms = {{L"Example H.264 Encoder", 0}};
    for (const Case& c : cases) {
        // A fresh mark per case is needed because the two configure cases expect identical text;
        // the first one's line would otherwise satisfy the second.
        size_t mark = test_log_mark();
        script.*c.step = c.result;
        EXPECT_EQ(encoder_probe_one(CODEC_H264, temp_folder().c_str()), 0) << c.line;
        // Restored before the next case, so exactly one step fails at a time.
        script.*c.step = S_OK;
        std::string said = test_log_since(mark);
        EXPECT_NE(said.find(c.line), std::string::npos) << said;
        EXPECT_EQ(script.live, 0) << c.line;
        std::wstring path = temp_folder() + L"\\hgrab-probe-h264.mp4";
        EXPECT_EQ(GetFileAttributesW(path.c_str()), INVALID_FILE_ATTRIBUTES) << c.line;
    }
}

// A stale probe file (from a crash) is replaced, and a folder path too long to hold the file name
// is no probe at all.
TEST_F(EncoderProbe, LeftoverFileAndOverlongFolder)
{
    std::wstring leftover = temp_folder() + L"\\hgrab-probe-hevc8.mp4";
    ASSERT_TRUE(test_write_file(leftover, "left by a crash"));
    EXPECT_EQ(encoder_probe_one(CODEC_HEVC8, temp_folder().c_str()), 1);
    EXPECT_EQ(GetFileAttributesW(leftover.c_str()), INVALID_FILE_ATTRIBUTES);

    // The folder has 243 characters and "\\hgrab-probe-hevc8.mp4" adds 22, which makes 265 and
    // exceeds MAX_PATH (260).
    std::wstring deep = L"C:\\" + std::wstring(240, L'd');
    EXPECT_EQ(encoder_probe_one(CODEC_HEVC8, deep.c_str()), 0);
    EXPECT_EQ(encoder_probe_one(CODEC_NONE, temp_folder().c_str()), 0);
    // Only the first call got as far as a writer; the overlong folder and CODEC_NONE are turned
    // away before one is created.
    EXPECT_EQ(script.created, 1);
}

TEST_F(EncoderProbe, CacheRoundTripAndAnotherAdapterProbesAgain)
{
    script.transforms = {{L"Example Encoder", 1}};
    script.set_input = MF_E_INVALIDMEDIATYPE;  // nothing takes frames: all unusable
    encoder_table_load();
    // One writer per codec: a failure in one does not stop the others from being tried.
    EXPECT_EQ(script.created, 3);
    EXPECT_EQ(g_encoder_table.valid, 1);
    EXPECT_NE(log().find("encoder: probe took "), std::string::npos) << log();
    // The key depends on the machine, so the test reads it back instead of expecting a fixed text.
    std::wstring key = cache_value(L"Key");
    EXPECT_NE(key, L"<missing>");
    EXPECT_NE(log().find(" ms on "), std::string::npos);
    // The hardware flags are 0 although the scripted transform is a hardware one, because an
    // unusable codec does not keep that flag.
    for (const wchar_t* name : {L"h264", L"hevc8", L"hevc10", L"h264.hw", L"hevc8.hw", L"hevc10.hw"})
        EXPECT_EQ(cache_value(name), L"0") << name;

    // A machine where two encoders work, one of them in hardware.
    g_encoder_table = EncoderTable{};
    script.set_input = S_OK;
    cache_write(L"Key", L"another adapter 0000000100000002");
    script.finalize = S_OK;
    size_t before = script.created;
    encoder_table_load();
    EXPECT_EQ(script.created, (LONG)before + 3) << "another adapter's results were trusted";
    EXPECT_EQ(cache_value(L"Key"), key);
    EXPECT_EQ(cache_value(L"h264"), L"1");
    EXPECT_EQ(cache_value(L"h264.mft"), L"Example Encoder");
    EXPECT_EQ(cache_value(L"h264.hw"), L"1");

    // The next start reads the cache and probes nothing; the key compares without case.
    g_encoder_table = EncoderTable{};
    // Edited by hand to differ from what a probe would find. HEVC 8-bit reading as unusable below
    // therefore proves that the values came from the cache.
    cache_write(L"hevc8", L"0");
    cache_write(L"hevc8.mft", L"");
    cache_write(L"hevc8.hw", L"0");
    std::wstring upper = key;
    for (wchar_t& ch : upper) ch = (wchar_t)towupper(ch);
    cache_write(L"Key", upper.c_str());
    size_t mark = test_log_mark();
    before = script.created;
    encoder_table_load();
    EXPECT_EQ(script.created, (LONG)before);
    EXPECT_NE(test_log_since(mark).find("encoder: using cached probe for "), std::string::npos) << test_log_since(mark);
    EXPECT_EQ(g_encoder_table.valid, 1);
    EXPECT_EQ(g_encoder_table.usable[CODEC_H264], 1);
    EXPECT_EQ(g_encoder_table.hardware[CODEC_H264], 1);
    EXPECT_EQ(std::wstring(g_encoder_table.name[CODEC_H264]), L"Example Encoder");
    EXPECT_EQ(g_encoder_table.usable[CODEC_HEVC8], 0);
    EXPECT_EQ(g_encoder_table.usable[CODEC_HEVC10], 1);
    // An explicit choice that is not usable falls back to the ranking instead of being returned or
    // refused.
    EXPECT_EQ(encoder_resolve(CODEC_HEVC8, 0), CODEC_H264);
    EXPECT_NE(log().find("encoder: HEVC, 8-bit was chosen but did not probe clean, ranking instead"), std::string::npos);
    EXPECT_EQ(encoder_resolve(CODEC_AUTO, 1), CODEC_HEVC10);
}

// A section someone else edited or a crash cut short: read with the defaults and cut names, or
// probed again, never trusted blindly and never a crash.
TEST_F(EncoderProbe, DamagedCache)
{
    encoder_table_load();  // learn this machine's key
    std::wstring key = cache_value(L"Key");
    LONG probes = script.created;
    struct Case {
        const wchar_t* name;
        const wchar_t* value;
        // Only an exact 0 or 1 counts as a flag, so "10" is damage even though it starts with a
        // valid digit. One damaged flag discards the whole section and all three codecs are probed
        // again, while a missing flag or name is tolerated.
        bool probes_again;
    } cases[] = {
        {L"h264", L"banana", true},
        {L"hevc10.hw", L"-1", true},
        {L"hevc8", L"10", true},
        {L"hevc8", nullptr, false},  // missing: not usable
        {L"h264.mft", nullptr, false},
        {L"hevc10.mft", L"", false},
    };
    for (const Case& c : cases) {
        g_encoder_table = EncoderTable{};
        cache_write(c.name, c.value);
        encoder_table_load();
        LONG expected = probes + (c.probes_again ? 3 : 0);
        EXPECT_EQ(script.created, expected) << c.name;
        // The count carries over, so each case is measured against the one before it.
        probes = script.created;
        EXPECT_EQ(g_encoder_table.valid, 1);
    }
    // A name longer than the table holds is cut, not overflowed.
    g_encoder_table = EncoderTable{};
    std::wstring long_name(300, L'n');
    cache_write(L"hevc8.mft", long_name.c_str());
    encoder_table_load();
    EXPECT_EQ(script.created, probes);
    // One place of the capacity goes to the terminator, so ENCODER_NAME_CAP - 1 characters remain.
    EXPECT_EQ(std::wstring(g_encoder_table.name[CODEC_HEVC8]), long_name.substr(0, ENCODER_NAME_CAP - 1));
    EXPECT_EQ(cache_value(L"Key"), key);
}

LRESULT CALLBACK probe_listener(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam)
{
    // Nothing is handled here because the test takes the message from the queue itself with
    // PeekMessageW; the window class just needs a procedure.
    return DefWindowProcW(hwnd, message, wparam, lparam);
}

// The background probe and a recording that asks for a codec meanwhile: one probe, and the
// recording gets its answer from it. The user-interface thread does not wait past its bound.
TEST_F(EncoderProbe, ResolveDuringTheBackgroundProbeWaitsForIt)
{
    const UINT DONE = WM_APP + 77;
    WNDCLASSW wc = {};
    wc.lpfnWndProc = probe_listener;
    wc.hInstance = GetModuleHandleW(nullptr);
    wc.lpszClassName = L"Vistrel.Test.ProbeListener";
    RegisterClassW(&wc);
    // A message-only window is never shown but can receive posted messages. It belongs to this
    // thread, so the loop below can read its queue.
    HWND listener = CreateWindowW(wc.lpszClassName, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, wc.hInstance, nullptr);
    ASSERT_TRUE(listener != nullptr);
    // Registered before the probe starts, so its end cannot go unheard.
    encoder_probe_notify(listener, DONE);

    // Slows writer creation so that the probe is still running when the next calls are made.
    script.create_delay_ms = 300;
    script.transforms = {{L"Example Encoder", 0}};
    encoder_probe_in_background();
    encoder_probe_in_background();  // a second start while one runs is nothing
    // A bound of 0 returns at once with the current state, whereas the resolver on the next line
    // blocks until the running probe has filled the table.
    EXPECT_EQ(encoder_table_ready(0), 0) << "an unfinished probe reads as no codec known yet";
    EXPECT_EQ(encoder_resolve(CODEC_AUTO, 1), CODEC_HEVC10);
    EXPECT_EQ(script.created, 3) << "the table was probed twice";

    // The listener hears of the end once the thread has finished.
    MSG msg;
    bool heard = false;
    // Polls for up to about 4 seconds (400 × 10 ms), since the resolver can return before the
    // notification is posted. The filter leaves other messages in the queue.
    for (int i = 0; i < 400 && !heard; i++) {
        if (PeekMessageW(&msg, listener, DONE, DONE, PM_REMOVE)) heard = true;
        else Sleep(10);
    }
    EXPECT_TRUE(heard);
    EXPECT_EQ(encoder_table_ready(0), 1);
    encoder_probe_in_background();  // valid: no thread
    EXPECT_EQ(script.created, 3);
    // The listener is withdrawn before its window goes, so no later probe posts to a dead handle.
    encoder_probe_notify(nullptr, 0);
    DestroyWindow(listener);
}

}  // namespace
