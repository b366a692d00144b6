#include "record/record.h"

#include "record/record_state.h"

RecordingState g_recording;

// Screen recording is not built yet: a start is refused (the user is told it could not
// start), so there is never a recording to report on or to stop.
int record_start(HWND target, UINT finished_message, const RecordRequest* request)
{
    (void)target;
    (void)finished_message;
    (void)request;
    return 0;
}
int record_bar_show(HWND host, const RECT* area, UINT stop_message)
{
    (void)host;
    (void)area;
    (void)stop_message;
    return 0;
}
int record_is_active(void) { return 0; }
void record_stop(void) {}
void record_bar_hide(void) {}
