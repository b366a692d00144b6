/*
 * Pure rectangle arithmetic for the recording's frame and control bar, worked out from the
 * recorded area, the monitor's work area and a DPI. The bar is sized first, then placed
 * vertically, then pushed sideways into the work area. Distances scale with the DPI, except the
 * ring, which stays 3 pixels wide.
 */
#include "record/record_bar_layout.h"

#include "base/dpi.h"
#include "base/text.h"
#include "record/video_plan.h"

void record_frame_rects(const RECT* area, RECT* frame, RECT* hole)
{
    const long ring = RECORD_FRAME_RING;
    *frame = {area->left - ring, area->top - ring, area->right + ring, area->bottom + ring};
    *hole = {ring, ring, area->right - area->left + ring, area->bottom - area->top + ring};
}

int record_bar_layout(RecordBarLayout* layout, const RECT* area, const RECT* work, int dpi)
{
    if (!layout || !area || !work) return 0;
    int d = dpi > 0 ? dpi : 96;
    const long ring = RECORD_FRAME_RING;
    long width = dpi_scale(160, d), height = dpi_scale(40, d), gap = dpi_scale(8, d);

    layout->stop = {width - dpi_scale(62, d), dpi_scale(6, d), width - dpi_scale(8, d), height - dpi_scale(6, d)};
    layout->corner = dpi_scale(10, d);

    // Below the frame; above it when that leaves the work area; when neither fits (an area as
    // tall as the work area), inside the work area's top, over the recorded picture.
    long y = area->bottom + ring + gap;
    // At 96 DPI, with the area from 200 to 1000 and the work area ending at 1040, below would be
    // 1011 to 1051, so the bar moves up to 149.
    if (y + height > work->bottom) y = area->top - gap - height - ring;
    if (y < work->top) y = work->top + gap;
    long x = video_area_centre(area).x - width / 2;
    if (x < work->left) x = work->left;
    // Tested last, so the right edge wins when the work area is narrower than the bar.
    if (x + width > work->right) x = work->right - width;
    layout->bar = {x, y, x + width, y + height};
    return 1;
}

void record_bar_paint_rects(const RECT* client, int dpi, RECT* dot, RECT* time)
{
    int d = dpi > 0 ? dpi : 96;
    long left = dpi_scale(12, d), size = dpi_scale(10, d);
    // Centring relies on a client rectangle that starts at 0.
    long top = (client->bottom - size) / 2;
    *dot = {left, top, left + size + 1, top + size + 1};
    *time = *client;
    time->left = left + size + dpi_scale(8, d);
}

int record_bar_time_text(uint32_t elapsed_ms, wchar_t* text, size_t cap)
{
    return text_format(text, cap, L"%lu:%02lu", (unsigned long)(elapsed_ms / 60000),
                       (unsigned long)(elapsed_ms / 1000 % 60));
}
