#include "record/record.h"

#include <string.h>

#include "base/com.h"
#include "base/handoff.h"
#include "base/heap.h"
#include "base/log.h"
#include "base/texture_desc.h"
#include "base/text.h"
#include "lang/lang.h"
#include "lang/strings.h"
#include "media/mp4_tag.h"
#include "media/remux.h"
#include "media/wav_sidecar.h"
#include "record/audio_capture.h"
#include "record/encoder_probe.h"
#include "record/hdr_video.h"
#include "record/record_clock.h"
#include "record/record_platform.h"
#include "record/record_state.h"
#include "record/video_source.h"
#include "snip/snip_name.h"

RecordingState g_recording;

namespace {

const DWORD STOP_WAIT_MS = 15000;
// At exit the file matters more than a quick exit: finalising a long recording can take a while.
const DWORD EXIT_WAIT_MS = 120000;
const ULONGLONG SILENCE_AFTER_MS = 400;

int recording_flag(void) { return InterlockedCompareExchange(&g_recording.recording, 0, 0) != 0; }

// The first error of a recording is the one the user reads.
void record_fail(int key)
{
    wchar_t text[128];
    lang_copy_format(text, 128, key);
    if (!g_recording.result->error[0]) text_copy(g_recording.result->error, 128, text);
    log_write(L"record: %s", text);
}

// ---- set-up ----------------------------------------------------------------------------------

// HEVC 10-bit needs float frames to convert; without them the user's choice is ranked for an
// 8-bit file, and failing that the first other codec that works is taken.
int hevc_fallback(void)
{
    if (g_recording.codec != CODEC_HEVC10 || (g_recording.hdr10 && g_recording.float_capture)) return 1;
    g_recording.hdr10 = 0;
    int codec = encoder_resolve(encoder_parse_key(g_recording.settings.RecordEncoder), 0);
    if (codec == CODEC_NONE || codec == CODEC_HEVC10) codec = encoder_next_usable(CODEC_HEVC10);
    if (codec == CODEC_NONE) return 0;
    log_write(L"record: no float duplication, falling back to %s", encoder_ui_name(codec));
    g_recording.codec = codec;
    return 1;
}

int capture_texture_create(void)
{
    if (g_recording.float_capture) {
        if (!video_source_converter_create()) return 0;
        int roll_off = g_recording.settings.HdrSdrRollOff;
        hdr_converter_set_sdr(g_recording.converter, g_recording.sdr_white, roll_off);
        if (!g_recording.hdr10)
            log_write(L"record: float capture, tone-mapped to 8-bit at %.0f nits white%s", g_recording.sdr_white,
                      roll_off ? L", highlights rolled off" : L"");
        return 1;
    }
    return video_source_staging_create();
}

// Claims the first free name of this second by creating it (an empty file the sink writer then
// writes over), so two recordings, or a recording and another program, never share a name.
int claim_output_name(void)
{
    wchar_t folder[PATH_CAP];
    wchar_t* path = g_recording.result->mp4_path;
    if (!folder_videos_of(&g_recording.settings, folder, PATH_CAP)) return 0;
    SYSTEMTIME now;
    GetLocalTime(&now);
    SnipTime t = {now.wYear, now.wMonth, now.wDay, now.wHour, now.wMinute, now.wSecond};
    for (int n = SNIP_NAME_FIRST; n <= SNIP_NAME_LAST; n++) {
        wchar_t base[PATH_CAP];
        if (!snip_name_base_as(base, PATH_CAP, folder, L"Recording", &t, n) ||
            !snip_name_path(path, PATH_CAP, base, L"mp4"))
            break;
        HANDLE file = CreateFileW(path, GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (file != INVALID_HANDLE_VALUE) {
            CloseHandle(file);
            return 1;
        }
        DWORD error = GetLastError();
        if (error != ERROR_FILE_EXISTS && error != ERROR_ALREADY_EXISTS) {
            log_write(L"record: cannot create %s (%lu)", path, (unsigned long)error);
            break;
        }
    }
    path[0] = 0;
    return 0;
}

int create_output_file(void)
{
    IMFAttributes* attributes = nullptr;
    if (!claim_output_name()) return 0;
    HRESULT hr = record_writer_attributes(&attributes);
    if (SUCCEEDED(hr))
        hr = record_platform()->create_sink_writer(g_recording.result->mp4_path, nullptr, attributes,
                                                   &g_recording.writer);
    if (FAILED(hr)) log_write(L"record: sink writer on %s failed 0x%08lX", g_recording.result->mp4_path, (unsigned long)hr);
    com_release(&attributes);
    return SUCCEEDED(hr);
}

// The sidecar's name: the MP4's with ".wav" for ".mp4".
int sidecar_path(wchar_t* path, const wchar_t* mp4_path)
{
    size_t length = text_length(mp4_path);
    if (length < 4 || !text_copy(path, PATH_CAP, mp4_path)) return 0;
    text_copy(path + length - 4, 5, L".wav");
    return 1;
}

int aac_stream_add(void)
{
    return audio_stream_configure(g_recording.writer, g_recording.sample_rate, g_recording.channels,
                                  &g_recording.audio_stream);
}

// Three ways for the sound: AAC only; AAC with a WAV copy beside it; or the WAV alone while
// recording, muxed into the MP4 afterwards. Sound problems never end a recording.
void sound_set_up(void)
{
    const Settings* s = &g_recording.settings;
    if (g_recording.audio == 0) return;
    g_recording.mux_later = s->RecordWavSidecar && s->RecordMuxFromWav;
    AudioFormat format = {};
    if (!audio_capture_start(g_recording.audio, s->RecordRawAudio, &format, on_audio_packet, nullptr)) {
        log_write(L"record: audio could not be opened, continuing silent");
        return;
    }
    g_recording.sample_rate = format.sample_rate;
    g_recording.channels = format.channels;
    if (!g_recording.mux_later && !aac_stream_add()) {
        audio_capture_stop();
        log_write(L"record: no AAC encoder, continuing without sound");
        return;
    }
    g_recording.audio_on = 1;
    wchar_t* wav_path = g_recording.result->wav_path;
    if (s->RecordWavSidecar) {
        if (sidecar_path(wav_path, g_recording.result->mp4_path))
            g_recording.wav = wav_sidecar_open(wav_path, format.sample_rate, format.channels);
        if (!g_recording.wav) wav_path[0] = 0;
    }
    if (g_recording.mux_later && !g_recording.wav) {
        log_write(L"record: no sidecar, encoding AAC live instead");
        g_recording.mux_later = 0;
        if (!aac_stream_add()) {
            audio_capture_stop();
            g_recording.audio_on = 0;
            log_write(L"record: no AAC encoder, continuing silent");
        }
    }
}

// 0 when writing began, else the error key that ends the recording.
int set_up(void)
{
    if (!video_plan_choose()) return ERR_NO_ENCODER;
    if (!video_source_open()) return ERR_NO_DISPLAY;
    if (!record_frame_size(&g_recording.clip, &g_recording.width, &g_recording.height)) return ERR_AREA_SMALL;
    if (!hevc_fallback()) return ERR_NO_ENCODER;
    if (!capture_texture_create()) return g_recording.float_capture ? ERR_HDR_SETUP : ERR_CAPTURE_BUF;
    if (!create_output_file()) return ERR_FILE_CREATE;
    if (!video_stream_configure(g_recording.writer, g_recording.codec, g_recording.width, g_recording.height,
                                (UINT32)g_recording.fps, &g_recording.video_stream))
        return ERR_ENC_FORMAT;
    sound_set_up();
    HRESULT hr = g_recording.writer->BeginWriting();
    if (FAILED(hr)) {
        log_write(L"record: BeginWriting failed 0x%08lX", (unsigned long)hr);
        return ERR_ENC_START;
    }
    LARGE_INTEGER frequency, now;
    QueryPerformanceFrequency(&frequency);
    QueryPerformanceCounter(&now);
    g_recording.clock_frequency = frequency.QuadPart;
    g_recording.clock_start = now.QuadPart;
    g_recording.last_audio_tick = GetTickCount64();
    InterlockedExchange(&g_recording.recording, 1);
    return 0;
}

// ---- frames ----------------------------------------------------------------------------------

int64_t clock_now_100ns(void)
{
    LARGE_INTEGER now;
    QueryPerformanceCounter(&now);
    return record_counter_to_100ns(now.QuadPart - g_recording.clock_start, g_recording.clock_frequency);
}

void write_video_sample(IMFMediaBuffer* buffer, DWORD length, int64_t time)
{
    IMFSample* sample = nullptr;
    buffer->SetCurrentLength(length);
    if (FAILED(record_platform()->create_sample(&sample))) return;
    if (SUCCEEDED(sample->AddBuffer(buffer))) {
        sample->SetSampleTime(time);
        sample->SetSampleDuration(record_frame_duration((uint32_t)g_recording.fps));
        // A failing WriteSample loses one frame; the recording goes on.
        EnterCriticalSection(&g_recording.lock);
        g_recording.writer->WriteSample(g_recording.video_stream, sample);
        LeaveCriticalSection(&g_recording.lock);
    }
    com_release(&sample);
}

void raise_light_levels(void)
{
    double peak = 0, mean = 0;
    hdr_converter_light_levels(g_recording.converter, &peak, &mean);
    Mp4ColourInfo* c = &g_recording.colour;
    if (peak > c->max_cll) c->max_cll = (float)peak;
    if (mean > c->max_fall) c->max_fall = (float)mean;
}

// Fills the frame from the capture texture: P010 or tone-mapped BGRA from the float source, or
// the 8-bit staging texture's rows.
int frame_fill(BYTE* bytes)
{
    if (g_recording.hdr10) return hdr_converter_to_p010(g_recording.converter, bytes);
    UINT32 row = g_recording.width * 4;
    if (g_recording.float_capture) return hdr_converter_to_bgra(g_recording.converter, bytes, row);
    return video_source_read_8bit(bytes);
}

void encode_frame(int64_t time)
{
    DWORD length = g_recording.width * g_recording.height * (g_recording.hdr10 ? 3 : 4);
    IMFMediaBuffer* buffer = nullptr;
    BYTE* bytes = nullptr;
    if (FAILED(record_platform()->create_memory_buffer(length, &buffer))) return;
    if (SUCCEEDED(buffer->Lock(&bytes, nullptr, nullptr))) {
        int filled = frame_fill(bytes);
        buffer->Unlock();
        if (filled) write_video_sample(buffer, length, time);
    }
    com_release(&buffer);
    if (g_recording.hdr10) raise_light_levels();
}

// ---- sound -----------------------------------------------------------------------------------

// The caller holds the recording lock. Null frames are silence.
void write_audio_frames(const int16_t* frames, uint32_t count)
{
    uint32_t bytes = count * g_recording.channels * 2;
    if (bytes == 0 || g_recording.sample_rate == 0) return;
    if (g_recording.mux_later) {
        if (g_recording.wav) wav_sidecar_write(g_recording.wav, frames, count);
        g_recording.audio_frames += count;
        return;
    }
    const RecordPlatform* mf = record_platform();
    IMFMediaBuffer* buffer = nullptr;
    IMFSample* sample = nullptr;
    BYTE* data = nullptr;
    if (FAILED(mf->create_memory_buffer(bytes, &buffer))) return;
    if (FAILED(buffer->Lock(&data, nullptr, nullptr))) {
        com_release(&buffer);
        return;
    }
    if (frames) memcpy(data, frames, bytes);
    else memset(data, 0, bytes);
    buffer->Unlock();
    buffer->SetCurrentLength(bytes);
    if (SUCCEEDED(mf->create_sample(&sample))) {
        sample->AddBuffer(buffer);
        sample->SetSampleTime(g_recording.audio_frames * 10000000 / g_recording.sample_rate);
        sample->SetSampleDuration((int64_t)((uint64_t)count * 10000000 / g_recording.sample_rate));
        g_recording.writer->WriteSample(g_recording.audio_stream, sample);
        com_release(&sample);
    }
    if (g_recording.wav) wav_sidecar_write(g_recording.wav, frames, count);
    g_recording.audio_frames += count;
    com_release(&buffer);
}

// While no packets come (a loopback endpoint delivers nothing while nothing plays), the sound
// track is topped up with silence to a quarter second behind the clock.
void fill_silence(void)
{
    if (GetTickCount64() - g_recording.last_audio_tick < SILENCE_AFTER_MS) return;
    EnterCriticalSection(&g_recording.lock);
    int64_t missing = record_silence_missing(g_recording.sample_rate, clock_now_100ns(), g_recording.audio_frames);
    while (missing > 0) {
        uint32_t n = missing < 4096 ? (uint32_t)missing : 4096;
        write_audio_frames(nullptr, n);
        missing -= n;
    }
    LeaveCriticalSection(&g_recording.lock);
}

// ---- the loop and the end --------------------------------------------------------------------

// Fixed rate on an absolute schedule: every pass encodes the latest picture (repeating it while
// the screen stands still), then waits for its due time, so sample times stay on the grid
// whatever the real delays.
void frame_loop(void)
{
    uint32_t fps = (uint32_t)g_recording.fps;
    DWORD frame_ms = 1000 / fps;
    int have_picture = 0;
    RecordPacing* pacing = &g_recording.pacing;
    for (uint64_t tick = 0;; ) {
        record_pacing_note(pacing, tick, fps, clock_now_100ns() / 10000);
        if (g_recording.duplication && video_source_acquire()) have_picture = 1;
        if (have_picture) encode_frame(record_sample_time(tick, fps));
        tick++;
        if (g_recording.audio_on && g_recording.sample_rate) fill_silence();
        int64_t elapsed_ms = clock_now_100ns() / 10000;
        if (WaitForSingleObject(g_recording.stop_event, record_wait_ms(tick, fps, elapsed_ms)) == WAIT_OBJECT_0) break;
        // A lost display comes back when the desktop does; meanwhile the last picture repeats.
        if (!g_recording.duplication && !video_source_reopen() &&
            WaitForSingleObject(g_recording.stop_event, frame_ms) == WAIT_OBJECT_0)
            break;
    }
    log_write(L"record: %llu passes, %llu late by more than a frame, worst %lld ms late",
              (unsigned long long)pacing->passes, (unsigned long long)pacing->late, (long long)pacing->worst_ms);
}

// The sidecar is closed with the file: a cleanly closed one is whole sound, kept even when the
// MP4 cannot be finalised.
void sidecar_close(void)
{
    if (!g_recording.wav) return;
    if (wav_sidecar_close(g_recording.wav)) g_recording.wav_complete = 1;
    else g_recording.result->wav_path[0] = 0;
    g_recording.wav = nullptr;
}

// Sidecar-only sound: the MP4's sound track is built from the WAV now. The WAV goes only once
// the MP4 holds the sound.
void mux_from_sidecar(void)
{
    RecordResult* r = g_recording.result;
    if (!g_recording.mux_later || !r->wav_path[0]) return;
    if (!remux_from_sidecar(r->mp4_path, r->wav_path)) {
        log_write(L"record: the sound could not be muxed in; the video is silent and the sound is in the .wav");
        return;
    }
    if (DeleteFileW(r->wav_path)) r->wav_path[0] = 0;
    else log_write(L"record: the sidecar could not be removed (%lu)", (unsigned long)GetLastError());
}

// The colour description of an HDR10 file, written after anything that rewrites the file.
void tag_hdr10(void)
{
    Mp4ColourInfo* c = &g_recording.colour;
    c->colour_primaries = 9;           // BT.2020
    c->transfer_characteristics = 16;  // SMPTE ST 2084
    c->matrix_coefficients = 9;        // BT.2020 non-constant luminance
    c->full_range = 0;
    mp4_tag_colour(g_recording.result->mp4_path, c);
}

void finish(void)
{
    g_recording.result->seconds = record_elapsed_ms() / 1000;
    InterlockedExchange(&g_recording.recording, 0);
    audio_capture_stop();  // no packet may arrive while the file is finalised
    EnterCriticalSection(&g_recording.lock);
    HRESULT hr = g_recording.writer->Finalize();
    sidecar_close();
    LeaveCriticalSection(&g_recording.lock);
    if (FAILED(hr)) {
        log_write(L"record: Finalize failed 0x%08lX", (unsigned long)hr);
        record_fail(ERR_FINALISE);
        return;
    }
    g_recording.result->ok = 1;
    mux_from_sidecar();
    if (g_recording.hdr10) tag_hdr10();
}

void clean_up(void)
{
    InterlockedExchange(&g_recording.recording, 0);
    audio_capture_stop();
    if (g_recording.wav) wav_sidecar_close(g_recording.wav);
    g_recording.wav = nullptr;
    com_release(&g_recording.writer);
    hdr_converter_destroy(g_recording.converter);
    g_recording.converter = nullptr;
    com_release(&g_recording.staging);
    com_release(&g_recording.duplication);
    com_release(&g_recording.context);
    com_release(&g_recording.device);
}

// Exactly one result per started recording. A failed recording leaves no file of its own,
// except a sidecar closed cleanly, which is whole sound the user recorded.
void post_result(void)
{
    RecordResult* r = g_recording.result;
    g_recording.result = nullptr;
    if (!r->ok) {
        if (r->mp4_path[0]) DeleteFileW(r->mp4_path);
        if (r->wav_path[0] && !g_recording.wav_complete) {
            DeleteFileW(r->wav_path);
            r->wav_path[0] = 0;
        }
    }
    log_write(L"record: ended ok=%d %lus %s", (int)r->ok, (unsigned long)r->seconds, r->mp4_path);
    if (!handoff_post(g_recording.host_window, g_recording.finished_message, r)) heap_free(r);
}

DWORD WINAPI record_thread(void*)
{
    HRESULT com = CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    const RecordPlatform* mf = record_platform();
    mf->mf_startup(MF_VERSION, MFSTARTUP_LITE);
    int error = set_up();
    if (error) {
        record_fail(error);
    } else {
        frame_loop();
        finish();
    }
    clean_up();
    mf->mf_shutdown();
    if (SUCCEEDED(com)) CoUninitialize();
    post_result();
    return 0;
}

// The thread handle, stop event and lock of a recording whose thread has ended.
void release_thread_objects(void)
{
    if (g_recording.thread) CloseHandle(g_recording.thread);
    g_recording.thread = nullptr;
    if (g_recording.stop_event) {
        CloseHandle(g_recording.stop_event);
        g_recording.stop_event = nullptr;
        DeleteCriticalSection(&g_recording.lock);
    }
}

int thread_alive(void) { return g_recording.thread && WaitForSingleObject(g_recording.thread, 0) == WAIT_TIMEOUT; }

void stop_within(DWORD ms)
{
    if (g_recording.stop_event) SetEvent(g_recording.stop_event);
    if (!g_recording.thread) return;
    if (WaitForSingleObject(g_recording.thread, ms) != WAIT_OBJECT_0) {
        // Its event and lock stay with it: they are released once it has ended.
        log_write(L"record: the recording did not end within %lu ms", (unsigned long)ms);
        return;
    }
    release_thread_objects();
}

}  // namespace

int record_start(HWND host_window, UINT finished_message, const RecordRequest* request)
{
    if (!request || recording_flag()) return 0;
    if (thread_alive()) {
        // Setting up or finishing: its state is not ours to clear.
        log_write(L"record: the previous recording is still running, not starting another");
        return 0;
    }
    release_thread_objects();
    g_recording = RecordingState{};
    g_recording.area = request->area;
    g_recording.audio = request->audio;
    g_recording.fps = record_clamp_fps(request->fps);
    g_recording.host_window = host_window;
    g_recording.finished_message = finished_message;
    settings_snapshot(&g_recording.settings);
    g_recording.result = (RecordResult*)heap_alloc_zero(sizeof(RecordResult));
    if (!g_recording.result) return 0;
    InitializeCriticalSection(&g_recording.lock);
    g_recording.stop_event = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    if (g_recording.stop_event) g_recording.thread = CreateThread(nullptr, 0, record_thread, nullptr, 0, nullptr);
    if (!g_recording.thread) {
        if (g_recording.stop_event) CloseHandle(g_recording.stop_event);
        g_recording.stop_event = nullptr;
        DeleteCriticalSection(&g_recording.lock);
        heap_free(g_recording.result);
        g_recording.result = nullptr;
        return 0;
    }
    return 1;
}

void record_stop(void) { stop_within(STOP_WAIT_MS); }

void record_stop_before_exit(void) { stop_within(EXIT_WAIT_MS); }

int record_is_active(void) { return recording_flag(); }

uint32_t record_elapsed_ms(void)
{
    if (!recording_flag() || g_recording.clock_frequency <= 0) return 0;
    return (uint32_t)(clock_now_100ns() / 10000);
}

void on_audio_packet(void*, const int16_t* frames, uint32_t count)
{
    if (!g_recording.writer || !g_recording.audio_on || !recording_flag()) return;
    EnterCriticalSection(&g_recording.lock);
    g_recording.last_audio_tick = GetTickCount64();
    write_audio_frames(frames, count);
    LeaveCriticalSection(&g_recording.lock);
}
