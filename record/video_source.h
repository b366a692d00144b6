// The recorded display of a recording, on the recording thread: video_plan_choose picks the
// display, the capture format and the codec; video_source_open duplicates that display;
// per frame video_source_acquire copies the recorded area into the capture texture, and
// video_source_reopen makes a lost duplication again. All of it works on g_recording.
#pragma once

int video_plan_choose(void);    // 0 when no codec is usable
int video_source_open(void);    // 0 when no output under the area's centre could be duplicated
int video_source_reopen(void);  // same device, same capture format
int video_source_acquire(void); // 1 when a new desktop picture was copied
// The same, waiting up to timeout_ms for a picture (a new duplication delivers the desktop at
// its first frame, which may take a moment).
int video_source_acquire_within(unsigned timeout_ms);
