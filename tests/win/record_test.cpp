// The recording thread end to end on the fakes: a fake desktop duplication that shows pictures
// when the test says so, and a fake sink writer that keeps every sample it is given; the
// Direct3D 11 device, the staging read-back, the media buffers and samples, the files, the
// clock and the result message are the real ones.
#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/handoff.h"
#include "base/heap.h"
#include "base/log.h"
#include "lang/lang.h"
#include "lang/strings.h"
#include "record/encoder_probe.h"
#include "record/record.h"
#include "record/record_clock.h"
#include "record/record_state.h"
#include "settings/settings.h"
#include "tests/support/fake_audio_client.h"
#include "tests/support/fake_duplication.h"
#include "tests/support/fake_sink_writer.h"
#include "tests/support/screen_input.h"
#include "tests/support/win_files.h"

namespace {

const UINT FINISHED = WM_APP + 50;
const UINT STOP = WM_APP + 51;
const RECT AREA = {0, 0, 64, 48};
const uint8_t RED[4] = {0, 0, 255, 255};  // B, G, R, A
const uint8_t BLUE[4] = {255, 0, 0, 255};

std::vector<RecordResult> g_results;

LRESULT CALLBACK catcher_proc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam)
{
    if (message == FINISHED) {
        RecordResult* r = (RecordResult*)lparam;
        if (handoff_take(r)) {
            g_results.push_back(*r);
            heap_free(r);
        }
        return 0;
    }
    if (message == STOP) {  // what the host does when the record bar's Stop is clicked
        record_stop();
        return 0;
    }
    return DefWindowProcW(hwnd, message, wparam, lparam);
}


template <typename F> bool pump_until(F done, DWORD ms = 20000)
{
    ULONGLONG end = GetTickCount64() + ms;
    MSG msg;
    while (!done()) {
        if (GetTickCount64() >= end) return false;
        while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&msg);
        Sleep(5);
    }
    return true;
}

std::string colour_of(const FakeSample& s) { return s.bytes.size() >= 4 ? s.bytes.substr(0, 4) : std::string(); }
std::string colour(const uint8_t* c) { return std::string((const char*)c, 4); }

class Recording : public ::testing::Test {
protected:
    void SetUp() override
    {
        log_set_enabled(1);
        log_mark = test_log_mark();
        g_results.clear();
        saved_settings = g_settings;
        wchar_t temp[MAX_PATH];
        GetTempPathW(MAX_PATH, temp);
        folder = std::wstring(temp) + L"vistrel-record-test";
        test_remove_tree(folder);
        CreateDirectoryW(folder.c_str(), nullptr);
        wcscpy(g_settings.VideoFolder, folder.c_str());
        g_settings.RecordEncoder[0] = 0;

        g_encoder_table = EncoderTable{};
        g_encoder_table.valid = 1;
        g_encoder_table.usable[CODEC_H264] = 1;
        wcscpy(g_encoder_table.name[CODEC_H264], L"Example H.264 Encoder");

        duplication.own_width = AREA.right;
        duplication.own_height = AREA.bottom;
        record_platform_replace(nullptr);
        platform = *record_platform();
        fake_writer_seam(&platform, &writer);
        fake_duplication_seam(&platform, &duplication);
        sound.format = fake_audio_format(WAVE_FORMAT_PCM, 0, 2, 48000, 16, 16);
        fake_audio_seam(&platform, &sound);
        record_platform_replace(&platform);

        WNDCLASSW wc = {};
        wc.lpfnWndProc = catcher_proc;
        wc.hInstance = GetModuleHandleW(nullptr);
        wc.lpszClassName = L"Vistrel.Test.RecordResults";
        RegisterClassW(&wc);
        catcher = CreateWindowW(wc.lpszClassName, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, wc.hInstance, nullptr);
        ASSERT_NE(catcher, nullptr);
    }

