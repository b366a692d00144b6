// The decisions of a recording's video source that need no platform call: which point picks
// the display, how the display's colour state and the user's settings decide the capture format,
// and which part of the duplicated desktop is copied per frame.
#pragma once
#include <stddef.h>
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

// A turned display (portrait, or upside down): its duplicated surface keeps the un-turned mode
// size and holds the desktop image turned inside it, as DXGI_OUTDUPL_DESC.Rotation tells. Turns
// are counted in quarters as DXGI_MODE_ROTATION names them: ROTATE90 is 1, ROTATE180 2,
// ROTATE270 3. A 768 × 1024 portrait desktop (1) lies in a 1024 × 768 surface.
enum { VIDEO_TURN_NONE = 0, VIDEO_TURN_90 = 1, VIDEO_TURN_180 = 2, VIDEO_TURN_270 = 3 };
// DXGI_MODE_ROTATION (UNSPECIFIED 0, IDENTITY 1, ROTATE90 2, ROTATE180 3, ROTATE270 4) to quarter
// turns; unspecified, identity and values the system does not document are 0.
uint32_t video_turn_from_rotation(uint32_t dxgi_mode_rotation);

// Where pixel (x, y) of a width × height desktop image lies in a surface that holds it turned:
// (origin_x + x × right_x + y × down_x, origin_y + x × right_y + y × down_y).
struct VideoTurn {
    int32_t origin_x, origin_y;  // the surface pixel of the image's top-left pixel
    int32_t right_x, right_y;    // one image pixel to the right
    int32_t down_x, down_y;      // one image pixel down
};
VideoTurn video_turn(uint32_t quarters, uint32_t width, uint32_t height);
// The size of a width × height desktop image as a surface turned by `quarters` holds it.
void video_turned_size(uint32_t quarters, uint32_t width, uint32_t height, uint32_t* turned_width,
                       uint32_t* turned_height);

// The part of the duplicated surface copied per frame: the clip relative to the output,
// width × height of the desktop, found where the surface holds it (a turned display's box is
// height × width). 0 when it does not lie inside the desktop image the surface holds (after a
// display mode change), so the frame keeps its last picture instead of copying garbage.
struct VideoCopyBox {
    uint32_t left, top, right, bottom;
};
int video_copy_box(VideoCopyBox* box, const RECT* clip, long output_left, long output_top, uint32_t width,
                   uint32_t height, uint32_t surface_width, uint32_t surface_height, uint32_t quarters);

// Packs a width × height frame of 4-byte pixels into rows of width × 4 bytes, top row first, from
// a capture texture that holds it as the surface did: turned by `quarters` (height × width for
// odd ones), rows `capture_pitch` bytes apart.
void video_pack_turned(uint8_t* packed, const uint8_t* capture, size_t capture_pitch, uint32_t width,
                       uint32_t height, uint32_t quarters);
