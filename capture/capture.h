// Freezing every display into one picture. capture_outputs_init at start-up (and after a
// recording) builds one desktop duplication per display and keeps it between snips;
// capture_desktop takes a snip (duplication, or GDI for the whole desktop when any display
// fails); capture_outputs_release before a recording and at exit.
#pragma once
#define WIN32_LEAN_AND_MEAN
#include <windows.h>
#include <d3d11.h>
#include <dxgi1_6.h>

#include "capture/display_colour.h"
#include "capture/snip_image.h"

enum { CAPTURE_MAX_OUTPUTS = 8 };

// One duplicated display. Every interface pointer is owned by the slot.
struct CaptureOutput {
    ID3D11Device* device;  // made on the display's own adapter, so no cross-adapter copy
    ID3D11DeviceContext* context;
    IDXGIOutput1* output1;
    IDXGIOutput5* output5;                // null on systems without float duplication
    IDXGIOutputDuplication* duplication;  // null when it could not be (re)created
    ID3D11Texture2D* staging;             // CPU-readable copy target, reused while the size holds
    UINT staging_width, staging_height;
    RECT desktop_rect;  // virtual-desktop coordinates
    int want_float;     // duplicate in half-float (the array was built for advanced colour)
    int frame_held;     // a frame is acquired and must be released
    int has_image;      // this duplication has delivered a desktop image since it was made
    DisplayColourInfo colour;
};

int capture_outputs_init(void);  // 1 when at least one display can be duplicated
void capture_outputs_release(void);
// The whole virtual desktop into a new picture; `desktop` (optional) gets its rectangle.
int capture_desktop(SnipImage* image, RECT* desktop);
const wchar_t* capture_method_name(void);  // what produced the last picture
// A GDI copy of the desktop rectangle into an 8-bit picture of its size; alpha set to 255.
int capture_gdi(SnipImage* picture, const RECT* desktop);

// One display: (re)create its duplication, copy its current image into the picture at its
// place relative to the origin, release everything it holds.
int output_duplicate(CaptureOutput* slot);
int output_grab(CaptureOutput* slot, SnipImage* picture, LONG origin_x, LONG origin_y);
void output_release(CaptureOutput* slot);
// output_grab for each display in order; stops at the first failure (then 0).
int capture_grab_outputs(CaptureOutput* slots, int count, SnipImage* picture, LONG origin_x, LONG origin_y);
