// The one screen recording of the process. record_start on the user-interface thread, then
// record_stop from the Stop button, a new trigger or exit; the thread reports with
// WM_RECORD_FINISHED and a RecordResult that the receiver frees with heap_free.
#pragma once
#include <stdint.h>

#include "base/types.h"

struct RecordResult {
    int32_t ok;                   // the file was finalised
    wchar_t mp4_path[PATH_CAP];
    wchar_t wav_path[PATH_CAP];   // empty when there is no sidecar
    uint32_t seconds;             // recorded duration, truncated
    wchar_t error[128];           // first localised error text; empty on success
};

struct RecordRequest {
    RECT area;      // virtual-screen pixels, right and bottom exclusive
    int32_t audio;  // 0 none, 1 system sound, else microphone
    int32_t fps;
};

#ifdef _WIN32
#define WIN32_LEAN_AND_MEAN
#include <windows.h>

// 1 when the recording thread runs; set-up failures come later through the result.
int record_start(HWND target, UINT finished_message, const RecordRequest* request);
int record_bar_show(HWND host, const RECT* area, UINT stop_message);
#endif
int record_is_active(void);
// Before the process ends: stops the recording and waits until its file is finished, for
// longer than record_stop does.
void record_stop_before_exit(void);
// Sound packets from the capture thread: interleaved 16-bit frames.
void on_audio_packet(void* context, const int16_t* frames, uint32_t count);
// Milliseconds since writing began while recording, else 0 (the record bar shows it).
uint32_t record_elapsed_ms(void);
void record_stop(void);
void record_bar_hide(void);
