// Sound capture. AudioCapture: the capture code against fake devices (rates, formats and
// failures Wine's devices never show), with the real threads, events and COM memory.
// AudioStream: the AAC stream declared on the fake sink writer with the real media types.
// AudioEndpoint: Wine's real devices behind PulseAudio's null sink, which scripts/sound-test.sh
// starts, plays a 1 kHz tone into and stops again (it sets VISTREL_TEST_SOUND=1).
#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <gtest/gtest.h>
#include <math.h>

#include <algorithm>
#include <string>
#include <vector>

#include "base/log.h"
#include "record/audio_capture.h"
#include "record/record_platform.h"
#include "tests/support/com_refs.h"
#include "tests/support/fake_audio_client.h"
#include "tests/support/fake_sink_writer.h"
#include "tests/support/win_files.h"
#include "tests/support/media_suite.h"

namespace {

const int MICROPHONE = 2;

// What the callback was given, per capture (the context tells two captures apart).
struct Received {
    CRITICAL_SECTION lock;
    std::vector<int16_t> samples;
    std::vector<uint32_t> counts;
    std::vector<int64_t> times;  // capture time of each packet's first frame, 100 ns of the counter
    uint32_t channels = 0;
    HANDLE entered = nullptr, leave = nullptr;  // when set, the first call signals and waits
    Received() { InitializeCriticalSection(&lock); }
    ~Received()
    {
        DeleteCriticalSection(&lock);
        if (entered) CloseHandle(entered);
        if (leave) CloseHandle(leave);
    }
    size_t calls()
    {
        EnterCriticalSection(&lock);
        size_t n = counts.size();
        LeaveCriticalSection(&lock);
        return n;
    }
};

void on_packet(void* context, const int16_t* frames, uint32_t count, int64_t capture_100ns)
{
    Received* r = (Received*)context;
    EnterCriticalSection(&r->lock);
    int first = r->counts.empty();
    r->counts.push_back(count);
    r->times.push_back(capture_100ns);
    r->samples.insert(r->samples.end(), frames, frames + (size_t)count * r->channels);
    LeaveCriticalSection(&r->lock);
    if (first && r->leave) {
        SetEvent(r->entered);
        WaitForSingleObject(r->leave, INFINITE);
    }
}

// Waits for something the capture thread does; the bound only keeps a broken build from hanging.
template <typename F> bool wait_for(F done, DWORD ms = 10000)
{
    for (DWORD waited = 0; waited < ms; waited += 5) {
        if (done()) return true;
        Sleep(5);
    }
    return done();
}

std::string floats(std::initializer_list<float> values)
{
    std::string bytes;
    for (float v : values) bytes.append((const char*)&v, 4);
    return bytes;
}

std::string ints(int width, std::initializer_list<int32_t> values)
{
    std::string bytes;
    for (int32_t v : values)
        for (int b = 0; b < width; b++) bytes.push_back((char)((uint32_t)v >> (8 * b)));
    return bytes;
}

size_t count_of(const std::string& text, const std::string& part)
{
    size_t n = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) n++;
    return n;
}

class AudioCapture : public ::testing::Test {
protected:
    void SetUp() override
    {
        log_set_enabled(1);
        log_mark = test_log_mark();
        record_platform_replace(nullptr);
        platform = *record_platform();
        fake_audio_seam(&platform, &script);
        record_platform_replace(&platform);
        script.format = fake_audio_format(WAVE_FORMAT_EXTENSIBLE, WAVE_FORMAT_IEEE_FLOAT, 2, 48000, 32, 32);
    }
    void TearDown() override
    {
        audio_capture_stop();
        // A late thread of a test lets go of its fakes when it ends.
        EXPECT_TRUE(wait_for([&] { return script.live == 0; })) << script.live << " fake objects not released";
        record_platform_replace(nullptr);
        log_set_enabled(0);
    }
    std::string log() { return test_log_since(log_mark); }
    int start(int source, int raw, Received* received)
    {
        int ok = audio_capture_start(source, raw, &format, on_packet, received);
        received->channels = format.channels;
        return ok;
    }

