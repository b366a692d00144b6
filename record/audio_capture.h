// The sound of a recording: what the default playback device plays (loopback) or the default
// microphone, in shared mode, converted to interleaved signed 16-bit PCM with one or two channels
// at the endpoint's own rate and handed to a callback on the capture thread.
// audio_capture_start on the recording thread, audio_capture_stop before the file is finalised.
#pragma once
#include <stdint.h>
#define WIN32_LEAN_AND_MEAN
#include <windows.h>
#include <mfidl.h>
#include <mfreadwrite.h>

// count frames of `channels` interleaved samples, valid only during the call; capture_100ns is
// the performance counter in 100 ns units when the first of them was captured (the device's
// time stamp, or the time of the call less the packet's length when the device gives none).
typedef void (*AudioPacketCallback)(void* context, const int16_t* frames, uint32_t count, int64_t capture_100ns);

struct AudioFormat {
    uint32_t sample_rate;  // Hz
    uint32_t channels;     // 1 or 2
};

enum { AUDIO_SOURCE_NONE = 0, AUDIO_SOURCE_LOOPBACK = 1 };  // any other value: the microphone

// 1 when capture runs. raw asks the endpoint to bypass its effects (the RecordRawAudio setting).
int audio_capture_start(int source, int raw, AudioFormat* format, AudioPacketCallback callback, void* context);
void audio_capture_stop(void);  // safe when nothing runs
// 1 while the capture thread of the started capture still runs; it ends by itself when the
// device goes away.
int audio_capture_running(void);
// The AAC stream every MP4 of ours carries: 16 bits, the capture's rate and channels, 192 kbit/s.
// Also what the remux declares when it builds the sound from a sidecar.
HRESULT audio_aac_type(IMFMediaType* type, uint32_t sample_rate, uint32_t channels);
// Adds the AAC stream and its PCM input to the writer; 1 when both were accepted.
int audio_stream_configure(IMFSinkWriter* writer, uint32_t sample_rate, uint32_t channels, DWORD* stream);
