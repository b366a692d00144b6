// The one recording of the process, shared by the parts of the recording thread (video source,
// frame conversion, encoding, sound). record_start clears it and fills the request; afterwards
// only the recording thread writes it, except phase, recording and stop_at (interlocked). Every
// sink-writer call is made on the recording thread; sound reaches it through a queue.
#pragma once
#define WIN32_LEAN_AND_MEAN
#include <windows.h>
#include <d3d11.h>
#include <dxgi1_2.h>
#include <mfidl.h>
#include <mfreadwrite.h>

#include "media/mp4_tag.h"
#include "record/record.h"
#include "record/record_clock.h"
#include "settings/settings.h"

struct HdrVideoConverter;
struct WavSidecar;

enum { RECORD_OUTPUT_NAME_CAP = 32 };

struct RecordingState {
    RECT area;  // requested, virtual-screen pixels
    int32_t audio, fps;
    Settings settings;  // the user's settings as they stood when the recording started
    RECT clip;          // area ∩ the recorded output's desktop rectangle
    HWND host_window;
    UINT finished_message;
    HANDLE thread, stop_event;
    uint32_t number;            // this recording's, also in its result
    volatile LONG phase;        // RecordPhase, interlocked; the thread sets RECORD_IDLE last
    volatile LONG recording;    // interlocked: from the start of writing until the loop ends
    volatile LONGLONG stop_at;  // performance counter when the stop was asked, interlocked
    LONGLONG clock_start, clock_frequency;
    ID3D11Device* device;
    ID3D11DeviceContext* context;
    IDXGIOutputDuplication* duplication;  // null while lost
    ID3D11Texture2D* staging;             // 8-bit capture texture
    HdrVideoConverter* converter;         // float capture
    LONG output_left, output_top;
    wchar_t output_name[RECORD_OUTPUT_NAME_CAP];  // GDI device name of the recorded display
    int32_t float_capture;  // duplicated as 16-bit float scRGB (advanced colour on)
    int32_t hdr10;          // the file is 10-bit HEVC with the PQ transfer
    float sdr_white;        // nits
    Mp4ColourInfo colour;
    IMFSinkWriter* writer;
    int32_t codec;  // VideoCodec
    DWORD video_stream, audio_stream;
    UINT32 width, height;  // the clip's size rounded down to even numbers
    uint64_t frames_written, last_tick;  // video samples written, and the tick of the last one
    LONGLONG picture_at;  // performance counter when the desktop showed the last picture acquired
    int64_t audio_frames;
    UINT32 sample_rate, channels;
    int16_t* sound_piece;        // a piece of sound taken from the queue (SOUND_PIECE_FRAMES)
    uint64_t sound_lost_logged;  // frames the queue dropped that the log has told of
    int32_t audio_on;
    WavSidecar* wav;
    int32_t mux_later;
    RecordResult* result;  // the recording's until it is posted
    RecordPacing pacing;   // how well the frame loop kept its schedule
    int32_t wav_complete;  // the sidecar was closed with a correct header: it is kept even when the MP4 fails
};

extern RecordingState g_recording;
