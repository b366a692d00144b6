// A stand-in for the sound devices, for what Wine's cannot show: an endpoint at any rate and
// sample format, a device that disappears, a client without raw mode, a start that fails. The
// fake enumerator's default endpoint activates a fake audio client whose capture service hands
// out the packets the test scripted, one per poll, and then either nothing or the
// device-invalidated error; or, with a timeline, a device that captures in real time.
// Installed through the recording's platform table.
//
// What it does as the real one does (L = learn.microsoft.com/windows/win32/api/audioclient/):
// - GetBuffer twice without ReleaseBuffer, or ReleaseBuffer without GetBuffer:
//   AUDCLNT_E_OUT_OF_ORDER; ReleaseBuffer with a count other than 0 or the packet's:
//   AUDCLNT_E_INVALID_SIZE (L nf-audioclient-iaudiocaptureclient-getbuffer, ...-releasebuffer).
// - Nothing ready: GetNextPacketSize gives 0, GetBuffer answers the success code
//   AUDCLNT_S_BUFFER_EMPTY with no frames (...-getbuffer, ...-getnextpacketsize).
// - With a timeline: a packet is ready once its last frame was captured; GetBuffer gives the
//   performance-counter time of its first frame in 100 ns units (...-getbuffer); what the client
//   does not take within the buffer duration it gave Initialize is overwritten and lost, and the
//   next packet carries AUDCLNT_BUFFERFLAGS_DATA_DISCONTINUITY (...-getbuffer remarks,
//   ne-audioclient-_audclnt_bufferflags); a loopback endpoint delivers no packet at all while
//   nothing plays (reported in github.com/mackron/miniaudio/issues/562 and
//   github.com/naudio/NAudio/issues/880).
// Not modelled: event-driven capture, device position units other than frames, exclusive mode.
#pragma once
#define WIN32_LEAN_AND_MEAN
#include <windows.h>
#include <audioclient.h>
#include <mmdeviceapi.h>
#include <mmreg.h>

#include <string>
#include <vector>

#include "record/record_clock.h"
#include "record/record_platform.h"
#include "tests/support/fake_com.h"

struct FakeAudioPacket {
    std::string bytes;  // frames × the mix's block alignment
    UINT32 frames;
    DWORD flags;               // AUDCLNT_BUFFERFLAGS_*
    UINT64 counter_100ns = 0;  // the time stamp GetBuffer gives; 0: none
};

// A device that captures in real time from Start on. Timed devices deliver 16-bit PCM, the same
// sample on every channel.
struct FakeAudioTimeline {
    int16_t (*sample_at)(void* context, LONGLONG counter);  // the sound at a performance-counter time
    int (*nothing_plays)(void* context, LONGLONG counter);  // loopback: no packets then (may be null)
    void* context;
    UINT32 packet_frames = 480;  // 10 ms at 48 kHz
};

// What the fakes answer and what they were given. The capture thread reads and counts while
// the test thread waits, hence the interlocked counters.
struct FakeAudioScript {
    HRESULT enumerator = S_OK, endpoint = S_OK, activate = S_OK, raw = S_OK, mix = S_OK, initialize = S_OK,
            service = S_OK, start = S_OK;
    int has_client2 = 1;
    WAVEFORMATEXTENSIBLE format = {};  // from fake_audio_format; cbSize 0 makes it a plain WAVEFORMATEX
    std::vector<FakeAudioPacket> packets;  // delivered in turn, one per GetNextPacketSize that finds one
    HRESULT after_packets = S_OK;          // what polling answers once they are all delivered
    FakeAudioTimeline* timeline = nullptr;  // when set, a real-time device instead of the packets
    // Seen:
    volatile LONG live = 0;  // fake objects not yet released
    volatile LONG delivered = 0, released = 0, polls_after_end = 0;
    volatile LONG started = 0, stopped = 0;
    EDataFlow flow = eAll;
    ERole role = eCommunications;
    int properties_set = 0;
    AudioClientProperties properties = {};
    int initialized = 0;
    int properties_at_initialize = -1;  // how many SetClientProperties calls came before Initialize
    AUDCLNT_SHAREMODE share_mode = AUDCLNT_SHAREMODE_EXCLUSIVE;
    DWORD stream_flags = 0xFFFFFFFF;
    REFERENCE_TIME buffer_duration = -1, periodicity = -1;
    WAVEFORMATEXTENSIBLE initialized_format = {};
    LONGLONG started_at = 0;  // performance counter at Start
    // A timed device's frames: taken by the client, and overwritten before it took them.
    volatile LONG timed_taken = 0, timed_lost = 0, discontinuities = 0;
};

