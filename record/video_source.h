// The recorded display of a recording, on the recording thread: video_plan_choose picks the
// display, the capture format and the codec; video_source_open duplicates that display;
// per frame video_source_acquire copies the recorded area into the capture texture, and
// video_source_reopen makes a lost duplication again. All of it works on g_recording.
// On an 8-bit recording, video_source_staging_create makes the capture texture after the open,
// and video_source_read_8bit packs its picture into each frame.
#pragma once
#include <stdint.h>

int video_plan_choose(void);    // 0 when no codec is usable
int video_source_open(void);    // 0 when no output under the area's centre could be duplicated
int video_source_reopen(void);  // same device, same capture format
int video_source_acquire(void); // 1 when a new desktop picture was copied

// How the current duplication's surface holds the desktop: quarter turns (VIDEO_TURN_*). The
// capture texture takes the surface's shape: height × width for a quarter turn.
uint32_t video_source_turn(void);
int video_source_staging_create(void);      // g_recording.staging; 0 when it cannot be made
// The capture texture's picture, turned upright: height rows of width × 4 bytes, packed.
int video_source_read_8bit(uint8_t* packed);
