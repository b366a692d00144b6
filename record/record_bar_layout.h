// Where the record bar and the frame around the recorded area go, and how big the bar's parts
// are at a DPI; record_bar.cpp creates and paints the windows from these rectangles. Sizes are
// stated at 96 DPI and scaled with dpi_scale.
#pragma once
#include <stddef.h>
#include <stdint.h>

#include "base/types.h"

enum {
    RECORD_FRAME_RING = 3,          // pixels of red just outside the recorded area
    RECORD_BAR_TIME_CAP = 32,       // characters of the elapsed-time text, terminator included
};

struct RecordBarLayout {
    RECT bar;         // screen
    RECT stop;        // bar client coordinates: the Stop button
    int32_t corner;   // width and height of the ellipse that rounds the bar's corners
};

// The frame window's rectangle around `area` (screen) and, in the window's coordinates, the
// hole its region leaves for the area, so that the ring lies wholly outside the area.
void record_frame_rects(const RECT* area, RECT* frame, RECT* hole);

// The rectangles for recording `area` (virtual-screen pixels) on a monitor whose work area is
// `work`, at `dpi` (0 or less counts as 96). The bar goes below the frame, else above it, else
// inside the top of the work area over the picture; it is kept inside the work area sideways.
// 0 and nothing filled for null pointers.
int record_bar_layout(RecordBarLayout* layout, const RECT* area, const RECT* work, int dpi);

// Inside a bar client rectangle at `dpi`: the record dot's ellipse box (right and bottom one past
// the dot, as the ellipse call wants) and the rectangle the elapsed time is drawn in.
void record_bar_paint_rects(const RECT* client, int dpi, RECT* dot, RECT* time);

// The elapsed time as minutes:seconds ("0:00", "62:05"); minutes go on past an hour. 1 when whole.
int record_bar_time_text(uint32_t elapsed_ms, wchar_t* text, size_t cap);