inline FakeAudioScript* g_fake_audio_script = nullptr;

// The KS sub-format GUIDs carry the plain format tag in their first field.
inline GUID fake_audio_subtype(WORD tag)
{
    GUID g = {tag, 0x0000, 0x0010, {0x80, 0x00, 0x00, 0xaa, 0x00, 0x38, 0x9b, 0x71}};
    return g;
}

// An extensible mix format (sub-format tag 3 float, 1 PCM), or a plain one when tag is not
// WAVE_FORMAT_EXTENSIBLE.
inline WAVEFORMATEXTENSIBLE fake_audio_format(WORD tag, WORD sub_tag, WORD channels, DWORD rate, WORD bits,
                                              WORD valid_bits)
{
    WAVEFORMATEXTENSIBLE f = {};
    f.Format.wFormatTag = tag;
    f.Format.nChannels = channels;
    f.Format.nSamplesPerSec = rate;
    f.Format.wBitsPerSample = bits;
    f.Format.nBlockAlign = (WORD)(channels * bits / 8);
    f.Format.nAvgBytesPerSec = rate * f.Format.nBlockAlign;
    if (tag == WAVE_FORMAT_EXTENSIBLE) {
        f.Format.cbSize = sizeof f - sizeof f.Format;
        f.Samples.wValidBitsPerSample = valid_bits;
        f.SubFormat = fake_audio_subtype(sub_tag);
    }
    return f;
}

// The reference counting every fake shares; each counts itself in the script's live total.
template <typename Interface> class FakeAudioObject : public FakeCom<Interface> {
public:
    explicit FakeAudioObject(FakeAudioScript* s) : FakeCom<Interface>(&s->live), script(s) {}

protected:
    FakeAudioScript* script;
};

