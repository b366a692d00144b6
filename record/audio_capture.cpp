// Sound capture through the shared-mode audio client: one session per recording, polled every
// 10 ms by its own thread. The session belongs to both the recording thread and the capture
// thread, and whichever lets go last releases it: a capture thread that outlives the bounded wait
// of audio_capture_stop never finds its clients, mix format or stop event released under it.
#include "record/audio_capture.h"

#include <audioclient.h>
#include <mmdeviceapi.h>
#include <mmreg.h>

#include "base/com.h"
#include "base/heap.h"
#include "base/log.h"
#include "record/audio_convert.h"
#include "record/record_clock.h"
#include "record/record_platform.h"

namespace {

const REFERENCE_TIME BUFFER_100NS = 2000000;  // 200 ms
const DWORD POLL_MS = 10;
const DWORD STOP_WAIT_MS = 2000;

// The sub-format GUIDs of an extensible format: the plain format tag in the first field of
// the KS base GUID (kept here rather than linked from ksuser).
const GUID SUBTYPE_PCM = {0x00000001, 0x0000, 0x0010, {0x80, 0x00, 0x00, 0xaa, 0x00, 0x38, 0x9b, 0x71}};
const GUID SUBTYPE_FLOAT = {0x00000003, 0x0000, 0x0010, {0x80, 0x00, 0x00, 0xaa, 0x00, 0x38, 0x9b, 0x71}};

struct AudioSession {
    volatile LONG refs;  // the starter's and the capture thread's
    IAudioClient* audio_client;
    IAudioCaptureClient* capture_client;
    WAVEFORMATEX* mix_format;  // from GetMixFormat, freed with CoTaskMemFree
    AudioMixFormat mix;
    uint32_t out_channels;
    HANDLE stop_event;  // manual reset
    AudioPacketCallback callback;
    void* context;
};

struct AudioState {
    AudioSession* session;  // the starter's reference while capture runs
    HANDLE thread;
};
AudioState g_audio;

void session_release(AudioSession* s)
{
    if (!s || InterlockedDecrement(&s->refs) > 0) return;
    com_release(&s->capture_client);
    if (s->audio_client) s->audio_client->Stop();
    com_release(&s->audio_client);
    CoTaskMemFree(s->mix_format);
    if (s->stop_event) CloseHandle(s->stop_event);
    heap_free(s);
}

// A device that is gone answers every later call the same way: capture cannot go on.
int device_lost(HRESULT hr) { return hr == AUDCLNT_E_DEVICE_INVALIDATED || hr == AUDCLNT_E_SERVICE_NOT_RUNNING; }

int failed(const wchar_t* step, HRESULT hr)
{
    if (SUCCEEDED(hr)) return 0;
    log_write(L"audio: %s failed 0x%08lX", step, (unsigned long)hr);
    return 1;
}

AudioMixFormat mix_from_wave(const WAVEFORMATEX* w)
{
    AudioMixFormat m = {w->wFormatTag, AUDIO_SUB_NONE, w->nChannels, w->wBitsPerSample, 0};
    if (w->wFormatTag == WAVE_FORMAT_EXTENSIBLE && w->cbSize >= 22) {
        const WAVEFORMATEXTENSIBLE* x = (const WAVEFORMATEXTENSIBLE*)w;
        m.valid_bits = x->Samples.wValidBitsPerSample;
        m.sub_format = IsEqualGUID(x->SubFormat, SUBTYPE_FLOAT) ? AUDIO_SUB_FLOAT
                       : IsEqualGUID(x->SubFormat, SUBTYPE_PCM) ? AUDIO_SUB_PCM
                                                                : AUDIO_SUB_OTHER;
    } else if (w->wFormatTag == WAVE_FORMAT_EXTENSIBLE) {
        m.sub_format = AUDIO_SUB_OTHER;  // too short to carry its sub-format
    }
    return m;
}

// Raw mode goes before Initialize. A client without IAudioClient2 (before Windows 8.1) has no
// raw mode and says nothing about it.
void set_raw_mode(IAudioClient* client, int raw)
{
    IAudioClient2* client2 = nullptr;
    if (!raw) {
        log_write(L"audio: raw mode disabled by settings");
        return;
    }
    if (FAILED(client->QueryInterface(__uuidof(IAudioClient2), (void**)&client2))) return;
    AudioClientProperties properties = {};
    properties.cbSize = sizeof properties;
    properties.bIsOffload = FALSE;
    properties.eCategory = AudioCategory_Other;
    properties.Options = AUDCLNT_STREAMOPTIONS_RAW;
    HRESULT hr = client2->SetClientProperties(&properties);
    if (SUCCEEDED(hr))
        log_write(L"audio: raw mode on, endpoint effects bypassed");
    else
        log_write(L"audio: raw mode refused (0x%08lX); the endpoint's effects stay in the captured signal",
                  (unsigned long)hr);
    com_release(&client2);
}

// When the packet's first frame was captured, in 100 ns units of the performance counter: the
// device's own time stamp, or, when it has none or marks it as wrong, now less the packet.
int64_t packet_time(const AudioSession* s, UINT64 captured, DWORD flags, UINT32 frames)
{
    if (captured && !(flags & AUDCLNT_BUFFERFLAGS_TIMESTAMP_ERROR)) return (int64_t)captured;
    LARGE_INTEGER now, frequency;
    QueryPerformanceCounter(&now);
    QueryPerformanceFrequency(&frequency);
    return record_counter_to_100ns(now.QuadPart, frequency.QuadPart) -
           (int64_t)frames * 10000000 / s->mix_format->nSamplesPerSec;
}

// Hands every packet waiting in the endpoint buffer to the callback. 0 when the device is gone.
int drain_packets(AudioSession* s, int16_t** buffer, uint32_t* capacity)
{
    UINT32 packet = 0;
    HRESULT hr = s->capture_client->GetNextPacketSize(&packet);
    while (SUCCEEDED(hr) && packet) {
        BYTE* data = nullptr;
        UINT32 frames = 0;
        DWORD flags = 0;
        UINT64 captured = 0;
        hr = s->capture_client->GetBuffer(&data, &frames, &flags, nullptr, &captured);
        if (FAILED(hr) || hr == AUDCLNT_S_BUFFER_EMPTY) break;
        if (frames > *capacity) {
            void* grown = heap_realloc(*buffer, (size_t)frames * s->out_channels * sizeof(int16_t));
            if (!grown) {
                s->capture_client->ReleaseBuffer(frames);
                break;
            }
            *buffer = (int16_t*)grown;
            *capacity = frames;
        }
        audio_convert(&s->mix, data, frames, (flags & AUDCLNT_BUFFERFLAGS_SILENT) != 0, *buffer, s->out_channels);
        // Once stopping has begun no new call starts: the recording may be finalising its file.
        if (s->callback && frames && WaitForSingleObject(s->stop_event, 0) == WAIT_TIMEOUT)
            s->callback(s->context, *buffer, frames, packet_time(s, captured, flags, frames));
        hr = s->capture_client->ReleaseBuffer(frames);
        if (SUCCEEDED(hr)) hr = s->capture_client->GetNextPacketSize(&packet);
    }
    if (!device_lost(hr)) return 1;
    log_write(L"audio: the capture device went away (0x%08lX); the recording goes on without sound",
              (unsigned long)hr);
    return 0;
}

DWORD WINAPI capture_thread(void* param)
{
    AudioSession* s = (AudioSession*)param;
    HRESULT com = CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    int16_t* buffer = nullptr;
    uint32_t capacity = 0;  // frames
    while (WaitForSingleObject(s->stop_event, POLL_MS) == WAIT_TIMEOUT)
        if (!drain_packets(s, &buffer, &capacity)) break;
    heap_free(buffer);
    session_release(s);
    if (SUCCEEDED(com)) CoUninitialize();
    return 0;
}

// Steps 3 to 8 of a start on a new session; the caller releases the session on failure.
int open_session(AudioSession* s, IMMDeviceEnumerator* enumerator, int loopback, int raw)
{
    IMMDevice* device = nullptr;
    int ok = 0;
    HRESULT hr = enumerator->GetDefaultAudioEndpoint(loopback ? eRender : eCapture, eConsole, &device);
    if (failed(L"GetDefaultAudioEndpoint", hr)) goto done;
    hr = device->Activate(__uuidof(IAudioClient), CLSCTX_ALL, nullptr, (void**)&s->audio_client);
    if (failed(L"Activate(IAudioClient)", hr)) goto done;
    set_raw_mode(s->audio_client, raw);
    hr = s->audio_client->GetMixFormat(&s->mix_format);
    if (failed(L"GetMixFormat", hr)) goto done;
    if (s->mix_format->nSamplesPerSec != 44100 && s->mix_format->nSamplesPerSec != 48000) {
        log_write(L"audio: endpoint runs at %lu Hz, which AAC cannot take", (unsigned long)s->mix_format->nSamplesPerSec);
        goto done;
    }
    s->mix = mix_from_wave(s->mix_format);
    s->out_channels = audio_out_channels(s->mix.channels);
    if (audio_sample_kind(&s->mix) == AUDIO_SAMPLES_UNKNOWN)
        log_write(L"audio: the endpoint's sample format (tag 0x%04X, %u bits) cannot be read; the sound stays silent",
                  (unsigned)s->mix.tag, (unsigned)s->mix.bits);
    hr = s->audio_client->Initialize(AUDCLNT_SHAREMODE_SHARED, loopback ? AUDCLNT_STREAMFLAGS_LOOPBACK : 0,
                                     BUFFER_100NS, 0, s->mix_format, nullptr);
    if (failed(L"Initialize", hr)) goto done;
    hr = s->audio_client->GetService(__uuidof(IAudioCaptureClient), (void**)&s->capture_client);
    if (failed(L"GetService(IAudioCaptureClient)", hr)) goto done;
    s->stop_event = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    if (!s->stop_event) {
        log_write(L"audio: CreateEvent failed %lu", (unsigned long)GetLastError());
        goto done;
    }
    ok = !failed(L"Start", s->audio_client->Start());
done:
    com_release(&device);
    return ok;
}

}  // namespace

