// The recorded display, on the recording thread, working on g_recording: video_plan_choose picks
// the display, capture format and codec; video_source_open duplicates it; video_source_staging_create
// (8-bit) or video_source_converter_create (float) makes the capture texture; per frame
// video_source_acquire copies the area into it and video_source_reopen remakes a lost duplication.
#pragma once
#include <stdint.h>

int video_plan_choose(void);    // 0 when no codec is usable
int video_source_open(void);    // 0 when no output under the area's centre could be duplicated
int video_source_reopen(void);  // same device, same capture format
int video_source_acquire(void); // 1 when a new desktop picture was copied
// The same, waiting up to timeout_ms for a picture (a new duplication delivers the desktop at
// its first frame, which may take a moment).
int video_source_acquire_within(unsigned timeout_ms);

// The capture texture takes the shape in which the duplicated surface holds the area: height ×
// width on a display turned a quarter (portrait).
int video_source_staging_create(void);    // g_recording.staging; 0 when it cannot be made
int video_source_converter_create(void);  // g_recording.converter, its source of that shape
// The capture texture's picture, turned upright: height rows of width × 4 bytes, packed.
int video_source_read_8bit(uint8_t* packed);
