// The one screen recording of the process. record_start on the user-interface thread, then
// record_stop from the Stop button or a new trigger (it only asks; the user-interface thread
// never waits for the file), record_stop_before_exit at exit and log-off. The thread reports with
// WM_RECORD_FINISHED (wParam the recording's number) and a RecordResult, which the receiver
// hands to record_take_result first and frees with heap_free.
#pragma once
#include <stdint.h>

#include "base/types.h"

struct RecordResult {
    int32_t ok;                   // the file was finalised
    wchar_t mp4_path[PATH_CAP];
    wchar_t wav_path[PATH_CAP];   // empty when there is no sidecar
    uint32_t seconds;             // recorded duration, truncated
    wchar_t error[128];           // first localised error text; empty on success
    uint32_t number;              // the recording it belongs to: each start takes the next
};

// Where the one recording is. A trigger while it sets up or records stops it; while it finishes
// the displays are still its own.
enum RecordPhase { RECORD_IDLE = 0, RECORD_SETTING_UP, RECORD_RUNNING, RECORD_FINISHING };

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
// A red ring just outside `area` (screen), through which the mouse passes and which never takes
// the focus: what the recording shows around what it records. Null when it cannot be made;
// the caller destroys it.
HWND record_frame_create(const RECT* area);
const COLORREF RECORD_FRAME_COLOUR = RGB(224, 48, 48);  // the frame, and the record bar's dot
#endif
int record_is_active(void);
int record_phase(void);  // RecordPhase
// Before the process ends: stops the recording and waits until its file is finished.
void record_stop_before_exit(void);
// A result has arrived: 1 when it is the latest recording's (whose thread is then let go), 0 for
// an older one, which must not touch what the latest recording shows.
int record_take_result(const RecordResult* result);
// Sound packets from the capture thread: interleaved 16-bit frames, captured at capture_100ns
// (performance counter, 100 ns units).
void on_audio_packet(void* context, const int16_t* frames, uint32_t count, int64_t capture_100ns);
// Milliseconds since writing began while recording, else 0 (the record bar shows it).
uint32_t record_elapsed_ms(void);
void record_stop(void);  // returns at once; safe when nothing records
void record_bar_hide(void);