int audio_capture_start(int source, int raw, AudioFormat* format, AudioPacketCallback callback, void* context)
{
    IMMDeviceEnumerator* enumerator = nullptr;
    AudioSession* s = nullptr;
    int loopback = source == AUDIO_SOURCE_LOOPBACK;
    if (source == AUDIO_SOURCE_NONE || !format || !callback) return 0;
    audio_capture_stop();
    if (failed(L"the device enumerator", record_platform()->create_device_enumerator(&enumerator))) return 0;
    s = (AudioSession*)heap_alloc_zero(sizeof *s);
    if (!s) goto done;
    s->refs = 1;
    s->callback = callback;
    s->context = context;
    if (!open_session(s, enumerator, loopback, raw)) goto done;
    s->refs = 2;  // the thread's reference is taken before it can run
    g_audio.thread = CreateThread(nullptr, 0, capture_thread, s, 0, nullptr);
    if (!g_audio.thread) {
        log_write(L"audio: CreateThread failed %lu", (unsigned long)GetLastError());
        s->refs = 1;
        goto done;
    }
    g_audio.session = s;
    s = nullptr;
    format->sample_rate = g_audio.session->mix_format->nSamplesPerSec;
    format->channels = g_audio.session->out_channels;
    log_write(L"audio: %s at %lu Hz, %u channel(s)", loopback ? L"system loopback" : L"microphone",
              (unsigned long)format->sample_rate, (unsigned)format->channels);
done:
    session_release(s);
    com_release(&enumerator);
    return g_audio.session != nullptr;
}

