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
int record_is_active(void) { return 0; }
void record_stop(void) {}

uint32_t record_elapsed_ms(void)
{
    if (!InterlockedCompareExchange(&g_recording.recording, 0, 0) || g_recording.clock_frequency <= 0) return 0;
    LARGE_INTEGER now;
    QueryPerformanceCounter(&now);
    return (uint32_t)((now.QuadPart - g_recording.clock_start) * 1000 / g_recording.clock_frequency);
}
