#include "record/record.h"

#include <string.h>

#include "base/com.h"
#include "base/handoff.h"
#include "base/heap.h"
#include "base/log.h"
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
#include "record/sound_queue.h"
#include "record/video_source.h"
#include "snip/snip_name.h"

RecordingState g_recording;

namespace {

// At exit the file matters more than a quick exit: finalising a long recording can take a while.
const DWORD EXIT_WAIT_MS = 120000;
const ULONGLONG SILENCE_AFTER_MS = 400;
// Sound waits in the queue while the encoder is busy; a stall longer than this loses sound.
const uint32_t SOUND_QUEUE_SECONDS = 4;
const uint32_t SOUND_PIECE_FRAMES = 4096;
// How long a recording that ends without any frame waits for the desktop's picture.
const UINT LAST_PICTURE_WAIT_MS = 250;

// Sound on its way from the capture thread to the recording thread. The capture thread only
// copies a packet in under the lock, so it never waits for the encoder; the recording thread
// takes the packets out between frames. The lock lives as long as the process: a capture thread
// that outlives its stop still finds it, and finds the hand-off closed.
struct SoundHandOff {
    SRWLOCK lock;
    int open;  // packets are taken: from the start of writing until the recording finishes
    SoundQueue queue;
    ULONGLONG last_packet_tick;
};
SoundHandOff g_sound = {SRWLOCK_INIT, 0, {}, 0};

uint32_t g_last_number;  // recordings started in this process; user-interface thread only

int recording_flag(void) { return InterlockedCompareExchange(&g_recording.recording, 0, 0) != 0; }

void phase_set(LONG phase) { InterlockedExchange(&g_recording.phase, phase); }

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

// A WAV of this name is there already: the sound kept from an earlier recording that failed.
int sidecar_name_taken(const wchar_t* base)
{
    wchar_t wav[PATH_CAP];
    return snip_name_path(wav, PATH_CAP, base, L"wav") && GetFileAttributesW(wav) != INVALID_FILE_ATTRIBUTES;
}

// Claims the first free name of this second by creating it (an empty file the sink writer then
// writes over), so two recordings, or a recording and another program, never share a name. A
// name whose WAV is still there (the sound of a failed recording) is passed over, so that sound
// is never written over and the new recording still gets its sidecar.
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
        if (sidecar_name_taken(base)) continue;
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

// Room for the sound while the encoder is busy, made before any packet is taken.
int sound_queue_make(void)
{
    g_recording.sound_piece =
        (int16_t*)heap_alloc((size_t)SOUND_PIECE_FRAMES * g_recording.channels * sizeof(int16_t));
    AcquireSRWLockExclusive(&g_sound.lock);
    int made = sound_queue_init(&g_sound.queue, g_recording.sample_rate, g_recording.channels, SOUND_QUEUE_SECONDS);
    ReleaseSRWLockExclusive(&g_sound.lock);
    return made && g_recording.sound_piece;
}

// Closes the hand-off and lets go of the queue; a late packet then finds it closed.
void sound_queue_drop(void)
{
    AcquireSRWLockExclusive(&g_sound.lock);
    g_sound.open = 0;
    sound_queue_free(&g_sound.queue);
    ReleaseSRWLockExclusive(&g_sound.lock);
    heap_free(g_recording.sound_piece);
    g_recording.sound_piece = nullptr;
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
    if (!sound_queue_make()) {
        audio_capture_stop();
        sound_queue_drop();
        log_write(L"record: no memory for the sound queue, continuing silent");
        return;
    }
    if (!g_recording.mux_later && !aac_stream_add()) {
        audio_capture_stop();
        sound_queue_drop();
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
            sound_queue_drop();
            g_recording.audio_on = 0;
            log_write(L"record: no AAC encoder, continuing silent");
        }
    }
}

// Writing has begun: from now on the clock runs and packets are taken.
void writing_begins(void)
{
    LARGE_INTEGER frequency, now;
    QueryPerformanceFrequency(&frequency);
    QueryPerformanceCounter(&now);
    g_recording.clock_frequency = frequency.QuadPart;
    g_recording.clock_start = now.QuadPart;
    if (g_recording.audio_on) {
        AcquireSRWLockExclusive(&g_sound.lock);
        g_sound.last_packet_tick = GetTickCount64();
        g_sound.open = 1;
        ReleaseSRWLockExclusive(&g_sound.lock);
    }
    InterlockedExchange(&g_recording.recording, 1);
    phase_set(RECORD_RUNNING);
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
    writing_begins();
    return 0;
}

// ---- frames ----------------------------------------------------------------------------------