    void TearDown() override
    {
        record_stop();
        test_pump(50);
        DestroyWindow(catcher);
        record_platform_replace(nullptr);
        fake_writer_release(&writer);
        EXPECT_EQ(writer.live, 0) << "a sink writer was not released";
        EXPECT_EQ(g_live_fakes, 0) << "a duplication was not released";
        EXPECT_EQ(sound.live, 0) << "a sound device object was not released";
        test_remove_tree(folder);
        g_settings = saved_settings;
        g_encoder_table = EncoderTable{};
        log_set_enabled(0);
    }

    int start(RECT area = AREA, int fps = 20, int audio = 0)
    {
        RecordRequest request = {area, audio, fps};
        return record_start(catcher, FINISHED, &request);
    }

    // Shows a new picture on the fake display from its next frame on.
    void show(const uint8_t* fill)
    {
        ScriptGuard guard(&duplication);
        memcpy(duplication.own_fill, fill, 4);
        duplication.steps.push_back({S_OK, ++present, nullptr});
    }

    void lose_display(std::deque<HRESULT> reopen_answers)
    {
        ScriptGuard guard(&duplication);
        duplication.steps.push_back({DXGI_ERROR_ACCESS_LOST, 0, nullptr});
        duplication.duplicate_answers = reopen_answers;
    }

    // Reads the fake display's script while the recording thread may be using it.
    template <typename F> bool script_read(F read)
    {
        ScriptGuard guard(&duplication);
        return read();
    }

    bool recording_runs() { return pump_until([] { return record_is_active() || !g_results.empty(); }); }

    const RecordResult& one_result()
    {
        EXPECT_TRUE(pump_until([] { return !g_results.empty(); })) << "no result came";
        test_pump(100);
        EXPECT_EQ(g_results.size(), 1u) << "one result per recording";
        if (g_results.empty()) g_results.push_back(RecordResult{});
        return g_results[0];
    }

