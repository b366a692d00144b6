// Turns triggers into snips or recordings and their results into balloons. All entries run on
// the user-interface thread, called by the host window for WM_TRIGGER_SNIP, WM_SNIP_SAVED,
// WM_RECORD_STOP and WM_RECORD_FINISHED.
#pragma once

#include "record/record.h"
#include "snip/save_job.h"

#include "overlay/overlay_result.h"

void snip_trigger(int kind);
// Takes `chosen` (made on the virtual desktop `desktop_then`) from the screen as it is now, marks
// it up first when it asks for that, and saves it like any snip. For a timed snip at the end of
// its countdown; the outline stays the caller's.
void snip_take_chosen(OverlayResult* chosen, const RECT* desktop_then);
void snip_saved(SnipResult* result);         // frees the result (null is fine)
void record_finished(RecordResult* result);  // frees the result (null is fine)
// The user stopped the recording (Stop, or a trigger while recording): the bar goes at once, the
// file is finished in the background.
void record_stop_from_user(void);