int64_t clock_now_100ns(void)
{
    LARGE_INTEGER now;
    QueryPerformanceCounter(&now);
    return record_counter_to_100ns(now.QuadPart - g_recording.clock_start, g_recording.clock_frequency);
}

int write_video_sample(IMFMediaBuffer* buffer, DWORD length, int64_t time)
{
    IMFSample* sample = nullptr;
    HRESULT hr = buffer->SetCurrentLength(length);
    if (SUCCEEDED(hr)) hr = record_platform()->create_sample(&sample);
    if (SUCCEEDED(hr)) hr = sample->AddBuffer(buffer);
    if (SUCCEEDED(hr)) hr = sample->SetSampleTime(time);
    if (SUCCEEDED(hr)) hr = sample->SetSampleDuration(record_frame_duration((uint32_t)g_recording.fps));
    // A failing WriteSample loses one frame; the recording goes on.
    if (SUCCEEDED(hr)) hr = g_recording.writer->WriteSample(g_recording.video_stream, sample);
    com_release(&sample);
    return SUCCEEDED(hr);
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

// Encodes the capture texture's picture (or black) as the frame of `tick`; 1 when it was written.
int frame_write(uint64_t tick, int black)
{
    DWORD length = g_recording.width * g_recording.height * (g_recording.hdr10 ? 3 : 4);
    IMFMediaBuffer* buffer = nullptr;
    BYTE* bytes = nullptr;
    int written = 0;
    if (FAILED(record_platform()->create_memory_buffer(length, &buffer))) return 0;
    if (SUCCEEDED(buffer->Lock(&bytes, nullptr, nullptr))) {
        int filled = 1;
        if (black) record_black_frame(bytes, g_recording.width, g_recording.height, g_recording.hdr10);
        else filled = frame_fill(bytes);
        buffer->Unlock();
        if (filled) written = write_video_sample(buffer, length, record_sample_time(tick, (uint32_t)g_recording.fps));
    }
    com_release(&buffer);
    if (g_recording.hdr10 && !black) raise_light_levels();
    if (written) {
        g_recording.frames_written++;
        g_recording.last_tick = tick;
    }
    return written;
}

// The last frame goes at the tick of the stop, so the video lasts as long as the recording did.
// A recording stopped before any frame came (during set-up, on a desktop that has not yet given
// a picture) waits a moment for one, and takes black when none comes: the writer refuses to
// finish a stream without a sample, and the sound must not be lost with it.
void final_frame_write(void)
{
    uint32_t fps = (uint32_t)g_recording.fps;
    LONGLONG stop_at = InterlockedCompareExchange64(&g_recording.stop_at, 0, 0);
    int64_t stop = stop_at ? record_counter_to_100ns(stop_at - g_recording.clock_start, g_recording.clock_frequency)
                           : clock_now_100ns();
    uint64_t tick = record_tick_at(fps, stop);
    if (g_recording.frames_written) {
        if (tick > g_recording.last_tick) frame_write(tick, 0);
        return;
    }
    if (!g_recording.duplication) video_source_reopen();
    int have_picture = g_recording.duplication && video_source_acquire_within(LAST_PICTURE_WAIT_MS);
    if (have_picture && frame_write(tick, 0)) return;
    log_write(L"record: no picture of the display came; the video is one black frame");
    frame_write(tick, 1);
}

// A device removed by a driver update, a reset or a GPU switch does not come back: the
// recording ends with what it has.
int device_removed(void)
{
    HRESULT reason = record_platform()->device_removed_reason(g_recording.device);
    if (SUCCEEDED(reason)) return 0;
    log_write(L"record: the graphics device was removed (0x%08lX); the recording ends with what it has",
              (unsigned long)reason);
    return 1;
}

// ---- sound -----------------------------------------------------------------------------------

// Null frames are silence.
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

void write_silence(int64_t frames)
{
    while (frames > 0) {
        uint32_t n = frames < SOUND_PIECE_FRAMES ? (uint32_t)frames : SOUND_PIECE_FRAMES;
        write_audio_frames(nullptr, n);
        frames -= n;
    }
}

// The queue drops what does not fit; the log says how much, once per loss.
void sound_loss_log(uint64_t lost_frames)
{
    if (lost_frames <= g_recording.sound_lost_logged) return;
    uint64_t ms = (lost_frames - g_recording.sound_lost_logged) * 1000 / g_recording.sample_rate;
    g_recording.sound_lost_logged = lost_frames;
    log_write(L"record: the sound queue was full while the encoder was busy; %llu ms of sound lost",
              (unsigned long long)ms);
}

// Moves the queued packets into the file, each at its capture time: a packet after a gap (a
// loopback endpoint is silent while nothing plays) comes after silence up to that time.
// Returns the tick count of the last packet that came.
ULONGLONG sound_drain(void)
{
    // Capture times are the performance counter in 100 ns units.
    int64_t start = record_counter_to_100ns(g_recording.clock_start, g_recording.clock_frequency);
    for (;;) {
        int64_t captured = 0;
        AcquireSRWLockExclusive(&g_sound.lock);
        uint32_t n = sound_queue_pop(&g_sound.queue, g_recording.sound_piece, SOUND_PIECE_FRAMES, &captured);
        uint64_t lost = g_sound.queue.lost_frames;
        ULONGLONG last_packet = g_sound.last_packet_tick;
        ReleaseSRWLockExclusive(&g_sound.lock);
        sound_loss_log(lost);
        if (n == 0) return last_packet;
        // No sound is captured in the future: a wrong device time stamp must not become hours of
        // silence.
        int64_t at = captured - start, now = clock_now_100ns();
        write_silence(record_sound_gap(g_recording.sample_rate, at < now ? at : now, g_recording.audio_frames));
        write_audio_frames(g_recording.sound_piece, n);
    }
}

// While no packets come, the sound track is topped up with silence to a quarter second behind
// the clock, so the two streams stay together.
void fill_silence(ULONGLONG last_packet_tick)
{
    if (GetTickCount64() - last_packet_tick < SILENCE_AFTER_MS) return;
    write_silence(record_silence_missing(g_recording.sample_rate, clock_now_100ns(), g_recording.audio_frames));
}

// ---- the loop and the end --------------------------------------------------------------------

// The tick of a picture just acquired: when the desktop showed it, on the grid after the last
// frame and no later than this pass.
uint64_t picture_tick(uint64_t tick)
{
    int64_t shown = record_counter_to_100ns(g_recording.picture_at - g_recording.clock_start, g_recording.clock_frequency);
    uint64_t earliest = g_recording.frames_written ? g_recording.last_tick + 1 : 0;
    return record_picture_tick(tick, earliest, (uint32_t)g_recording.fps, shown);
}

// Fixed rate on an absolute schedule: every pass encodes the latest picture (repeating it while
// the screen stands still) and the sound that came meanwhile, then waits for its due time, so
// sample times stay on the grid whatever the real delays. A pass that ends past the next slot
// (a slow encoder, a stall) moves on to the slot the clock is in: the video keeps real time and
// stays with its sound, and the slots passed over are dropped frames.
void frame_loop(void)
{
    uint32_t fps = (uint32_t)g_recording.fps;
    DWORD frame_ms = 1000 / fps;
    int have_picture = 0;
    RecordPacing* pacing = &g_recording.pacing;
    for (uint64_t tick = 0;;) {
        int64_t pass_start = clock_now_100ns();
        record_pacing_note(pacing, tick, fps, pass_start / 10000);
        uint64_t at = tick;
        if (g_recording.duplication && video_source_acquire()) {
            have_picture = 1;
            at = picture_tick(tick);
            pacing->dropped += tick - at;
        }
        if (have_picture) frame_write(at, 0);
        if (g_recording.audio_on) fill_silence(sound_drain());
        int64_t pass_end = clock_now_100ns();
        record_pacing_work(pacing, pass_end - pass_start);
        tick = record_next_tick(tick, fps, pass_end, &pacing->dropped);
        int64_t elapsed_ms = pass_end / 10000;
        if (WaitForSingleObject(g_recording.stop_event, record_wait_ms(tick, fps, elapsed_ms)) == WAIT_OBJECT_0) break;
        // A lost display comes back when the desktop does; meanwhile the last picture repeats.
        if (g_recording.duplication || video_source_reopen()) continue;
        if (device_removed() || WaitForSingleObject(g_recording.stop_event, frame_ms) == WAIT_OBJECT_0) break;
    }
    log_write(L"record: %llu passes, %llu late by more than a frame, worst %lld ms late, %llu frames dropped; "
              L"a pass works %.1f ms on average, %.1f ms at most",
              (unsigned long long)pacing->passes, (unsigned long long)pacing->late, (long long)pacing->worst_ms,
              (unsigned long long)pacing->dropped,
              pacing->passes ? (double)pacing->work_100ns / 10000.0 / (double)pacing->passes : 0.0,
              (double)pacing->worst_work_100ns / 10000.0);
}

// The sound that is still on its way goes in, and silence brings the track to the video's end:
// the writer refuses to finish a stream without a sample, and the file's streams end together.
void sound_finish(void)
{
    AcquireSRWLockExclusive(&g_sound.lock);
    g_sound.open = 0;
    ReleaseSRWLockExclusive(&g_sound.lock);
    if (!g_recording.audio_on) return;
    sound_drain();
    int64_t video_end = record_sample_time(g_recording.last_tick + 1, (uint32_t)g_recording.fps);
    write_silence((int64_t)g_recording.sample_rate * video_end / 10000000 - g_recording.audio_frames);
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
    phase_set(RECORD_FINISHING);
    final_frame_write();
    audio_capture_stop();  // what was captured until now is in the queue
    sound_finish();
    HRESULT hr = g_recording.writer->Finalize();
    sidecar_close();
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
    sound_queue_drop();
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
    HWND host = g_recording.host_window;
    UINT message = g_recording.finished_message;
    // From here on this thread touches nothing of the recording: a new one may start.
    phase_set(RECORD_IDLE);
    if (!handoff_post(host, message, r->number, r)) heap_free(r);
}

DWORD WINAPI record_thread(void*)
{
    HRESULT com = CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    const RecordPlatform* mf = record_platform();
    mf->mf_startup(MF_VERSION, MFSTARTUP_LITE);
    int error = set_up();
    if (error) {
        phase_set(RECORD_FINISHING);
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

// The thread handle and stop event of a recording whose thread no longer touches them.
void release_thread_objects(void)
{
    if (g_recording.thread) CloseHandle(g_recording.thread);
    g_recording.thread = nullptr;
    if (g_recording.stop_event) CloseHandle(g_recording.stop_event);
    g_recording.stop_event = nullptr;
}

}  // namespace

int record_start(HWND host_window, UINT finished_message, const RecordRequest* request)
{
    if (!request || record_phase() != RECORD_IDLE) {
        // Setting up, recording or finishing: its state is not ours to clear.
        if (request) log_write(L"record: the previous recording is still running, not starting another");
        return 0;
    }
    release_thread_objects();
    g_recording = RecordingState{};
    g_recording.area = request->area;
    g_recording.audio = request->audio;
    g_recording.fps = record_clamp_fps(request->fps);
    g_recording.host_window = host_window;
    g_recording.finished_message = finished_message;
    g_recording.number = ++g_last_number;
    settings_snapshot(&g_recording.settings);
    g_recording.result = (RecordResult*)heap_alloc_zero(sizeof(RecordResult));
    if (!g_recording.result) return 0;
    g_recording.result->number = g_recording.number;
    g_recording.stop_event = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    phase_set(RECORD_SETTING_UP);
    if (g_recording.stop_event) g_recording.thread = CreateThread(nullptr, 0, record_thread, nullptr, 0, nullptr);
    if (!g_recording.thread) {
        phase_set(RECORD_IDLE);
        release_thread_objects();
        heap_free(g_recording.result);
        g_recording.result = nullptr;
        return 0;
    }
    return 1;
}

// Only asks: the thread finishes the file and reports, and the user-interface thread (which also
// runs the keyboard hook) goes on at once.
void record_stop(void)
{
    if (!g_recording.stop_event) return;
    LARGE_INTEGER now;
    QueryPerformanceCounter(&now);
    InterlockedCompareExchange64(&g_recording.stop_at, now.QuadPart, 0);  // the first stop counts
    SetEvent(g_recording.stop_event);
}

void record_stop_before_exit(void)
{
    record_stop();
    if (!g_recording.thread) return;
    if (WaitForSingleObject(g_recording.thread, EXIT_WAIT_MS) != WAIT_OBJECT_0) {
        log_write(L"record: the recording did not end within %lu ms", (unsigned long)EXIT_WAIT_MS);
        return;
    }
    release_thread_objects();
}

int record_take_result(const RecordResult* result)
{
    if (!result || result->number != g_recording.number) return 0;
    // Its thread posted this as its last act on the recording.
    release_thread_objects();
    return 1;
}

int record_phase(void) { return (int)InterlockedCompareExchange(&g_recording.phase, 0, 0); }

int record_is_active(void) { return recording_flag(); }

uint32_t record_elapsed_ms(void)
{
    if (!recording_flag() || g_recording.clock_frequency <= 0) return 0;
    return (uint32_t)(clock_now_100ns() / 10000);
}

void on_audio_packet(void*, const int16_t* frames, uint32_t count, int64_t capture_100ns)
{
    AcquireSRWLockExclusive(&g_sound.lock);
    if (g_sound.open) {
        sound_queue_push(&g_sound.queue, frames, count, capture_100ns);
        g_sound.last_packet_tick = GetTickCount64();
    }
    ReleaseSRWLockExclusive(&g_sound.lock);
}
