// The recording thread end to end on the fakes: a fake desktop duplication that shows pictures
// when the test says so, and a fake sink writer that keeps every sample it is given; the
// Direct3D 11 device, the staging read-back, the media buffers and samples, the files, the
// clock and the result message are the real ones.
#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <gtest/gtest.h>

#include <math.h>
#include <stdio.h>

#include <string>
#include <vector>

#include "base/handoff.h"
#include "base/heap.h"
#include "app/balloon_text.h"
#include "app/host.h"
#include "app/messages.h"
#include "app/snip_controller.h"
#include "base/log.h"
#include "capture/capture.h"
#include "lang/lang.h"
#include "lang/strings.h"
#include "media/wav_sidecar.h"
#include "record/encoder_probe.h"
#include "record/record.h"
#include "record/record_clock.h"
#include "record/record_state.h"
#include "settings/settings.h"
#include "snip/save_job.h"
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
bool g_to_controller = false;  // results go on to the snip controller, as the host hands them

LRESULT CALLBACK catcher_proc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam)
{
    if (message == FINISHED) {
        RecordResult* r = (RecordResult*)lparam;
        if (handoff_take(r)) {
            EXPECT_EQ(wparam, r->number) << "the message names its recording";
            g_results.push_back(*r);
            if (g_to_controller) record_finished(r);
            else heap_free(r);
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

// The local time of this second and of the `count` - 1 seconds after it: a test that lays files
// in a recording's way must cover the second the recording starts in, whichever it is.
std::vector<SYSTEMTIME> this_and_next_seconds(int count)
{
    SYSTEMTIME now;
    GetLocalTime(&now);
    FILETIME base;
    SystemTimeToFileTime(&now, &base);
    std::vector<SYSTEMTIME> seconds;
    for (int s = 0; s < count; s++) {
        ULARGE_INTEGER t;
        t.LowPart = base.dwLowDateTime;
        t.HighPart = base.dwHighDateTime;
        t.QuadPart += (ULONGLONG)s * 10000000;
        FILETIME ft = {t.LowPart, t.HighPart};
        SYSTEMTIME st;
        FileTimeToSystemTime(&ft, &st);
        seconds.push_back(st);
    }
    return seconds;
}

// The tick of the frame grid a sample time belongs to (the grid's times are rounded down, so a
// time can sit just below its slot).
uint64_t grid_tick(int64_t time, int fps)
{
    uint64_t tick = record_tick_at(fps, time);
    return record_sample_time(tick, fps) == time ? tick : tick + 1;
}

std::string colour_of(const FakeSample& s) { return s.bytes.size() >= 4 ? s.bytes.substr(0, 4) : std::string(); }
std::string colour(const uint8_t* c) { return std::string((const char*)c, 4); }

// A 16-bit stereo packet of `frames` frames whose samples all hold `value`.
FakeAudioPacket tone_packet(uint32_t frames, int16_t value)
{
    std::string bytes(frames * 4, '\0');
    for (size_t i = 0; i < bytes.size(); i += 2) memcpy(&bytes[i], &value, 2);
    return {bytes, frames, 0};
}

class Recording : public ::testing::Test {
protected:
    void SetUp() override
    {
        log_set_enabled(1);
        log_mark = test_log_mark();
        g_results.clear();
        g_to_controller = false;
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
        record_stop_before_exit();  // the thread has ended: every fake it held is released
        test_pump(50);
        capture_outputs_lend(0);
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

    // A microphone that delivers a few packets of a steady level.
    void microphone_with_a_few_packets()
    {
        for (int i = 0; i < 8; i++) sound.packets.push_back(tone_packet(480, 1234));
    }

    // A short recording of a red screen with the microphone, stopped as the record bar's Stop does.
    const RecordResult& record_briefly(DWORD ms)
    {
        show(RED);
        EXPECT_EQ(start(AREA, 20, 2), 1);
        EXPECT_TRUE(recording_runs());
        test_pump(ms);
        record_stop();
        return one_result();
    }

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

    // The video samples are one per pass from the first picture on, each a whole packed frame on
    // a tick of the frame grid; a tick is passed over only where the loop fell behind (counted as
    // dropped), or at the stop, whose frame goes at the stop's own tick.
    void expect_on_the_grid(int fps)
    {
        ASSERT_FALSE(writer.samples.empty());
        int64_t duration = record_frame_duration(fps);
        uint64_t skipped = 0, previous = 0;
        for (size_t i = 0; i < writer.samples.size(); i++) {
            const FakeSample& s = writer.samples[i];
            uint64_t tick = grid_tick(s.time, fps);
            EXPECT_EQ(s.time, record_sample_time(tick, fps)) << "frame " << i << " is off the grid";
            if (i > 0) {
                EXPECT_GT(tick, previous) << "frame " << i;
                skipped += tick - previous - 1;
            }
            previous = tick;
            EXPECT_EQ(s.stream, 0u);
            EXPECT_EQ(s.duration, duration);
            EXPECT_EQ(s.bytes.size(), (size_t)AREA.right * AREA.bottom * 4) << "frame " << i;
        }
        EXPECT_LE(skipped, g_recording.pacing.dropped + 1) << "ticks passed over that the loop did not drop";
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
    const RecordResult& r = one_result();
    EXPECT_EQ(record_is_active(), 0);
    EXPECT_EQ(record_elapsed_ms(), 0u);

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
    HANDLE creating = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    writer.create_gate = creating;  // the file is still being made when the stop comes
    ASSERT_EQ(start(), 1);
    ASSERT_TRUE(pump_until([&] { return InterlockedCompareExchange(&writer.created, 0, 0) >= 1; }));
    EXPECT_EQ(record_is_active(), 0);
    EXPECT_EQ(start(), 0) << "a recording still setting up is not replaced by another";
    record_stop();
    SetEvent(creating);
    const RecordResult& r = one_result();
    writer.create_gate = nullptr;
    CloseHandle(creating);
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
    }
}

TEST_F(Recording, NinetyNineTakenNamesLeaveNoName)
{
    // Every name of this second and the next few, as if ninety-nine recordings had just been
    // made each second.
    for (const SYSTEMTIME& st : this_and_next_seconds(4)) {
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

// The writer refuses to finish a stream without a sample: a recording stopped before the display
// gave any picture still ends with a playable file, of the picture that comes within a moment or
// of black, and a system-sound recording during which nothing played gets a silent track.
TEST_F(Recording, StopBeforeAnyPictureStillFinalises)
{
    struct Case {
        const char* what;
        bool picture_comes;
        int audio;
        const char* line;
    } cases[] = {
        {"the first picture comes as it ends", true, 0, nullptr},
        {"no picture at all", false, 0, "record: no picture of the display came; the video is one black frame"},
        {"system sound while nothing plays", false, 1, nullptr},
    };
    FakeAudioTimeline nothing;
    nothing.sample_at = [](void*, LONGLONG) -> int16_t { return 1000; };
    nothing.nothing_plays = [](void*, LONGLONG) { return 1; };
    nothing.context = nullptr;
    sound.timeline = &nothing;
    for (const Case& c : cases) {
        g_results.clear();
        writer.samples.clear();
        fake_writer_release(&writer);
        g_fake_writer_script = &writer;
        writer.create_delay_ms = 300;  // the stop comes while the file is being made
        {
            ScriptGuard guard(&duplication);
            duplication.steps.clear();
        }
        size_t mark = test_log_mark();
        ASSERT_EQ(start(AREA, 20, c.audio), 1) << c.what;
        if (c.picture_comes) show(BLUE);
        record_stop();
        const RecordResult& r = one_result();
        std::string said = test_log_since(mark);
        EXPECT_EQ(r.ok, 1) << c.what << "\n" << said;
        EXPECT_EQ(writer.finalized, 1) << c.what;
        EXPECT_TRUE(writer.refused.empty()) << c.what << ": " << writer.refused.front();
        std::vector<FakeSample> video;
        for (const FakeSample& s : writer.samples)
            if (s.stream == 0) video.push_back(s);
        ASSERT_EQ(video.size(), 1u) << c.what;
        EXPECT_EQ(colour_of(video[0]), c.picture_comes ? colour(BLUE) : std::string(4, '\0')) << c.what;
        if (c.line) EXPECT_NE(said.find(c.line), std::string::npos) << c.what << "\n" << said;
        if (c.audio) {
            std::vector<FakeSample> heard = sound_samples(writer);
            int64_t frames = expect_contiguous_sound(heard, 48000, 2);
            EXPECT_EQ(frames * 10000000 / 48000, video[0].time + video[0].duration)
                << c.what << ": the silent track lasts as long as the video";
        }
        writer.create_delay_ms = 0;
        writer.finalized = 0;
        for (const std::wstring& n : files()) DeleteFileW((folder + L"\\" + n).c_str());
    }
}

// A system-sound recording that starts before the user presses play: nothing for a second, then
// sound. The sound lands at the time it was captured, not where the silence filling had got to.
TEST_F(Recording, SoundAfterAPauseLandsAtItsCaptureTime)
{
    struct Scene {
        LONGLONG epoch, frequency;
        double at(LONGLONG counter) const { return (double)(counter - epoch) / (double)frequency; }
    } scene;
    LARGE_INTEGER now, frequency;
    QueryPerformanceFrequency(&frequency);
    QueryPerformanceCounter(&now);
    scene.epoch = now.QuadPart;
    scene.frequency = frequency.QuadPart;
    const double PLAY_AT = 1.3;  // seconds after the scene's start
    FakeAudioTimeline player;
    player.sample_at = [](void*, LONGLONG) -> int16_t { return 5000; };
    player.nothing_plays = [](void* s, LONGLONG counter) { return (int)(((Scene*)s)->at(counter) < 1.3); };
    player.context = &scene;
    sound.timeline = &player;
    show(RED);
    ASSERT_EQ(start(AREA, 20, 1), 1);
    ASSERT_TRUE(recording_runs());
    LONGLONG clock_start = g_recording.clock_start;
    ASSERT_TRUE(pump_until([&] {
        LARGE_INTEGER t;
        QueryPerformanceCounter(&t);
        return scene.at(t.QuadPart) > PLAY_AT + 0.5;
    }));
    record_stop();
    EXPECT_EQ(one_result().ok, 1);

    std::vector<FakeSample> heard = sound_samples(writer);
    expect_contiguous_sound(heard, 48000, 2);
    int64_t first_sound = -1;  // 100 ns into the file
    for (const FakeSample& s : heard) {
        size_t at = s.bytes.find_first_not_of('\0');
        if (at == std::string::npos) continue;
        first_sound = s.time + (int64_t)(at / 4) * 10000000 / 48000;
        break;
    }
    ASSERT_GE(first_sound, 0) << "no sound in the file";
    double expected_ms = (PLAY_AT - (double)(clock_start - scene.epoch) / (double)scene.frequency) * 1000;
    EXPECT_NEAR(first_sound / 10000.0, expected_ms, 20.0) << "the sound after the pause is not at its time";
}

// Stop only asks: the user-interface thread (which also runs the keyboard hook) answers at once
// while the file is still being finalised, and the result comes when it is done.
TEST_F(Recording, StopNeverHoldsUpTheUserInterface)
{
    HANDLE gate = CreateEventW(nullptr, TRUE, FALSE, nullptr), entered = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    writer.finalize_gate = gate;
    writer.finalize_entered = entered;
    writer.finalize_ms = 3000;
    show(RED);
    ASSERT_EQ(start(), 1);
    ASSERT_TRUE(recording_runs());
    test_pump(200);

    // Another thread sends this thread a message once Finalize is under way, as the system does
    // with every key press for the hook.
    struct Probe {
        HWND window;
        HANDLE entered;
        DWORD_PTR answer = 0;
        ULONGLONG sent_ms = 0, answered_ms = 0;
    } probe = {catcher, entered};
    HANDLE sender = CreateThread(
        nullptr, 0,
        [](void* p) -> DWORD {
            Probe* probe = (Probe*)p;
            if (WaitForSingleObject(probe->entered, 10000) != WAIT_OBJECT_0) return 1;
            probe->sent_ms = GetTickCount64();
            SendMessageTimeoutW(probe->window, WM_NULL, 0, 0, SMTO_NORMAL, 5000, &probe->answer);
            probe->answered_ms = GetTickCount64();
            return 0;
        },
        &probe, 0, nullptr);
    ASSERT_NE(sender, nullptr);
    PostMessageW(catcher, STOP, 0, 0);  // the record bar's Stop, as the host handles it
    ASSERT_TRUE(pump_until([&] { return WaitForSingleObject(sender, 0) == WAIT_OBJECT_0; }, 10000));
    EXPECT_EQ(WaitForSingleObject(gate, 0), WAIT_TIMEOUT);
    EXPECT_GT(probe.answered_ms, 0u) << "the message was never sent";
    EXPECT_LT(probe.answered_ms - probe.sent_ms, 50u) << "the user-interface thread waited for Finalize";
    EXPECT_TRUE(g_results.empty()) << "the result came before the file was finalised";
    SetEvent(gate);
    EXPECT_EQ(one_result().ok, 1);
    CloseHandle(sender);
    writer.finalize_gate = writer.finalize_entered = nullptr;
    CloseHandle(gate);
    CloseHandle(entered);
}

// A result handled after the next recording has started (it was posted just before its thread
// ended) must not hide that recording's bar or give its displays back to snips.
TEST_F(Recording, AnOlderResultLeavesTheNewRecordingAlone)
{
    g_to_controller = true;
    show(RED);
    ASSERT_EQ(start(), 1);
    ASSERT_TRUE(recording_runs());
    record_stop();
    // The first recording posts its result; it waits in the queue, not yet handled.
    ASSERT_TRUE(pump_until([] { return record_phase() == RECORD_IDLE; }, 10000));
    writer.create_delay_ms = 600;
    capture_outputs_lend(1);
    ASSERT_EQ(start(), 1) << "the first recording's thread is done with the recording";
    ASSERT_EQ(record_bar_show(catcher, &AREA, STOP), 1);
    ASSERT_TRUE(pump_until([] { return g_results.size() == 1; }));
    EXPECT_NE(FindWindowW(L"Vistrel.RecordBar", nullptr), nullptr) << "the old result hid the new bar";
    EXPECT_NE(record_phase(), RECORD_IDLE);
    size_t mark = test_log_mark();
    SnipImage picture = {};
    ASSERT_EQ(capture_desktop(&picture, nullptr), 1);
    snip_image_free(&picture);
    std::string said = test_log_since(mark);
    EXPECT_NE(said.find("capture: the displays are still with a recording"), std::string::npos) << said;
    EXPECT_EQ(said.find("output(s)"), std::string::npos) << "the old result gave the displays back: " << said;

    ASSERT_TRUE(recording_runs());
    record_stop();
    ASSERT_TRUE(pump_until([] { return g_results.size() == 2; }));
    EXPECT_EQ(g_results[1].number, g_results[0].number + 1);
    EXPECT_EQ(FindWindowW(L"Vistrel.RecordBar", nullptr), nullptr) << "the latest result hides the bar";
    mark = test_log_mark();
    ASSERT_EQ(capture_desktop(&picture, nullptr), 1);
    snip_image_free(&picture);
    EXPECT_EQ(test_log_since(mark).find("capture: the displays are still with a recording"), std::string::npos);
    capture_outputs_lend(0);
}

// A snip trigger while the recording sets up stops it (the bar is already up, and an overlay
// would be recorded); while it finishes, the snip is taken with GDI, since the recording still
// holds the display's one duplication.
TEST_F(Recording, TriggersWhileSettingUpOrFinishing)
{
    g_to_controller = true;
    g_settings.SaveFolder[0] = 0;
    wcscpy(g_settings.SaveFolder, folder.c_str());
    g_settings.CopyToClipboard = 0;
    show(RED);
    writer.create_delay_ms = 400;
    capture_outputs_lend(1);
    ASSERT_EQ(start(), 1);
    ASSERT_EQ(record_phase(), RECORD_SETTING_UP);
    snip_trigger(TRIGGER_FULLSCREEN);
    EXPECT_EQ(save_jobs_running(), 0) << "a snip was taken while the recording set up";
    EXPECT_EQ(one_result().ok, 1) << "the trigger stopped the recording";
    EXPECT_LE(writer.samples.size(), 1u);

    g_results.clear();
    writer.create_delay_ms = 0;
    HANDLE gate = CreateEventW(nullptr, TRUE, FALSE, nullptr), entered = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    writer.finalize_gate = gate;
    writer.finalize_entered = entered;
    writer.finalize_ms = 5000;
    capture_outputs_lend(1);
    show(RED);
    ASSERT_EQ(start(), 1);
    ASSERT_TRUE(recording_runs());
    record_stop();
    ASSERT_TRUE(pump_until([&] { return WaitForSingleObject(entered, 0) == WAIT_OBJECT_0; }));
    ASSERT_EQ(record_phase(), RECORD_FINISHING);
    size_t mark = test_log_mark();
    snip_trigger(TRIGGER_FULLSCREEN);
    EXPECT_TRUE(save_jobs_wait(10000));
    std::string said = test_log_since(mark);
    EXPECT_NE(said.find("capture: the displays are still with a recording, this snip is taken with GDI"),
              std::string::npos) << said;
    EXPECT_NE(said.find("via GDI"), std::string::npos) << said;
    EXPECT_EQ(said.find("output(s)"), std::string::npos) << "the snip duplicated the displays again: " << said;
    EXPECT_EQ(duplication.refused_second, 0);
    SetEvent(gate);
    EXPECT_EQ(one_result().ok, 1) << "the snip did not break the recording";
    writer.finalize_gate = writer.finalize_entered = nullptr;
    CloseHandle(gate);
    CloseHandle(entered);
}

// A driver update or a GPU reset removes the device: the duplication is lost and cannot be made
// again on it. The recording ends with what it has, in a finalised file.
TEST_F(Recording, RemovedDeviceEndsWithAPlayableFile)
{
    show(RED);
    ASSERT_EQ(start(AREA, 20), 1);
    ASSERT_TRUE(recording_runs());
    test_pump(300);
    {
        ScriptGuard guard(&duplication);
        duplication.removed = DXGI_ERROR_DEVICE_REMOVED;
    }
    const RecordResult& r = one_result();  // no stop: the recording ends by itself
    EXPECT_EQ(r.ok, 1);
    EXPECT_EQ(writer.finalized, 1);
    EXPECT_GE(writer.samples.size(), 2u);
    EXPECT_NE(log().find("record: the graphics device was removed (0x887A0005); the recording ends with what it has"),
              std::string::npos)
        << log();
    EXPECT_NE(GetFileAttributesW(r.mp4_path), INVALID_FILE_ATTRIBUTES);
}

// A sound packet that comes after the recording ended (a capture thread that outlived its stop)
// is dropped: nothing reaches a finalised or released writer.
TEST_F(Recording, SoundAfterTheEndIsDropped)
{
    show(RED);
    ASSERT_EQ(start(AREA, 20, 2), 1);
    ASSERT_TRUE(recording_runs());
    test_pump(200);
    record_stop();
    EXPECT_EQ(one_result().ok, 1);
    size_t samples = writer.samples.size();
    int16_t frames[960] = {};
    on_audio_packet(nullptr, frames, 480, 0);
    EXPECT_EQ(writer.samples.size(), samples);
}

// The encoder holds the recording thread up longer than the sound queue lasts: the capture never
// waits (the device loses nothing), and what the queue had to drop is logged, not lost silently.
TEST_F(Recording, AnOverflowingSoundQueueIsLogged)
{
    FakeAudioTimeline hum;
    hum.sample_at = [](void*, LONGLONG) -> int16_t { return 300; };
    hum.nothing_plays = nullptr;
    hum.context = nullptr;
    sound.timeline = &hum;
    writer.stall_at = 3;
    writer.stall_ms = 5000;
    show(RED);
    ASSERT_EQ(start(AREA, 20, 2), 1);
    ASSERT_TRUE(recording_runs());
    ASSERT_TRUE(pump_until([&] { return log().find("record: the sound queue was full") != std::string::npos; }, 15000))
        << log();
    record_stop();
    EXPECT_EQ(one_result().ok, 1);
    EXPECT_EQ(sound.timed_lost, 0) << "the capture thread waited for the encoder";
    EXPECT_NE(log().find("ms of sound lost"), std::string::npos);
}

// A WAV kept from a failed recording must not take the sidecar's name from a new recording of
// the same second: the new one takes the next name, and the kept sound stays as it was.
TEST_F(Recording, AKeptSidecarIsNeverTakenOver)
{
    g_settings.RecordWavSidecar = 1;
    g_settings.RecordMuxFromWav = 0;
    for (const SYSTEMTIME& st : this_and_next_seconds(4)) {
        wchar_t name[MAX_PATH];
        swprintf(name, MAX_PATH, L"%ls\\Recording %04u-%02u-%02u %02u%02u%02u.wav", folder.c_str(), st.wYear,
                 st.wMonth, st.wDay, st.wHour, st.wMinute, st.wSecond);
        ASSERT_TRUE(test_write_file(name, "kept sound"));
    }
    microphone_with_a_few_packets();
    const RecordResult& r = record_briefly(300);
    EXPECT_EQ(r.ok, 1);
    std::wstring mp4 = r.mp4_path;
    EXPECT_NE(mp4.find(L" (2).mp4"), std::wstring::npos) << "took the name of a kept sidecar";
    EXPECT_EQ(std::wstring(r.wav_path), mp4.substr(0, mp4.size() - 4) + L".wav") << "the new sidecar was not made";
    int kept = 0;
    for (const std::wstring& n : files())
        if (test_read_file(folder + L"\\" + n) == "kept sound") kept++;
    EXPECT_EQ(kept, 4);
}

// A recording whose MP4 could not be finalised but whose sound was kept whole: the balloon's
// click shows that sound, and the balloon says so.
TEST_F(Recording, AFailedRecordingPointsTheBalloonAtItsSound)
{
    g_to_controller = true;
    g_settings.RecordWavSidecar = 1;
    g_settings.RecordMuxFromWav = 0;
    writer.finalize = E_FAIL;
    g_last_saved_path[0] = 0;
    microphone_with_a_few_packets();
    const RecordResult& r = record_briefly(300);
    EXPECT_EQ(r.ok, 0);
    ASSERT_NE(r.wav_path[0], 0);
    EXPECT_EQ(std::wstring(g_last_saved_path), std::wstring(r.wav_path)) << "a click would not show the kept sound";
    wchar_t text[BALLOON_TEXT_CHARS];
    balloon_record_text(text, BALLOON_TEXT_CHARS, &r);
    EXPECT_NE(std::wstring(text).find(L"The sound was kept in"), std::wstring::npos);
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

// ---- the clapperboard ---------------------------------------------------------------------
// A fake desktop that flashes white and a fake microphone that carries a tone burst at exactly the
// same moments, recorded through a slow encoder; the frames and the sound the writer received are
// written out, at the times they were given, for scripts/clapperboard.sh, which muxes them with
// ffmpeg and checks the file with ffmpeg and ffprobe (tests/core/clapperboard_check_test.cpp).
// Only run there.

const double CLAP_AT[2] = {1.0, 3.0};  // seconds of the scene
const double FLASH_S = 0.3, BURST_S = 0.1, SCENE_S = 4.5;

struct ClapperScene {
    LONGLONG epoch, frequency;
    double seconds(LONGLONG counter) const { return (double)(counter - epoch) / (double)frequency; }
    bool within(LONGLONG counter, double length) const
    {
        double t = seconds(counter);
        for (double at : CLAP_AT)
            if (t >= at && t < at + length) return true;
        return false;
    }
};

void clapper_picture(void* context, LONGLONG counter, uint8_t bgra[4])
{
    uint8_t v = ((const ClapperScene*)context)->within(counter, FLASH_S) ? 255 : 40;
    bgra[0] = bgra[1] = bgra[2] = v;
    bgra[3] = 255;
}

// A quiet hum that is never exactly zero, and a loud 1 kHz burst at each clap: a frame of digital
// silence in the file is sound that was lost or never captured.
int16_t clapper_sound(void* context, LONGLONG counter)
{
    const ClapperScene* scene = (const ClapperScene*)context;
    double t = scene->seconds(counter);
    double level = scene->within(counter, BURST_S) ? 12000.0 : 60.0;
    int16_t v = (int16_t)(level * sin(2 * 3.14159265358979 * 1000.0 * t) + (level > 100 ? 0 : 100));
    return v ? v : 1;
}

class Clapperboard : public Recording {
protected:
    void SetUp() override
    {
        Recording::SetUp();
        wchar_t out[MAX_PATH];
        if (!GetEnvironmentVariableW(L"VISTREL_CLAPPER_OUT", out, MAX_PATH))
            GTEST_SKIP() << "run by scripts/clapperboard.sh, which checks the files with ffmpeg";
        out_folder = out;
        LARGE_INTEGER f;
        QueryPerformanceFrequency(&f);
        scene.frequency = f.QuadPart;
        duplication.scene = clapper_picture;
        duplication.scene_context = &scene;
        timeline.sample_at = clapper_sound;
        timeline.nothing_plays = nullptr;
        timeline.context = &scene;
        sound.timeline = &timeline;
    }

    // Records the scene from its start to SCENE_S seconds and writes what the writer received:
    // the video as raw frames on the frame grid, the sound as a WAV with each sample at its time,
    // and what the scene and the clock were.
    void record_scene(const char* row, int fps)
    {
        LARGE_INTEGER now;
        QueryPerformanceCounter(&now);
        scene.epoch = now.QuadPart;
        ASSERT_EQ(start(AREA, fps, 2), 1);
        ASSERT_TRUE(recording_runs());
        LONGLONG clock_start = g_recording.clock_start;
        LONGLONG end = scene.epoch + (LONGLONG)(SCENE_S * scene.frequency);
        ASSERT_TRUE(pump_until([&] {
            LARGE_INTEGER t;
            QueryPerformanceCounter(&t);
            return t.QuadPart >= end;
        }));
        QueryPerformanceCounter(&now);
        LONGLONG stop_at = now.QuadPart;
        record_stop();
        EXPECT_EQ(one_result().ok, 1);
        EXPECT_EQ(writer.overlapping, 0) << "the writer was called from two threads at once";
        EXPECT_TRUE(writer.refused.empty()) << writer.refused.front();
        EXPECT_EQ(sound.timed_lost, 0) << "the microphone's buffer overflowed: sound was lost at the device";

        std::wstring dir = out_folder + L"\\" + std::wstring(row, row + strlen(row));
        test_remove_tree(dir);
        CreateDirectoryW(out_folder.c_str(), nullptr);
        ASSERT_TRUE(CreateDirectoryW(dir.c_str(), nullptr));
        write_video(dir, fps);
        write_sound(dir);
        char text[512];
        snprintf(text, sizeof text,
                 "fps=%d\nsize=%ldx%ld\nwall_ms=%.1f\noffset_ms=%.1f\nclaps_ms=%.0f,%.0f\nflash_ms=%.0f\nburst_ms=%.0f\n"
                 "lost_frames=%ld\n",
                 fps, (long)AREA.right, (long)AREA.bottom, (double)(stop_at - clock_start) * 1000.0 / (double)scene.frequency,
                 (double)(clock_start - scene.epoch) * 1000.0 / (double)scene.frequency, CLAP_AT[0] * 1000,
                 CLAP_AT[1] * 1000, FLASH_S * 1000, BURST_S * 1000, (long)sound.timed_lost);
        ASSERT_TRUE(test_write_file(dir + L"\\expect.txt", text));
    }

    // The frames as a player shows them: one picture per slot of the frame grid, each the last
    // sample at or before the slot (black before the first), as raw BGRA at the frame rate.
    void write_video(const std::wstring& dir, int fps)
    {
        std::vector<const FakeSample*> frames;
        for (const FakeSample& s : writer.samples)
            if (s.stream == 0) frames.push_back(&s);
        ASSERT_FALSE(frames.empty());
        std::string black((size_t)AREA.right * AREA.bottom * 4, '\0'), raw;
        uint64_t end = grid_tick(frames.back()->time, fps) + 1;
        size_t next = 0;
        const std::string* shown = &black;
        for (uint64_t slot = 0; slot < end; slot++) {
            while (next < frames.size() && frames[next]->time <= record_sample_time(slot, fps)) {
                EXPECT_EQ(record_sample_time(grid_tick(frames[next]->time, fps), fps), frames[next]->time)
                    << "a frame off the grid";
                shown = &frames[next++]->bytes;
            }
            raw += *shown;
        }
        ASSERT_TRUE(test_write_file(dir + L"\\video.bgra", raw));
    }

    void write_sound(const std::wstring& dir)
    {
        std::string pcm;
        for (const FakeSample& s : writer.samples) {
            if (s.stream != 1) continue;
            size_t at = (size_t)((s.time * 48000 + 5000000) / 10000000) * 4;
            if (pcm.size() < at + s.bytes.size()) pcm.resize(at + s.bytes.size(), '\0');
            pcm.replace(at, s.bytes.size(), s.bytes);
        }
        uint8_t header[WAV_HEADER_BYTES];
        wav_header_build(header, 48000, 2, (uint32_t)pcm.size());
        ASSERT_TRUE(test_write_file(dir + L"\\sound.wav", std::string((const char*)header, sizeof header) + pcm));
    }

    std::wstring out_folder;
    ClapperScene scene = {};
    FakeAudioTimeline timeline;
};

TEST_F(Clapperboard, SlowEncoder)
{
    writer.video_write_ms = 50;  // one and a half frame intervals at 30 fps
    record_scene("slow_encoder", 30);
}

TEST_F(Clapperboard, OneLongStall)
{
    writer.stall_at = 45;  // about a second and a half in, between the claps
    writer.stall_ms = 600;
    record_scene("stall", 30);
}

}  // namespace
