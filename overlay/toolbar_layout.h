// Where the overlay's toolbar and its six buttons sit, for the monitor under the mouse and its
// DPI, and which button a point is on. Screen coordinates throughout.
#pragma once
#include <stdint.h>

#include "base/types.h"

enum ToolbarButton { BTN_RECTANGLE, BTN_FREEFORM, BTN_WINDOW, BTN_FULLSCREEN, BTN_RECORD, BTN_CLOSE, BTN_COUNT };

struct ToolbarLayout {
    RECT barRect;
    RECT buttons[BTN_COUNT];
    int32_t hover;     // button under the mouse, -1 for none
    int32_t selected;  // highlighted mode button 0..4, anything else highlights nothing
    int32_t dpi;       // never below 96
};

// Fills barRect, buttons and dpi; nothing for null pointers.
void toolbar_layout(ToolbarLayout* layout, const RECT* area, int dpi);
// The first button containing the point (right and bottom exclusive), or -1.
int toolbar_hit_test(const ToolbarLayout* layout, POINT screen);
int toolbar_contains(const ToolbarLayout* layout, POINT screen);
// n pixels at 96 DPI scaled to dpi, rounded to nearest as the platform's MulDiv does.
int toolbar_scale(int n, int dpi);
