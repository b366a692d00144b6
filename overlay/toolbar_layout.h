// Where the overlay's toolbar and its eight buttons sit, for the monitor under the mouse and its
// DPI, and which button a point is on (screen coordinates throughout); and the pixel arithmetic
// of its image, which toolbar.cpp paints with GDI.
#pragma once
#include <stddef.h>
#include <stdint.h>

#include "base/types.h"

enum ToolbarButton {
    BTN_RECTANGLE, BTN_FREEFORM, BTN_WINDOW, BTN_FULLSCREEN,
    BTN_MARKUP,  // a toggle: mark up after selecting
    BTN_TIMER,   // steps through the countdown before a chosen area is taken
    BTN_RECORD, BTN_CLOSE, BTN_COUNT
};

struct ToolbarLayout {
    RECT barRect;
    RECT buttons[BTN_COUNT];
    int32_t hover;     // button under the mouse, -1 for none
    int32_t selected;  // highlighted mode button 0..3 or BTN_RECORD, anything else highlights nothing
    int32_t markup;    // the mark-up toggle is on
    int32_t delay;     // seconds the timer counts down before the chosen area is taken; 0: off
    int32_t dpi;       // never below 96
};

// Fills barRect, buttons and dpi; nothing for null pointers.
void toolbar_layout(ToolbarLayout* layout, const RECT* area, int dpi);
// The first button containing the point (right and bottom exclusive), or -1.
int toolbar_hit_test(const ToolbarLayout* layout, POINT screen);
int toolbar_contains(const ToolbarLayout* layout, POINT screen);
// The box of a `size`-pixel icon centred on a button, in pixels from the bar's top-left corner;
// a centre between two pixels goes to the upper-left one wherever the bar sits on the desktop.
RECT toolbar_icon_box(const ToolbarLayout* layout, int button, int size);

// The toolbar is painted aliased by GDI at 4 x 4 its size, white on black, so that any channel
// of a canvas pixel is coverage. This composites colour (r, g, b) at opacity `alpha` over the
// premultiplied BGRA image (width x height, `stride` bytes a row) through the box-filtered
// coverage of the canvas (4 * width x 4 * height 32-bit pixels, `canvas_stride` bytes a row).
void coverage_resolve(const uint8_t* canvas, size_t canvas_stride, int width, int height, uint8_t* out, size_t stride,
                      int r, int g, int b, int alpha);

// One row of the premultiplied sRGB BGRA image as premultiplied linear scRGB halves (R, G, B, A)
// for a float picture, at the desktop's SDR white (`sdr_white_nits` <= 1 counts as 80 nits), so
// the toolbar looks the same on an HDR desktop as on an SDR one.
void toolbar_row_to_half(const uint8_t* bgra, int width, float sdr_white_nits, uint16_t* out);
