// Freezing every display into one picture. capture_outputs_init at start-up (and after a
// recording) builds one desktop duplication per display and keeps it between snips;
// capture_desktop takes a snip (each display from its duplication, a display without one from
// GDI, the whole desktop from GDI when no display could be duplicated); capture_outputs_release
// before a recording and at exit.
#pragma once
#define WIN32_LEAN_AND_MEAN
#include <windows.h>
#include <d3d11.h>
#include <dxgi1_6.h>

#include "capture/display_colour.h"
#include "capture/snip_image.h"

enum { CAPTURE_MAX_OUTPUTS = 8 };

// One attached display. Its slot stays for as long as the array is built, with or without a
// device and a duplication: what is missing is made again at the next grab. Every interface
// pointer is owned by the slot.
struct CaptureOutput {
    IDXGIAdapter1* adapter;  // the display's adapter, to make a new device on when one is lost
    ID3D11Device* device;    // made on that adapter for this display alone, so no cross-adapter copy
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
// While lent (from a recording's start until its result has come) the displays are the
// recording's: ours are released, none is made, and snips are taken with GDI.
void capture_outputs_lend(int lent);
// The whole virtual desktop into a new picture; `desktop` (optional) gets its rectangle.
int capture_desktop(SnipImage* image, RECT* desktop);
// The virtual desktop of the moment, every display, in screen coordinates.
RECT capture_virtual_desktop(void);
const wchar_t* capture_method_name(void);  // what produced the last picture
// A GDI copy of `area` (virtual-desktop coordinates, clipped to the picture) into the picture,
// whose top-left corner is at desktop's; 8-bit gets alpha 255, float gets scRGB at the
// picture's SDR white. An area outside the picture copies nothing and succeeds.
int capture_gdi(SnipImage* picture, const RECT* desktop, const RECT* area);

// One display: (re)create its duplication on its device, copy its current image into the
// picture at its place relative to the origin (making a missing duplication, and a lost
// device, once first), release everything it holds.
HRESULT output_duplicate(CaptureOutput* slot);
int output_grab(CaptureOutput* slot, SnipImage* picture, LONG origin_x, LONG origin_y);
void output_release(CaptureOutput* slot);

// One snip over the displays: which slots delivered their duplication's image, and which
// display areas GDI had to fill instead.
struct CaptureGrab {
    CaptureOutput* slots;  // borrowed
    int count;
    SnipImage* picture;  // borrowed
    RECT desktop;        // the picture's place in virtual-desktop coordinates
    unsigned grabbed;    // bit i: slot i's area holds its duplication's image
    int gdi_areas;       // display areas taken with GDI
    int failed;          // a GDI copy failed
};
// output_grab for every slot; 1 when at least one delivered its image.
int capture_grab_outputs(CaptureGrab* grab);
// Called for every attached display after the grabs: unless a grabbed slot covers it, its
// area is taken with GDI in the picture's format.
void capture_cover_display(CaptureGrab* grab, const RECT* display);