    FakeAudioScript script;
    RecordPlatform platform;
    AudioFormat format = {0, 0};
    size_t log_mark = 0;
};

TEST_F(AudioCapture, PacketsReachTheCallbackAsInterleaved16Bit)
{
    struct Case {
        const char* what;
        int source;
        WAVEFORMATEXTENSIBLE mix;
        std::vector<FakeAudioPacket> packets;
        uint32_t channels;
        std::vector<int16_t> want;
        const char* line;
        DWORD flags;  // what Initialize must be given
    };
    const Case cases[] = {
        {"5.1 float endpoint gives its first two channels", MICROPHONE,
         fake_audio_format(WAVE_FORMAT_EXTENSIBLE, WAVE_FORMAT_IEEE_FLOAT, 6, 48000, 32, 32),
         {{floats({0.5f, -0.5f, 1, 1, 1, 1}), 1, 0}},
         2,
         {16384, -16384},
         "audio: microphone at 48000 Hz, 2 channel(s)",
         0},
        {"mono microphone gives one channel", MICROPHONE,
         fake_audio_format(WAVE_FORMAT_EXTENSIBLE, WAVE_FORMAT_IEEE_FLOAT, 1, 44100, 32, 32),
         {{floats({0.25f, -1.0f}), 2, 0}},
         1,
         {8192, -32767},
         "audio: microphone at 44100 Hz, 1 channel(s)",
         0},
        {"24-bit microphone is converted, not silenced", MICROPHONE,
         fake_audio_format(WAVE_FORMAT_EXTENSIBLE, WAVE_FORMAT_PCM, 2, 48000, 24, 24),
         {{ints(3, {0x123456, -0x123456}), 1, 0}},
         2,
         {0x1234, -0x1234},
         "audio: microphone at 48000 Hz, 2 channel(s)",
         0},
        {"16-bit plain format is copied; growing packets keep every sample", AUDIO_SOURCE_LOOPBACK,
         fake_audio_format(WAVE_FORMAT_PCM, 0, 2, 48000, 16, 0),
         {{ints(2, {1, 2}), 1, 0}, {ints(2, {3, 4, 5, 6, 7, 8}), 3, 0}, {ints(2, {9, 10}), 1, 0}},
         2,
         {1, 2, 3, 4, 5, 6, 7, 8, 9, 10},
         "audio: system loopback at 48000 Hz, 2 channel(s)",
         AUDCLNT_STREAMFLAGS_LOOPBACK},
        {"a silent-flagged packet delivers zeros of its length", MICROPHONE,
         fake_audio_format(WAVE_FORMAT_EXTENSIBLE, WAVE_FORMAT_IEEE_FLOAT, 2, 48000, 32, 32),
         {{floats({1, 1, 1, 1}), 2, AUDCLNT_BUFFERFLAGS_SILENT}, {floats({0.5f, 0.5f}), 1, 0}},
         2,
         {0, 0, 0, 0, 16384, 16384},
         "audio: microphone at 48000 Hz, 2 channel(s)",
         0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        script = FakeAudioScript{};
        script.format = c.mix;
        script.packets = c.packets;
        log_mark = test_log_mark();
        Received received;
        ASSERT_EQ(start(c.source, 0, &received), 1) << log();
        EXPECT_EQ(format.sample_rate, c.mix.Format.nSamplesPerSec);
        EXPECT_EQ(format.channels, c.channels);
        EXPECT_TRUE(wait_for([&] { return script.released == (LONG)c.packets.size(); }));
        audio_capture_stop();
        EXPECT_EQ(received.samples, c.want);
        EXPECT_EQ(received.counts.size(), c.packets.size());
        EXPECT_NE(log().find(c.line), std::string::npos) << log();

        EXPECT_EQ(script.flow, c.source == AUDIO_SOURCE_LOOPBACK ? eRender : eCapture);
        EXPECT_EQ(script.role, eConsole);
        EXPECT_EQ(script.share_mode, AUDCLNT_SHAREMODE_SHARED);
        EXPECT_EQ(script.stream_flags, c.flags);
        EXPECT_EQ(script.buffer_duration, 2000000);
        EXPECT_EQ(script.periodicity, 0);
        EXPECT_EQ(memcmp(&script.initialized_format, &c.mix, sizeof(WAVEFORMATEX) + c.mix.Format.cbSize), 0)
            << "Initialize must get the mix format itself";
        EXPECT_EQ(script.started, 1);
        EXPECT_EQ(script.stopped, 1);
        EXPECT_EQ(script.live, 0);
    }
}

// Each packet reaches the callback with the time its first frame was captured: the device's own
// time stamp when it gives one, else the time of the packet's arrival less its length; a time
// stamp the device marks as wrong is not used.
TEST_F(AudioCapture, PacketsCarryTheirCaptureTime)
{
    auto now_100ns = [] {
        LARGE_INTEGER now, frequency;
        QueryPerformanceCounter(&now);
        QueryPerformanceFrequency(&frequency);
        return record_counter_to_100ns(now.QuadPart, frequency.QuadPart);
    };
    // A device that stamps its packets: 10 ms each from the moment it starts.
    script.format = fake_audio_format(WAVE_FORMAT_PCM, 0, 2, 48000, 16, 0);
    FakeAudioTimeline timeline;
    timeline.sample_at = [](void*, LONGLONG) -> int16_t { return 7; };
    timeline.nothing_plays = nullptr;
    timeline.context = nullptr;
    script.timeline = &timeline;
    Received stamped;
    ASSERT_EQ(start(MICROPHONE, 0, &stamped), 1);
    ASSERT_TRUE(wait_for([&] { return stamped.calls() >= 5; }));
    audio_capture_stop();
    LARGE_INTEGER frequency;
    QueryPerformanceFrequency(&frequency);
    int64_t started = record_counter_to_100ns(script.started_at, frequency.QuadPart);
    for (size_t i = 0; i < 5; i++) EXPECT_NEAR((double)stamped.times[i], (double)(started + (int64_t)i * 100000), 1.0) << i;

    // A device without time stamps, and one whose stamp is flagged as wrong.
    for (DWORD flags : {0ul, (unsigned long)AUDCLNT_BUFFERFLAGS_TIMESTAMP_ERROR}) {
        script = FakeAudioScript{};
        script.format = fake_audio_format(WAVE_FORMAT_PCM, 0, 2, 48000, 16, 0);
        script.packets = {{std::string(1920, '\x01'), 480, flags, flags ? 12345u : 0u}};
        Received unstamped;
        int64_t before = now_100ns();
        ASSERT_EQ(start(MICROPHONE, 0, &unstamped), 1);
        ASSERT_TRUE(wait_for([&] { return unstamped.calls() == 1; }));
        int64_t after = now_100ns();
        audio_capture_stop();
        EXPECT_GE(unstamped.times[0], before - 100000) << flags;
        EXPECT_LE(unstamped.times[0], after - 100000) << flags << ": the packet's length is taken off its arrival";
    }
}

TEST_F(AudioCapture, RefusedStartsReleaseEverything)
{
    const HRESULT GONE = HRESULT_FROM_WIN32(ERROR_NOT_FOUND);
    struct Case {
        const char* what;
        HRESULT FakeAudioScript::*step;
        HRESULT hr;
        DWORD rate;
        const char* line;
    };
    const Case cases[] = {
        {"no enumerator", &FakeAudioScript::enumerator, REGDB_E_CLASSNOTREG, 48000, "audio: the device enumerator failed 0x80040154"},
        {"no endpoint", &FakeAudioScript::endpoint, GONE, 48000, "audio: GetDefaultAudioEndpoint failed 0x80070490"},
        {"no client", &FakeAudioScript::activate, E_NOINTERFACE, 48000, "audio: Activate(IAudioClient) failed 0x80004002"},
        {"no mix format", &FakeAudioScript::mix, E_OUTOFMEMORY, 48000, "audio: GetMixFormat failed 0x8007000E"},
        {"96 kHz endpoint", nullptr, S_OK, 96000, "audio: endpoint runs at 96000 Hz, which AAC cannot take"},
        {"22 kHz endpoint", nullptr, S_OK, 22050, "audio: endpoint runs at 22050 Hz, which AAC cannot take"},
        {"Initialize refused", &FakeAudioScript::initialize, AUDCLNT_E_UNSUPPORTED_FORMAT, 48000,
         "audio: Initialize failed 0x88890008"},
        {"no capture service", &FakeAudioScript::service, AUDCLNT_E_WRONG_ENDPOINT_TYPE, 48000,
         "audio: GetService(IAudioCaptureClient) failed 0x88890003"},
        {"Start refused", &FakeAudioScript::start, AUDCLNT_E_DEVICE_INVALIDATED, 48000, "audio: Start failed 0x88890004"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        script = FakeAudioScript{};
        script.format = fake_audio_format(WAVE_FORMAT_EXTENSIBLE, WAVE_FORMAT_IEEE_FLOAT, 2, c.rate, 32, 32);
        if (c.step) script.*c.step = c.hr;
        log_mark = test_log_mark();
        Received received;
        EXPECT_EQ(start(MICROPHONE, 0, &received), 0);
        EXPECT_EQ(count_of(log(), c.line), 1u) << log();
        EXPECT_EQ(script.live, 0) << "a device object was kept";
        if (c.rate != 48000) EXPECT_EQ(script.initialized, 0) << "an unusable rate must not be initialised";
        audio_capture_stop();  // nothing runs: must do nothing
    }
}

TEST_F(AudioCapture, MissingArgumentsReturnAtOnce)
{
    AudioFormat f;
    EXPECT_EQ(audio_capture_start(AUDIO_SOURCE_NONE, 0, &f, on_packet, nullptr), 0);
    EXPECT_EQ(audio_capture_start(MICROPHONE, 0, nullptr, on_packet, nullptr), 0);
    EXPECT_EQ(audio_capture_start(MICROPHONE, 0, &f, nullptr, nullptr), 0);
    EXPECT_EQ(script.flow, eAll) << "no endpoint may be opened";
}

TEST_F(AudioCapture, RawModeIsAskedBeforeInitialize)
{
    struct Case {
        const char* what;
        int raw, has_client2;
        HRESULT answer;
        const char* line;  // null: no raw-mode line at all
    };
    const Case cases[] = {
        {"setting off", 0, 1, S_OK, "audio: raw mode disabled by settings"},
        {"raw accepted", 1, 1, S_OK, "audio: raw mode on, endpoint effects bypassed"},
        {"raw refused", 1, 1, E_INVALIDARG,
         "audio: raw mode refused (0x80070057); the endpoint's effects stay in the captured signal"},
        {"no IAudioClient2", 1, 0, S_OK, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        script = FakeAudioScript{};
        script.format = fake_audio_format(WAVE_FORMAT_EXTENSIBLE, WAVE_FORMAT_IEEE_FLOAT, 2, 48000, 32, 32);
        script.has_client2 = c.has_client2;
        script.raw = c.answer;
        log_mark = test_log_mark();
        Received received;
        EXPECT_EQ(start(MICROPHONE, c.raw, &received), 1) << "capture goes on whatever raw mode says";
        audio_capture_stop();
        std::string seen = log();
        if (c.line)
            EXPECT_EQ(count_of(seen, c.line), 1u) << seen;
        else
            EXPECT_EQ(seen.find("raw mode"), std::string::npos) << seen;
        int asked = c.raw && c.has_client2;
        EXPECT_EQ(script.properties_set, asked);
        EXPECT_EQ(script.properties_at_initialize, asked);
        if (asked) {
            EXPECT_EQ(script.properties.cbSize, 16u);
            EXPECT_EQ(script.properties.bIsOffload, FALSE);
            EXPECT_EQ(script.properties.eCategory, AudioCategory_Other);
            EXPECT_EQ(script.properties.Options, AUDCLNT_STREAMOPTIONS_RAW);
        }
    }
}

// An unknown sample format still gives sound of the right length (silence), said once.
TEST_F(AudioCapture, UnknownFormatGivesSilenceAndOneLine)
{
    script.format = fake_audio_format(WAVE_FORMAT_PCM, 0, 2, 48000, 8, 0);
    script.packets = {{std::string(4, '\x7F'), 2, 0}, {std::string(2, '\x7F'), 1, 0}};
    Received received;
    ASSERT_EQ(start(MICROPHONE, 0, &received), 1);
    EXPECT_TRUE(wait_for([&] { return script.released == 2; }));
    audio_capture_stop();
    EXPECT_EQ(received.samples, std::vector<int16_t>(6, 0));
    EXPECT_EQ(count_of(log(), "audio: the endpoint's sample format (tag 0x0001, 8 bits) cannot be read"), 1u) << log();
}

TEST_F(AudioCapture, DeviceThatDisappearsEndsCaptureWithOneLine)
{
    script.packets = {{floats({0.5f, 0.5f}), 1, 0}};
    script.after_packets = AUDCLNT_E_DEVICE_INVALIDATED;
    Received received;
    ASSERT_EQ(start(MICROPHONE, 0, &received), 1);
    // The thread ends by itself at the first sign of a lost device; one that kept polling the
    // dead device would never end, and would ask again.
    ASSERT_TRUE(wait_for([] { return !audio_capture_running(); })) << "capture goes on after the device went away";
    EXPECT_EQ(script.polls_after_end, 1) << "capture must end at the first sign of a lost device";
    audio_capture_stop();
    EXPECT_EQ(received.samples, (std::vector<int16_t>{16384, 16384}));
    EXPECT_EQ(count_of(log(), "audio: the capture device went away (0x88890004)"), 1u) << log();
}

// A capture thread stuck in the callback beyond the 2 s wait: stopping and starting anew must
// not release the clients under it, and it must not call the old callback again once it goes on.
TEST_F(AudioCapture, ThreadThatOutlivesTheStopKeepsItsDevice)
{
    script.packets = {{floats({0.5f, 0.5f}), 1, 0}, {floats({1, 1}), 1, 0}};
    Received stuck;
    stuck.entered = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    stuck.leave = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    ASSERT_EQ(start(MICROPHONE, 0, &stuck), 1);
    ASSERT_EQ(WaitForSingleObject(stuck.entered, 10000), WAIT_OBJECT_0);

    Received next;  // a new start stops the stuck capture first
    ASSERT_EQ(start(MICROPHONE, 0, &next), 1);
    EXPECT_EQ(count_of(log(), "audio: the capture thread did not end within 2 s"), 1u) << log();
    EXPECT_EQ(script.stopped, 0) << "the stuck thread's audio client was stopped under it";
    EXPECT_TRUE(wait_for([&] { return next.calls() == 2; })) << "the new capture must run meanwhile";
    audio_capture_stop();
    EXPECT_EQ(script.stopped, 1);
    EXPECT_GT(script.live, 0) << "the stuck thread's device objects were released under it";

    SetEvent(stuck.leave);
    EXPECT_TRUE(wait_for([&] { return script.live == 0; })) << "the late thread must release its session";
    EXPECT_EQ(script.stopped, 2);
    EXPECT_EQ(stuck.calls(), 1u) << "the late thread called back after it was stopped";
}

class AudioStream : public MediaFoundationSuite {
protected:
    void SetUp() override
    {
        record_platform_replace(nullptr);
        platform = *record_platform();
        fake_writer_seam(&platform, &script);
        record_platform_replace(&platform);
        wchar_t folder[MAX_PATH];
        GetTempPathW(MAX_PATH, folder);
        path = std::wstring(folder) + L"audio_stream_test.mp4";
        ASSERT_TRUE(SUCCEEDED(platform.create_sink_writer(path.c_str(), nullptr, nullptr, &writer)));
    }
    void TearDown() override
    {
        if (writer) writer->Release();
        DeleteFileW(path.c_str());
        fake_writer_release(&script);
        record_platform_replace(nullptr);
    }
    static UINT32 uint_of(IMFMediaType* type, REFGUID key)
    {
        UINT32 v = 0xDEADBEEF;
        type->GetUINT32(key, &v);
        return v;
    }
    static GUID guid_of(IMFMediaType* type, REFGUID key)
    {
        GUID v = GUID_NULL;
        type->GetGUID(key, &v);
        return v;
    }

    FakeWriterScript script;
    RecordPlatform platform;
    IMFSinkWriter* writer = nullptr;
    std::wstring path;
};

TEST_F(AudioStream, AacOutputWithPcmInput)
{
    const UINT32 formats[][2] = {{48000, 2}, {44100, 1}};
    DWORD expected_stream = 0;  // both streams go to the one writer, which numbers them in turn
    for (const UINT32* f : formats) {
        SCOPED_TRACE(testing::Message() << f[0] << " Hz, " << f[1] << " channel(s)");
        fake_writer_release(&script);
        g_fake_writer_script = &script;
        DWORD stream = 99;
        ASSERT_EQ(audio_stream_configure(writer, f[0], f[1], &stream), 1);
        ASSERT_EQ(script.outputs.size(), 1u);
        ASSERT_EQ(script.inputs.size(), 1u);
        EXPECT_EQ(stream, expected_stream++);
        IMFMediaType* out = script.outputs[0];
        EXPECT_EQ(guid_of(out, MF_MT_MAJOR_TYPE), MFMediaType_Audio);
        EXPECT_EQ(guid_of(out, MF_MT_SUBTYPE), MFAudioFormat_AAC);
        EXPECT_EQ(uint_of(out, MF_MT_AUDIO_BITS_PER_SAMPLE), 16u);
        EXPECT_EQ(uint_of(out, MF_MT_AUDIO_SAMPLES_PER_SECOND), f[0]);
        EXPECT_EQ(uint_of(out, MF_MT_AUDIO_NUM_CHANNELS), f[1]);
        EXPECT_EQ(uint_of(out, MF_MT_AUDIO_AVG_BYTES_PER_SECOND), 24000u);
        IMFMediaType* in = script.inputs[0];
        EXPECT_EQ(guid_of(in, MF_MT_MAJOR_TYPE), MFMediaType_Audio);
        EXPECT_EQ(guid_of(in, MF_MT_SUBTYPE), MFAudioFormat_PCM);
        EXPECT_EQ(uint_of(in, MF_MT_AUDIO_BITS_PER_SAMPLE), 16u);
        EXPECT_EQ(uint_of(in, MF_MT_AUDIO_SAMPLES_PER_SECOND), f[0]);
        EXPECT_EQ(uint_of(in, MF_MT_AUDIO_NUM_CHANNELS), f[1]);
        EXPECT_EQ(uint_of(in, MF_MT_AUDIO_BLOCK_ALIGNMENT), f[1] * 2);
        EXPECT_EQ(uint_of(in, MF_MT_AUDIO_AVG_BYTES_PER_SECOND), f[0] * f[1] * 2);
        // Only the writer holds them now.
        EXPECT_EQ(test_refs_of(out), 1u);
        EXPECT_EQ(test_refs_of(in), 1u);
    }
}

TEST_F(AudioStream, RefusedTypesFail)
{
    HRESULT FakeWriterScript::*steps[] = {&FakeWriterScript::add_stream, &FakeWriterScript::set_input};
    for (HRESULT FakeWriterScript::*step : steps) {
        fake_writer_release(&script);
        g_fake_writer_script = &script;
        script.add_stream = script.set_input = S_OK;
        script.*step = MF_E_INVALIDMEDIATYPE;
        DWORD stream = 0;
        EXPECT_EQ(audio_stream_configure(writer, 48000, 2, &stream), 0);
    }
}

// Wine's real devices. Without the sound server these tests cannot run; the CTest entry that
// starts the server sets VISTREL_TEST_SOUND, so there a missing device is a failure.
class AudioEndpoint : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!GetEnvironmentVariableW(L"VISTREL_TEST_SOUND", nullptr, 0))
            GTEST_SKIP() << "needs the PulseAudio null sink of scripts/sound-test.sh";
        log_set_enabled(1);
        log_mark = test_log_mark();
        record_platform_replace(nullptr);
        CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    }
    void TearDown() override
    {
        audio_capture_stop();
        log_set_enabled(0);
    }
    std::string log() { return test_log_since(log_mark); }
    size_t log_mark = 0;
};

