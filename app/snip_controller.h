// Turns triggers into snips or recordings and their results into balloons. All three entries
// run on the user-interface thread, called by the host window for WM_TRIGGER_SNIP,
// WM_SNIP_SAVED and WM_RECORD_FINISHED.
#pragma once

#include "record/record.h"
#include "snip/save_job.h"

void snip_trigger(int kind);
void snip_saved(SnipResult* result);         // frees the result (null is fine)
void record_finished(RecordResult* result);  // frees the result (null is fine)
