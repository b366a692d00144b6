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

int record_is_active(void);
void record_stop(void);
void record_bar_hide(void);