double seconds_since(LARGE_INTEGER from)
{
    LARGE_INTEGER now, frequency;
    QueryPerformanceCounter(&now);
    QueryPerformanceFrequency(&frequency);
    return (double)(now.QuadPart - from.QuadPart) / (double)frequency.QuadPart;
}

// The tone's frequency from the rising zero crossings of channel 0 over [first, first + n)
// frames, each placed between its two samples: the rate over the median distance between two
// crossings, so that one glitch of the busy test machine's sound server does not decide it.
double tone_frequency(const std::vector<int16_t>& s, uint32_t channels, size_t first, size_t n, uint32_t rate)
{
    std::vector<double> periods;
    double last_at = -1;
    for (size_t i = first + 1; i < first + n; i++) {
        double a = s[(i - 1) * channels], b = s[i * channels];
        if (a < 0 && b >= 0) {
            double at = (double)(i - 1) + (-a) / (b - a);
            if (last_at >= 0) periods.push_back(at - last_at);
            last_at = at;
        }
    }
    if (periods.size() < 10) return 0;
    std::sort(periods.begin(), periods.end());
    return rate / periods[periods.size() / 2];
}

double rms(const std::vector<int16_t>& s, uint32_t channels, size_t first, size_t n)
{
    double sum = 0;
    for (size_t i = first; i < first + n; i++) sum += (double)s[i * channels] * s[i * channels];
    return sqrt(sum / (double)n);
}