class FakeCaptureClient : public FakeAudioObject<IAudioCaptureClient> {
public:
    using FakeAudioObject::FakeAudioObject;
    HRESULT STDMETHODCALLTYPE GetNextPacketSize(UINT32* frames) override
    {
        *frames = 0;
        if (script->timeline) {
            *frames = timed_ready() ? script->timeline->packet_frames : 0;
            return S_OK;
        }
        if (next < script->packets.size()) {
            *frames = script->packets[next].frames;
            return S_OK;
        }
        InterlockedIncrement(&script->polls_after_end);
        return script->after_packets;
    }
    HRESULT STDMETHODCALLTYPE GetBuffer(BYTE** data, UINT32* frames, DWORD* flags, UINT64* device_position,
                                        UINT64* counter_position) override
    {
        if (holding) return AUDCLNT_E_OUT_OF_ORDER;
        if (script->timeline) return timed_get(data, frames, flags, device_position, counter_position);
        if (next >= script->packets.size()) return AUDCLNT_E_OUT_OF_ORDER;
        const FakeAudioPacket& p = script->packets[next];
        *data = (BYTE*)p.bytes.data();
        *frames = p.frames;
        *flags = p.flags;
        if (device_position) *device_position = 0;
        if (counter_position) *counter_position = p.counter_100ns;
        hold(p.frames);
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE ReleaseBuffer(UINT32 frames) override
    {
        if (!holding) return AUDCLNT_E_OUT_OF_ORDER;
        if (frames != 0 && frames != held) return AUDCLNT_E_INVALID_SIZE;
        holding = false;
        if (frames == 0) return S_OK;  // the same packet comes again
        if (script->timeline) {
            InterlockedExchangeAdd(&script->timed_taken, (LONG)frames);
            timed_next++;
        } else {
            next++;
        }
        InterlockedIncrement(&script->released);
        return S_OK;
    }

private:
    LONGLONG counter_frequency()
    {
        LARGE_INTEGER f;
        QueryPerformanceFrequency(&f);
        return f.QuadPart;
    }
    // Performance-counter time at which frame `frame` of the stream was captured.
    LONGLONG frame_counter(uint64_t frame)
    {
        uint32_t rate = script->format.Format.nSamplesPerSec;
        return script->started_at + (LONGLONG)(frame / rate) * counter_frequency() +
               (LONGLONG)(frame % rate) * counter_frequency() / rate;
    }
    uint64_t frames_captured_by_now()
    {
        LARGE_INTEGER now;
        QueryPerformanceCounter(&now);
        LONGLONG ticks = now.QuadPart - script->started_at;
        if (ticks <= 0) return 0;
        return (uint64_t)(ticks / counter_frequency()) * script->format.Format.nSamplesPerSec +
               (uint64_t)(ticks % counter_frequency()) * script->format.Format.nSamplesPerSec / counter_frequency();
    }
    // Whether the next packet is ready; packets the device overwrote and, on a loopback endpoint,
    // packets of a time when nothing played are passed over first.
    bool timed_ready()
    {
        const FakeAudioTimeline* t = script->timeline;
        uint64_t captured = frames_captured_by_now();
        uint64_t capacity = (uint64_t)script->buffer_duration * script->format.Format.nSamplesPerSec / 10000000;
        for (;;) {
            uint64_t first = timed_next * t->packet_frames;
            if (first + t->packet_frames > captured) return false;
            if (captured - first > capacity) {
                InterlockedExchangeAdd(&script->timed_lost, (LONG)t->packet_frames);
                discontinuity = true;
            } else if (!(t->nothing_plays && t->nothing_plays(t->context, frame_counter(first)))) {
                return true;
            }
            timed_next++;
        }
    }
    HRESULT timed_get(BYTE** data, UINT32* frames, DWORD* flags, UINT64* device_position, UINT64* counter_position)
    {
        const FakeAudioTimeline* t = script->timeline;
        *data = nullptr;
        *frames = 0;
        *flags = 0;
        if (!timed_ready()) return AUDCLNT_S_BUFFER_EMPTY;
        uint32_t channels = script->format.Format.nChannels;
        uint64_t first = timed_next * t->packet_frames;
        samples.resize((size_t)t->packet_frames * channels);
        for (UINT32 i = 0; i < t->packet_frames; i++) {
            int16_t v = t->sample_at(t->context, frame_counter(first + i));
            for (uint32_t c = 0; c < channels; c++) samples[(size_t)i * channels + c] = v;
        }
        *data = (BYTE*)samples.data();
        *frames = t->packet_frames;
        if (discontinuity) {
            *flags = AUDCLNT_BUFFERFLAGS_DATA_DISCONTINUITY;
            InterlockedIncrement(&script->discontinuities);
            discontinuity = false;
        }
        if (device_position) *device_position = first;
        if (counter_position) {
            LONGLONG at = frame_counter(first);
            *counter_position = (UINT64)record_counter_to_100ns(at, counter_frequency());
        }
        hold(t->packet_frames);
        return S_OK;
    }
    void hold(UINT32 frames)
    {
        holding = true;
        held = frames;
        InterlockedIncrement(&script->delivered);
    }

    size_t next = 0;        // the next scripted packet
    uint64_t timed_next = 0;  // the next packet of a timed device
    bool holding = false;   // a packet is handed out and not yet released
    UINT32 held = 0;        // its frames
    bool discontinuity = false;
    std::vector<int16_t> samples;
};

class FakeAudioClient : public FakeAudioObject<IAudioClient2> {
public:
    using FakeAudioObject::FakeAudioObject;
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override
    {
        if (iid == __uuidof(IUnknown) || iid == __uuidof(IAudioClient) ||
            (iid == __uuidof(IAudioClient2) && script->has_client2)) {
            *out = static_cast<IAudioClient2*>(this);
            AddRef();
            return S_OK;
        }
        *out = nullptr;
        return E_NOINTERFACE;
    }
    HRESULT STDMETHODCALLTYPE Initialize(AUDCLNT_SHAREMODE mode, DWORD flags, REFERENCE_TIME duration,
                                         REFERENCE_TIME period, const WAVEFORMATEX* format, LPCGUID) override
    {
        script->initialized++;
        script->properties_at_initialize = script->properties_set;
        script->share_mode = mode;
        script->stream_flags = flags;
        script->buffer_duration = duration;
        script->periodicity = period;
        memcpy(&script->initialized_format, format, sizeof(WAVEFORMATEX) + format->cbSize);
        return script->initialize;
    }
    HRESULT STDMETHODCALLTYPE GetBufferSize(UINT32*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetStreamLatency(REFERENCE_TIME*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetCurrentPadding(UINT32*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE IsFormatSupported(AUDCLNT_SHAREMODE, const WAVEFORMATEX*, WAVEFORMATEX**) override
    {
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE GetMixFormat(WAVEFORMATEX** format) override
    {
        *format = nullptr;
        if (FAILED(script->mix)) return script->mix;
        size_t size = sizeof(WAVEFORMATEX) + script->format.Format.cbSize;
        *format = (WAVEFORMATEX*)CoTaskMemAlloc(size);
        memcpy(*format, &script->format, size);
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE GetDevicePeriod(REFERENCE_TIME*, REFERENCE_TIME*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE Start() override
    {
        if (SUCCEEDED(script->start)) {
            LARGE_INTEGER now;
            QueryPerformanceCounter(&now);
            script->started_at = now.QuadPart;
            InterlockedIncrement(&script->started);
        }
        return script->start;
    }
    HRESULT STDMETHODCALLTYPE Stop() override
    {
        InterlockedIncrement(&script->stopped);
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE Reset() override { return S_OK; }
    HRESULT STDMETHODCALLTYPE SetEventHandle(HANDLE) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetService(REFIID iid, void** out) override
    {
        *out = nullptr;
        if (iid != __uuidof(IAudioCaptureClient)) return E_NOINTERFACE;
        if (FAILED(script->service)) return script->service;
        *out = static_cast<IAudioCaptureClient*>(new FakeCaptureClient(script));
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE IsOffloadCapable(AUDIO_STREAM_CATEGORY, WINBOOL* capable) override
    {
        *capable = FALSE;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE SetClientProperties(const AudioClientProperties* properties) override
    {
        script->properties_set++;
        script->properties = *properties;
        return script->raw;
    }
    HRESULT STDMETHODCALLTYPE GetBufferSizeLimits(const WAVEFORMATEX*, WINBOOL, REFERENCE_TIME*, REFERENCE_TIME*) override
    {
        return E_NOTIMPL;
    }
};

class FakeAudioDevice : public FakeAudioObject<IMMDevice> {
public:
    using FakeAudioObject::FakeAudioObject;
    HRESULT STDMETHODCALLTYPE Activate(REFIID iid, DWORD, PROPVARIANT*, void** out) override
    {
        *out = nullptr;
        if (iid != __uuidof(IAudioClient)) return E_NOINTERFACE;
        if (FAILED(script->activate)) return script->activate;
        *out = static_cast<IAudioClient*>(new FakeAudioClient(script));
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE OpenPropertyStore(DWORD, IPropertyStore**) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetId(LPWSTR*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetState(DWORD* state) override
    {
        *state = DEVICE_STATE_ACTIVE;
        return S_OK;
    }
};

class FakeAudioEnumerator : public FakeAudioObject<IMMDeviceEnumerator> {
public:
    using FakeAudioObject::FakeAudioObject;
    HRESULT STDMETHODCALLTYPE EnumAudioEndpoints(EDataFlow, DWORD, IMMDeviceCollection**) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetDefaultAudioEndpoint(EDataFlow flow, ERole role, IMMDevice** out) override
    {
        *out = nullptr;
        script->flow = flow;
        script->role = role;
        if (FAILED(script->endpoint)) return script->endpoint;
        *out = new FakeAudioDevice(script);
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE GetDevice(LPCWSTR, IMMDevice**) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE RegisterEndpointNotificationCallback(IMMNotificationClient*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE UnregisterEndpointNotificationCallback(IMMNotificationClient*) override
    {
        return E_NOTIMPL;
    }
};

inline HRESULT fake_create_device_enumerator(IMMDeviceEnumerator** out)
{
    FakeAudioScript* script = g_fake_audio_script;
    *out = nullptr;
    if (FAILED(script->enumerator)) return script->enumerator;
    *out = new FakeAudioEnumerator(script);
    return S_OK;
}

// Puts the fake devices into a platform table (a copy of the system's, given to
// record_platform_replace by the test).
inline void fake_audio_seam(RecordPlatform* platform, FakeAudioScript* script)
{
    g_fake_audio_script = script;
    platform->create_device_enumerator = fake_create_device_enumerator;
}
