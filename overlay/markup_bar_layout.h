// The mark-up stage's bar: where it sits beside the chosen area (on the area's monitor, at its
// DPI, never off that monitor) and which of its buttons a point is on, in screen coordinates.
// Tools, then the five colours, the three widths, Undo and Redo, and the three ways out.
#pragma once
#include <stdint.h>

#include "base/types.h"

enum MarkupButton {
    MB_ARROW, MB_RECT, MB_HIGHLIGHT, MB_TEXT, MB_STEP, MB_PIXELATE,  // in MarkKind order
    MB_COLOUR_FIRST, MB_COLOUR_LAST = MB_COLOUR_FIRST + 4,
    MB_WIDTH_FIRST, MB_WIDTH_LAST = MB_WIDTH_FIRST + 2,
    MB_UNDO, MB_REDO,
    MB_DONE, MB_PIN, MB_CANCEL,
    MB_COUNT
};

struct MarkupBarLayout {
    RECT barRect;
    RECT buttons[MB_COUNT];
    int32_t dpi;    // never below 96
    int32_t hover;  // -1: none
    int32_t tool, colour, width;  // the selected ones: a MarkKind, 0..4, 0..2
    int32_t canUndo, canRedo;
};

// Lays the bar out for the chosen area `area` on `monitor` (both screen rectangles): centred
// under the area, else above it, else inside its bottom edge; moved sideways and up or down so
// that it lies on the monitor; buttons shrink (down to two thirds) when the monitor is narrower
// than the bar. Leaves hover and the selections alone.
void markup_bar_layout(MarkupBarLayout* layout, const RECT* area, const RECT* monitor, int dpi);
int markup_bar_hit_test(const MarkupBarLayout* layout, POINT screen);  // a MarkupButton or -1
int markup_bar_contains(const MarkupBarLayout* layout, POINT screen);
// The group a button belongs to starts a new run of buttons after a small gap.
int markup_bar_starts_group(int button);