TEST_F(AudioEndpoint, MicrophoneCapturesThePlayedTone)
{
    Received received;
    AudioFormat format = {0, 0};
    ASSERT_EQ(audio_capture_start(MICROPHONE, 1, &format, on_packet, &received), 1) << log();
    LARGE_INTEGER began;
    QueryPerformanceCounter(&began);
    received.channels = format.channels;
    Sleep(2000);
    double elapsed = seconds_since(began);
    audio_capture_stop();

    EXPECT_TRUE(format.sample_rate == 48000 || format.sample_rate == 44100) << format.sample_rate;
    ASSERT_GE(format.channels, 1u);
    size_t frames = received.samples.size() / format.channels;
    double captured = (double)frames / format.sample_rate;
    EXPECT_NEAR(captured, elapsed, 0.100) << frames << " frames; " << log();
    ASSERT_GT(frames, (size_t)format.sample_rate) << "less than a second of sound";
    // The middle second: clear of the start, whatever the tone's own start was.
    size_t first = frames / 2 - format.sample_rate / 2;
    EXPECT_NEAR(tone_frequency(received.samples, format.channels, first, format.sample_rate, format.sample_rate),
                1000.0, 3.0);
    // The tone is played at half of full scale: an RMS near 11585; silence is 0.
    EXPECT_GT(rms(received.samples, format.channels, first, format.sample_rate), 5000.0);
    EXPECT_NE(log().find("audio: microphone at "), std::string::npos) << log();
}

// Wine's loopback client refuses its capture service, so system sound fails with the reason
// logged, and leaves nothing behind that keeps a later capture from starting.
TEST_F(AudioEndpoint, LoopbackFailsWithTheReasonLogged)
{
    Received received;
    AudioFormat format = {0, 0};
    EXPECT_EQ(audio_capture_start(AUDIO_SOURCE_LOOPBACK, 0, &format, on_packet, &received), 0);
    EXPECT_EQ(count_of(log(), "audio: GetService(IAudioCaptureClient) failed 0x88890003"), 1u) << log();
    EXPECT_EQ(audio_capture_start(MICROPHONE, 0, &format, on_packet, &received), 1) << log();
}

}  // namespace