    std::vector<std::wstring> files()
    {
        std::vector<std::wstring> names;
        WIN32_FIND_DATAW found;
        HANDLE find = FindFirstFileW((folder + L"\\*").c_str(), &found);
        if (find == INVALID_HANDLE_VALUE) return names;
        do {
            if (!(found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) names.push_back(found.cFileName);
        } while (FindNextFileW(find, &found));
        FindClose(find);
        return names;
    }

    // The video samples are one per pass from the first picture on: consecutive ticks of the
    // frame grid, each a whole packed frame.
    void expect_on_the_grid(int fps)
    {
        ASSERT_FALSE(writer.samples.empty());
        int64_t duration = record_frame_duration(fps);
        uint64_t first = 0;
        while (record_sample_time(first, fps) < writer.samples[0].time) first++;
        ASSERT_EQ(record_sample_time(first, fps), writer.samples[0].time) << "the first frame is off the grid";
        for (size_t i = 0; i < writer.samples.size(); i++) {
            const FakeSample& s = writer.samples[i];
            EXPECT_EQ(s.stream, 0u);
            EXPECT_EQ(s.time, record_sample_time(first + i, fps)) << "frame " << i;
            EXPECT_EQ(s.duration, duration);
            EXPECT_EQ(s.bytes.size(), (size_t)AREA.right * AREA.bottom * 4) << "frame " << i;
        }
    }

    std::string log() { return test_log_since(log_mark); }

    Settings saved_settings;
    std::wstring folder;
    FakeWriterScript writer;
    DuplicationScript duplication;
    FakeAudioScript sound;
    RecordPlatform platform;
    HWND catcher = nullptr;
    LONGLONG present = 0;
    size_t log_mark = 0;
};

TEST_F(Recording, StaticScreenRepeatsThePictureOnTheGrid)
{
    show(RED);
    ASSERT_EQ(start(AREA, 20), 1);
    ASSERT_TRUE(recording_runs());
    EXPECT_EQ(start(), 0) << "one recording at a time";
    test_pump(300);
    uint32_t early = record_elapsed_ms();
    test_pump(700);
    EXPECT_GT(record_elapsed_ms(), early);
    EXPECT_EQ(record_is_active(), 1);
    record_stop();
    EXPECT_EQ(record_is_active(), 0);
    EXPECT_EQ(record_elapsed_ms(), 0u);

    const RecordResult& r = one_result();
    EXPECT_EQ(r.ok, 1);
    EXPECT_EQ(r.error[0], 0);
    EXPECT_EQ(r.wav_path[0], 0);
    EXPECT_EQ(writer.finalized, 1);
    std::vector<std::wstring> names = files();
    ASSERT_EQ(names.size(), 1u);
    EXPECT_EQ(names[0].rfind(L"Recording ", 0), 0u);
    EXPECT_EQ(std::wstring(r.mp4_path), folder + L"\\" + names[0]);
    EXPECT_EQ(names[0].substr(names[0].size() - 4), L".mp4");

    // A second of a screen that never changes is still a second of video.
    EXPECT_GE(writer.samples.size(), 10u);
    expect_on_the_grid(20);
    for (const FakeSample& s : writer.samples) EXPECT_EQ(colour_of(s), colour(RED));

    ASSERT_EQ(writer.outputs.size(), 1u);
    UINT64 size = 0;
    writer.outputs[0]->GetUINT64(MF_MT_FRAME_SIZE, &size);
    EXPECT_EQ(size, ((UINT64)64 << 32) | 48);
    EXPECT_NE(log().find("record: display is SDR, using H.264, 8-bit (Example H.264 Encoder)"), std::string::npos);
}

TEST_F(Recording, ChangingScreenShowsEachNewPictureFromTheNextPass)
{
    ASSERT_EQ(start(AREA, 30), 1);
    ASSERT_TRUE(recording_runs());
    test_pump(200);  // nothing on the screen yet: no frames, but the clock runs
    show(RED);
    test_pump(400);
    show(BLUE);
    test_pump(400);
    record_stop();
    EXPECT_EQ(one_result().ok, 1);

    expect_on_the_grid(30);
    EXPECT_GT(writer.samples[0].time, 0) << "the first frame is stamped with its own pass";
    size_t first_blue = writer.samples.size();
    for (size_t i = 0; i < writer.samples.size(); i++) {
        std::string c = colour_of(writer.samples[i]);
        if (c == colour(BLUE) && first_blue == writer.samples.size()) first_blue = i;
        if (i < first_blue) EXPECT_EQ(c, colour(RED)) << "frame " << i;
        else EXPECT_EQ(c, colour(BLUE)) << "frame " << i << " went back to an old picture";
    }
    EXPECT_GT(first_blue, 3u);
    EXPECT_LT(first_blue + 3, writer.samples.size());
}

TEST_F(Recording, LostDisplayRepeatsTheLastPictureAndRecovers)
{
    show(RED);
    ASSERT_EQ(start(AREA, 20), 1);
    ASSERT_TRUE(recording_runs());
    test_pump(300);
    lose_display({E_ACCESSDENIED, E_ACCESSDENIED});  // the secure desktop is up for a while
    ASSERT_TRUE(pump_until([&] { return script_read([&] { return duplication.duplicates_asked >= 4; }); }))
        << "the display was not duplicated again";
    test_pump(200);
    show(BLUE);
    ASSERT_TRUE(pump_until([&] { return script_read([&] { return duplication.steps.empty(); }); }));
    test_pump(200);
    record_stop();
    EXPECT_EQ(one_result().ok, 1);

    expect_on_the_grid(20);
    EXPECT_GE(duplication.duplicates_asked, 4) << "opened, refused twice, then made again";
    EXPECT_EQ(colour_of(writer.samples.front()), colour(RED));
    EXPECT_EQ(colour_of(writer.samples.back()), colour(BLUE));
}

TEST_F(Recording, StopDuringSetUpFinishesWithAtMostOneFrame)
{
    show(RED);
    writer.create_delay_ms = 400;  // still creating the file when the stop comes
    ASSERT_EQ(start(), 1);
    Sleep(50);
    EXPECT_EQ(record_is_active(), 0);
    EXPECT_EQ(start(), 0) << "a recording still setting up is not replaced by another";
    record_stop();
    const RecordResult& r = one_result();
    EXPECT_EQ(r.ok, 1);
    EXPECT_LE(writer.samples.size(), 1u);
    EXPECT_EQ(writer.finalized, 1);
}

// Every way set-up or finishing can fail: one result with the error the user reads, and no
// file left in the folder.
TEST_F(Recording, EachFailureGivesOneResultAndNoFile)
{
    struct Case {
        const char* what;
        int error;
        RECT area;
        HRESULT FakeWriterScript::*step;
        HRESULT answer;
        bool no_codec, no_duplication;
    } cases[] = {
        {"no encoder works", ERR_NO_ENCODER, AREA, nullptr, S_OK, true, false},
        {"the area is off every display", ERR_NO_DISPLAY, {20000, 20000, 20100, 20100}, nullptr, S_OK, false, false},
        {"the display cannot be duplicated", ERR_NO_DISPLAY, AREA, nullptr, S_OK, false, true},
        {"15 pixels wide", ERR_AREA_SMALL, {0, 0, 15, 48}, nullptr, S_OK, false, false},
        {"the sink writer is refused", ERR_FILE_CREATE, AREA, &FakeWriterScript::create, E_ACCESSDENIED, false, false},
        {"the stream types are refused", ERR_ENC_FORMAT, AREA, &FakeWriterScript::add_stream, MF_E_INVALIDMEDIATYPE,
         false, false},
        {"writing cannot begin", ERR_ENC_START, AREA, &FakeWriterScript::begin, E_OUTOFMEMORY, false, false},
        {"the file cannot be finalised", ERR_FINALISE, AREA, &FakeWriterScript::finalize, E_FAIL, false, false},
    };
    for (const Case& c : cases) {
        g_results.clear();
        g_encoder_table.usable[CODEC_H264] = !c.no_codec;
        if (c.step) writer.*c.step = c.answer;
        {
            ScriptGuard guard(&duplication);
            duplication.duplicate_answers.clear();
            if (c.no_duplication) duplication.duplicate_answers = {DXGI_ERROR_UNSUPPORTED};
        }
        show(RED);
        ASSERT_EQ(start(c.area), 1) << c.what;
        if (c.error == ERR_FINALISE) {
            ASSERT_TRUE(recording_runs()) << c.what;
            test_pump(150);
            record_stop();
        }
        const RecordResult& r = one_result();
        wchar_t expected[128];
        lang_copy_format(expected, 128, c.error);
        EXPECT_EQ(r.ok, 0) << c.what;
        EXPECT_EQ(std::wstring(r.error), expected) << c.what;
        EXPECT_TRUE(files().empty()) << c.what << ": a failed recording left a file";
        EXPECT_NE(log().find(std::string("record: ")), std::string::npos);
        if (c.step) writer.*c.step = S_OK;
        record_stop();  // releases the ended thread's handle before the next start
    }
}

TEST_F(Recording, NinetyNineTakenNamesLeaveNoName)
{
    // Every name of this second and the next few, as if ninety-nine recordings had just been
    // made each second.
    SYSTEMTIME now;
    GetLocalTime(&now);
    FILETIME base;
    SystemTimeToFileTime(&now, &base);
    for (int s = 0; s < 4; s++) {
        ULARGE_INTEGER t;
        t.LowPart = base.dwLowDateTime;
        t.HighPart = base.dwHighDateTime;
        t.QuadPart += (ULONGLONG)s * 10000000;
        FILETIME ft = {t.LowPart, t.HighPart};
        SYSTEMTIME st;
        FileTimeToSystemTime(&ft, &st);
        for (int n = 1; n <= 99; n++) {
            wchar_t name[MAX_PATH];
            if (n == 1)
                swprintf(name, MAX_PATH, L"%ls\\Recording %04u-%02u-%02u %02u%02u%02u.mp4", folder.c_str(), st.wYear,
                         st.wMonth, st.wDay, st.wHour, st.wMinute, st.wSecond);
            else
                swprintf(name, MAX_PATH, L"%ls\\Recording %04u-%02u-%02u %02u%02u%02u (%d).mp4", folder.c_str(),
                         st.wYear, st.wMonth, st.wDay, st.wHour, st.wMinute, st.wSecond, n);
            ASSERT_TRUE(test_write_file(name, "someone else's"));
        }
    }
    show(RED);
    ASSERT_EQ(start(), 1);
    const RecordResult& r = one_result();
    wchar_t expected[128];
    lang_copy_format(expected, 128, ERR_FILE_CREATE);
    EXPECT_EQ(std::wstring(r.error), expected);
    EXPECT_EQ(writer.created, 0) << "no writer may be made on a name someone else holds";
    std::vector<std::wstring> names = files();
    EXPECT_EQ(names.size(), 4u * 99);
    for (const std::wstring& n : names) EXPECT_EQ(test_read_file(folder + L"\\" + n), "someone else's");
}

// The user clicks Stop on the record bar: the host stops the recording, which finishes its file
// and reports once.
TEST_F(Recording, StopOnTheRecordBarEndsTheRecording)
{
    show(RED);
    ASSERT_EQ(start(AREA, 20), 1);
    ASSERT_TRUE(recording_runs());
    ASSERT_EQ(record_bar_show(catcher, &AREA, STOP), 1);
    HWND bar = FindWindowW(L"Vistrel.RecordBar", nullptr);
    ASSERT_NE(bar, nullptr);
    RECT at;
    GetWindowRect(bar, &at);
    test_pump(300);
    test_click({at.left + 125, at.top + 20});  // the middle of Stop at 96 DPI
    const RecordResult& r = one_result();
    EXPECT_EQ(r.ok, 1);
    EXPECT_GE(writer.samples.size(), 2u);
    EXPECT_EQ(record_is_active(), 0);
    record_bar_hide();
    EXPECT_EQ(FindWindowW(L"Vistrel.RecordBar", nullptr), nullptr);
    EXPECT_EQ(FindWindowW(L"Vistrel.RecordFrame", nullptr), nullptr);
}

// HEVC 10-bit needs float frames; on an 8-bit desktop the choice falls back as it does when the
// float duplication is refused.
TEST_F(Recording, TenBitChoiceOnAnEightBitDesktopFallsBack)
{
    wcscpy(g_settings.RecordEncoder, L"hevc10");
    g_encoder_table.usable[CODEC_HEVC10] = 1;
    show(RED);
    ASSERT_EQ(start(), 1);
    ASSERT_TRUE(recording_runs());
    test_pump(150);
    record_stop();
    EXPECT_EQ(one_result().ok, 1);
    EXPECT_NE(log().find("record: no float duplication, falling back to H.264, 8-bit"), std::string::npos) << log();
    ASSERT_EQ(writer.outputs.size(), 1u);
    GUID subtype = GUID_NULL;
    writer.outputs[0]->GetGUID(MF_MT_SUBTYPE, &subtype);
    EXPECT_EQ(subtype, MFVideoFormat_H264);
}

// The sound samples a recording handed to the writer, in order.
std::vector<FakeSample> sound_samples(const FakeWriterScript& writer)
{
    std::vector<FakeSample> out;
    for (const FakeSample& s : writer.samples)
        if (s.stream == 1) out.push_back(s);
    return out;
}

// Sound samples count the frames handed over: each starts where the one before ended.
int64_t expect_contiguous_sound(const std::vector<FakeSample>& sound, uint32_t rate, uint32_t channels)
{
    int64_t frames = 0;
    for (size_t i = 0; i < sound.size(); i++) {
        const FakeSample& s = sound[i];
        int64_t count = (int64_t)s.bytes.size() / (channels * 2);
        EXPECT_EQ(s.time, frames * 10000000 / rate) << "sound sample " << i;
        EXPECT_EQ(s.duration, count * 10000000 / rate) << "sound sample " << i;
        frames += count;
    }
    return frames;
}

// A 16-bit stereo packet of `frames` frames whose samples all hold `value`.
FakeAudioPacket tone_packet(uint32_t frames, int16_t value)
{
    std::string bytes(frames * 4, '\0');
    for (size_t i = 0; i < bytes.size(); i += 2) memcpy(&bytes[i], &value, 2);
    return {bytes, frames, 0};
}

struct WavFile {
    uint32_t rate = 0, channels = 0, data_bytes = 0;
    std::string data;
};

WavFile read_wav(const std::wstring& path)
{
    WavFile w;
    std::string bytes = test_read_file(path);
    if (bytes.size() < 44) return w;
    memcpy(&w.channels, &bytes[22], 2);
    memcpy(&w.rate, &bytes[24], 4);
    memcpy(&w.data_bytes, &bytes[40], 4);
    w.data = bytes.substr(44);
    return w;
}

// Each way the sound can go, from a microphone that delivers a few packets of a steady level.
TEST_F(Recording, SoundModes)
{
    struct Case {
        const char* what;
        int sidecar, mux_later;
        HRESULT aac, finalize;
        size_t streams;
        bool wav_kept;
        int ok;
        const char* line;
    } cases[] = {
        {"AAC only", 0, 0, S_OK, S_OK, 2, false, 1, "audio: microphone at 48000 Hz, 2 channel(s)"},
        {"AAC and a WAV copy", 1, 0, S_OK, S_OK, 2, true, 1, nullptr},
        // Wine cannot read an MP4 back, so the mux fails here: the WAV must stay with the sound.
        {"WAV only, muxed afterwards", 1, 1, S_OK, S_OK, 1, true, 1,
         "record: the sound could not be muxed in; the video is silent and the sound is in the .wav"},
        {"no AAC encoder", 0, 0, MF_E_INVALIDMEDIATYPE, S_OK, 1, false, 1,
         "record: no AAC encoder, continuing without sound"},
        {"the MP4 cannot be finalised: the whole WAV stays", 1, 0, S_OK, E_FAIL, 2, true, 0,
         "record: Finalize failed 0x80004005"},
    };
    for (const Case& c : cases) {
        g_results.clear();
        writer.samples.clear();
        fake_writer_release(&writer);
        g_fake_writer_script = &writer;
        writer.add_stream = c.aac;
        writer.refuse_from_stream = 1;
        writer.finalize = c.finalize;
        sound.packets.clear();
        for (int i = 0; i < 8; i++) sound.packets.push_back(tone_packet(480, 1234));
        g_settings.RecordWavSidecar = c.sidecar;
        g_settings.RecordMuxFromWav = c.mux_later;
        size_t mark = test_log_mark();
        show(RED);
        ASSERT_EQ(start(AREA, 20, 2), 1) << c.what;
        ASSERT_TRUE(recording_runs()) << c.what;
        test_pump(400);
        record_stop();
        const RecordResult& r = one_result();
        std::string said = test_log_since(mark);
        EXPECT_EQ(r.ok, c.ok) << c.what << "\n" << said;
        if (c.line) EXPECT_NE(said.find(c.line), std::string::npos) << c.what << "\n" << said;
        EXPECT_EQ(writer.outputs.size(), c.streams) << c.what;

        std::vector<FakeSample> sound_in_mp4 = sound_samples(writer);
        int64_t aac_frames = expect_contiguous_sound(sound_in_mp4, 48000, 2);
        if (c.streams == 2) EXPECT_GT(aac_frames, 0) << c.what;
        else EXPECT_TRUE(sound_in_mp4.empty()) << c.what;

        std::wstring mp4 = r.mp4_path;
        std::wstring wav = mp4.size() > 4 ? mp4.substr(0, mp4.size() - 4) + L".wav" : L"";
        EXPECT_EQ(GetFileAttributesW(mp4.c_str()) != INVALID_FILE_ATTRIBUTES, c.ok == 1) << c.what;
        if (c.wav_kept) {
            EXPECT_EQ(std::wstring(r.wav_path), wav) << c.what;
            WavFile w = read_wav(wav);
            EXPECT_EQ(w.rate, 48000u) << c.what;
            EXPECT_EQ(w.channels, 2u) << c.what;
            EXPECT_EQ(w.data_bytes, w.data.size()) << c.what << ": the header tells the whole sound";
            EXPECT_NE(w.data.find(tone_packet(480, 1234).bytes), std::string::npos) << c.what << ": the sound is in it";
            // Beside the AAC stream the WAV holds the very same frames.
            if (c.streams == 2) EXPECT_EQ((int64_t)w.data_bytes, aac_frames * 4) << c.what;
        } else {
            EXPECT_EQ(r.wav_path[0], 0) << c.what;
            EXPECT_EQ(GetFileAttributesW(wav.c_str()), INVALID_FILE_ATTRIBUTES) << c.what;
        }
        record_stop();
        for (const std::wstring& n : files()) DeleteFileW((folder + L"\\" + n).c_str());
    }
}

// Nothing comes from the device (a loopback endpoint while nothing plays): the sound track is
// filled with silence to a quarter second behind the clock, so it runs as long as the video.
TEST_F(Recording, SilenceFillsASoundTrackWithoutPackets)
{
    show(RED);
    ASSERT_EQ(start(AREA, 20, 2), 1);
    ASSERT_TRUE(recording_runs());
    test_pump(1500);
    record_stop();
    EXPECT_EQ(one_result().ok, 1);
    std::vector<FakeSample> sound = sound_samples(writer);
    int64_t frames = expect_contiguous_sound(sound, 48000, 2);
    for (const FakeSample& s : sound) EXPECT_EQ(s.bytes.find_first_not_of('\0'), std::string::npos);
    ASSERT_FALSE(writer.samples.empty());
    int64_t video_end = 0;
    for (const FakeSample& s : writer.samples)
        if (s.stream == 0) video_end = s.time + s.duration;
    int64_t sound_end = frames * 10000000 / 48000;
    EXPECT_GT(sound_end, 0);
    EXPECT_LE(sound_end, video_end) << "silence runs ahead of the clock";
    EXPECT_GE(sound_end, video_end - 2500000 - 2500000) << "the track fell far behind the clock";
}

// A recording that asks for sound goes on silent when no sound device opens.
TEST_F(Recording, NoSoundDeviceRecordsSilently)
{
    sound.endpoint = HRESULT_FROM_WIN32(ERROR_NOT_FOUND);
    show(RED);
    ASSERT_EQ(start(AREA, 20, 1), 1);
    ASSERT_TRUE(recording_runs());
    test_pump(200);
    record_stop();
    EXPECT_EQ(one_result().ok, 1);
    EXPECT_NE(log().find("record: audio could not be opened, continuing silent"), std::string::npos) << log();
    EXPECT_EQ(writer.outputs.size(), 1u);
}

// Wine's real sound devices behind the PulseAudio null sink that scripts/sound-test.sh starts
// and plays a 1 kHz tone into (it sets VISTREL_TEST_SOUND); the display and the writer are
// still the fakes.
class RecordingRealSound : public Recording {
protected:
    void SetUp() override
    {
        Recording::SetUp();
        if (!GetEnvironmentVariableW(L"VISTREL_TEST_SOUND", nullptr, 0))
            GTEST_SKIP() << "needs the PulseAudio null sink of scripts/sound-test.sh";
        record_platform_replace(nullptr);
        platform.create_device_enumerator = record_platform()->create_device_enumerator;
        record_platform_replace(&platform);
    }
};

TEST_F(RecordingRealSound, SystemSoundFailsHereAndTheRecordingGoesOnSilent)
{
    show(RED);
    ASSERT_EQ(start(AREA, 20, 1), 1);
    ASSERT_TRUE(recording_runs());
    test_pump(300);
    record_stop();
    EXPECT_EQ(one_result().ok, 1);
    EXPECT_NE(log().find("record: audio could not be opened, continuing silent"), std::string::npos) << log();
    EXPECT_EQ(writer.outputs.size(), 1u);
}

TEST_F(RecordingRealSound, MicrophoneToneReachesTheFileAndTheSidecar)
{
    g_settings.RecordWavSidecar = 1;
    g_settings.RecordMuxFromWav = 0;
    show(RED);
    ASSERT_EQ(start(AREA, 20, 2), 1);
    ASSERT_TRUE(recording_runs());
    test_pump(1500);
    record_stop();
    const RecordResult& r = one_result();
    EXPECT_EQ(r.ok, 1);
    std::vector<FakeSample> sound = sound_samples(writer);
    int64_t frames = expect_contiguous_sound(sound, 48000, 2);
    EXPECT_GT(frames, 48000 / 2) << "at least half a second of sound in a second and a half";
    WavFile w = read_wav(r.wav_path);
    EXPECT_EQ(w.rate, 48000u);
    EXPECT_EQ((int64_t)w.data_bytes, frames * 4);
    // The tone is loud: many samples far from zero.
    size_t loud = 0;
    for (size_t i = 0; i + 1 < w.data.size(); i += 2) {
        int16_t v;
        memcpy(&v, &w.data[i], 2);
        loud += v > 8000 || v < -8000;
    }
    EXPECT_GT(loud, w.data.size() / 2 / 10) << "the sidecar holds no tone";
}

// A recording of a turned display: the fake display's surface holds its desktop turned, as a
// real one does, and every frame in the file shows the area as the user sees it.
TEST_F(Recording, TurnedDisplayRecordsTheAreaAsTheUserSeesIt)
{
    struct Case {
        const char* what;
        DXGI_MODE_ROTATION rotation;
        UINT desktop_w, desktop_h;
        RECT area;
    } cases[] = {
        {"portrait", DXGI_MODE_ROTATION_ROTATE90, 48, 64, {4, 6, 36, 58}},
        {"upside down", DXGI_MODE_ROTATION_ROTATE180, 64, 48, {6, 4, 58, 36}},
        {"flipped portrait", DXGI_MODE_ROTATION_ROTATE270, 48, 64, {4, 6, 36, 58}},
    };
    for (const Case& c : cases) {
        g_results.clear();
        writer.samples.clear();
        fake_writer_release(&writer);
        g_fake_writer_script = &writer;
        // Each pixel names its own desktop position in blue and green.
        std::vector<uint8_t> desktop((size_t)c.desktop_w * c.desktop_h * 4);
        for (UINT y = 0; y < c.desktop_h; y++)
            for (UINT x = 0; x < c.desktop_w; x++) {
                uint8_t* p = &desktop[((size_t)y * c.desktop_w + x) * 4];
                p[0] = (uint8_t)x, p[1] = (uint8_t)y, p[2] = 0x77, p[3] = 0xFF;
            }
        {
            ScriptGuard guard(&duplication);
            duplication.rotation = c.rotation;
            duplication.own_width = c.desktop_w;
            duplication.own_height = c.desktop_h;
            duplication.own_desktop = desktop;
            duplication.steps.push_back({S_OK, ++present, nullptr});
        }
        ASSERT_EQ(start(c.area, 20), 1) << c.what;
        ASSERT_TRUE(pump_until([&] { return script_read([&] { return duplication.steps.empty(); }); })) << c.what;
        record_stop();
        EXPECT_EQ(one_result().ok, 1) << c.what;

        const UINT width = (UINT)(c.area.right - c.area.left), height = (UINT)(c.area.bottom - c.area.top);
        ASSERT_EQ(writer.outputs.size(), 1u) << c.what;
        UINT64 size = 0;
        writer.outputs[0]->GetUINT64(MF_MT_FRAME_SIZE, &size);
        EXPECT_EQ(size, ((UINT64)width << 32) | height) << c.what << ": the file has the area's shape";
        ASSERT_FALSE(writer.samples.empty()) << c.what;
        for (const FakeSample& s : writer.samples) {
            ASSERT_EQ(s.bytes.size(), (size_t)width * height * 4) << c.what;
            int off = 0;
            for (UINT y = 0; y < height; y++)
                for (UINT x = 0; x < width; x++)
                    off += memcmp(&s.bytes[((size_t)y * width + x) * 4],
                                  &desktop[((size_t)(c.area.top + y) * c.desktop_w + c.area.left + x) * 4], 4) != 0;
            EXPECT_EQ(off, 0) << c.what << ": frame at " << s.time << " starts with desktop pixel "
                              << (int)(uint8_t)s.bytes[0] << "," << (int)(uint8_t)s.bytes[1];
        }
        EXPECT_NE(log().find("record: the display is turned "), std::string::npos) << c.what;
        record_stop();
        for (const std::wstring& n : files()) DeleteFileW((folder + L"\\" + n).c_str());
    }
}

}  // namespace
