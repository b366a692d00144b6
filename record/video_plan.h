// The decisions of a recording's video source that need no platform call: which point picks
// the display, how the display's colour state and the user's settings decide the capture format,
// and which part of the duplicated desktop is copied per frame.
#pragma once
#include <stdint.h>

#include "base/types.h"

// The point whose display is recorded: the middle of the area, each half truncated toward zero.
POINT video_area_centre(const RECT* area);
// Left and top edges belong to the rectangle, right and bottom do not.
int video_rect_contains(const RECT* rect, POINT point);

struct VideoPlanColour {
    int float_capture;  // duplicate in 16-bit float scRGB
    int hdr_display;    // rank codecs for an HDR file
    float sdr_white;    // nits
};
// display_enabled and display_sdr_white as the display-colour lookup answered for the display
// (found and advanced colour on); force_sdr and record_hdr are the user's settings. An HDR
// desktop is captured in float even for an 8-bit file, which is then tone-mapped.
VideoPlanColour video_plan_colour(int display_enabled, float display_sdr_white, int force_sdr, int record_hdr);

// The part of the output's desktop image copied per frame: the clip relative to the output,
// width × height. 0 when it does not lie inside a desktop image of that size (after a display
// mode change), so the frame keeps its last picture instead of copying garbage.
struct VideoCopyBox {
    uint32_t left, top, right, bottom;
};
int video_copy_box(VideoCopyBox* box, const RECT* clip, long output_left, long output_top, uint32_t width,
                   uint32_t height, uint32_t desktop_width, uint32_t desktop_height);