void audio_capture_stop(void)
{
    AudioSession* s = g_audio.session;
    if (!s) return;
    SetEvent(s->stop_event);
    if (g_audio.thread) {
        // A thread that is late keeps its own reference and releases the session when it ends.
        if (WaitForSingleObject(g_audio.thread, STOP_WAIT_MS) == WAIT_TIMEOUT)
            log_write(L"audio: the capture thread did not end within 2 s; it releases the device itself when it ends");
        CloseHandle(g_audio.thread);
    }
    g_audio.session = nullptr;
    g_audio.thread = nullptr;
    session_release(s);
}

int audio_capture_running(void)
{
    return g_audio.thread && WaitForSingleObject(g_audio.thread, 0) == WAIT_TIMEOUT;
}

HRESULT audio_aac_type(IMFMediaType* type, uint32_t sample_rate, uint32_t channels)
{
    HRESULT hr = type->SetGUID(MF_MT_MAJOR_TYPE, MFMediaType_Audio);
    if (SUCCEEDED(hr)) hr = type->SetGUID(MF_MT_SUBTYPE, MFAudioFormat_AAC);
    if (SUCCEEDED(hr)) hr = type->SetUINT32(MF_MT_AUDIO_BITS_PER_SAMPLE, 16);
    if (SUCCEEDED(hr)) hr = type->SetUINT32(MF_MT_AUDIO_SAMPLES_PER_SECOND, sample_rate);
    if (SUCCEEDED(hr)) hr = type->SetUINT32(MF_MT_AUDIO_NUM_CHANNELS, channels);
    if (SUCCEEDED(hr)) hr = type->SetUINT32(MF_MT_AUDIO_AVG_BYTES_PER_SECOND, 24000);  // 192 kbit/s
    return hr;
}

int audio_stream_configure(IMFSinkWriter* writer, uint32_t sample_rate, uint32_t channels, DWORD* stream)
{
    const RecordPlatform* mf = record_platform();
    IMFMediaType* output = nullptr;
    IMFMediaType* input = nullptr;
    HRESULT hr = mf->create_media_type(&output);
    if (SUCCEEDED(hr)) hr = audio_aac_type(output, sample_rate, channels);
    if (FAILED(hr)) goto done;
    hr = writer->AddStream(output, stream);
    if (FAILED(hr)) goto done;
    hr = mf->create_media_type(&input);
    if (FAILED(hr)) goto done;
    input->SetGUID(MF_MT_MAJOR_TYPE, MFMediaType_Audio);
    input->SetGUID(MF_MT_SUBTYPE, MFAudioFormat_PCM);
    input->SetUINT32(MF_MT_AUDIO_BITS_PER_SAMPLE, 16);
    input->SetUINT32(MF_MT_AUDIO_SAMPLES_PER_SECOND, sample_rate);
    input->SetUINT32(MF_MT_AUDIO_NUM_CHANNELS, channels);
    input->SetUINT32(MF_MT_AUDIO_BLOCK_ALIGNMENT, channels * 2);
    input->SetUINT32(MF_MT_AUDIO_AVG_BYTES_PER_SECOND, sample_rate * channels * 2);
    hr = writer->SetInputMediaType(*stream, input, nullptr);
done:
    if (FAILED(hr)) log_write(L"audio: the AAC stream was refused 0x%08lX", (unsigned long)hr);
    com_release(&input);
    com_release(&output);
    return SUCCEEDED(hr);
}
