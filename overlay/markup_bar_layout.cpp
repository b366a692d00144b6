#include "overlay/markup_bar_layout.h"

#include "base/dpi.h"

namespace {

int point_in(const RECT* r, POINT p) { return p.x >= r->left && p.x < r->right && p.y >= r->top && p.y < r->bottom; }

// Into [low, high - size]; a bar larger than the room keeps its left or top edge on it.
long keep_within(long v, long size, long low, long high)
{
    if (v > high - size) v = high - size;
    return v < low ? low : v;
}

// How wide the bar is with buttons of `button` pixels.
long bar_width(int button, int pad, int gap)
{
    long groups = 0;
    for (int i = 1; i < MB_COUNT; i++) groups += markup_bar_starts_group(i);
    return (long)MB_COUNT * button + 2L * pad + groups * gap;
}

} // namespace

int markup_bar_starts_group(int button)
{
    return button == MB_COLOUR_FIRST || button == MB_WIDTH_FIRST || button == MB_UNDO || button == MB_DONE;
}

void markup_bar_layout(MarkupBarLayout* layout, const RECT* area, const RECT* monitor, int dpi)
{
    if (!layout || !area || !monitor) return;
    int d = dpi > 96 ? dpi : 96;
    int button = dpi_scale(36, d), pad = dpi_scale(5, d), gap = dpi_scale(8, d), margin = dpi_scale(8, d);
    long room = monitor->right - monitor->left;
    // A narrow monitor (or a high scale on a small one) gets smaller buttons before the bar
    // would run off it.
    while (bar_width(button, pad, gap) > room && button > dpi_scale(24, d)) button--;
    long width = bar_width(button, pad, gap), height = button + 2L * pad;
    long left = (area->left + area->right) / 2 - width / 2;
    long top;
    if (area->bottom + margin + height <= monitor->bottom) top = area->bottom + margin;
    else if (area->top - margin - height >= monitor->top) top = area->top - margin - height;
    else top = area->bottom - margin - height;  // the area fills the monitor: over its bottom edge
    left = keep_within(left, width, monitor->left, monitor->right);
    top = keep_within(top, height, monitor->top, monitor->bottom);
    layout->dpi = d;
    layout->barRect = {left, top, left + width, top + height};
    long x = left + pad;
    for (int i = 0; i < MB_COUNT; i++) {
        if (i > 0 && markup_bar_starts_group(i)) x += gap;
        layout->buttons[i] = {x, top + pad, x + button, top + pad + button};
        x += button;
    }
}

int markup_bar_hit_test(const MarkupBarLayout* layout, POINT screen)
{
    if (!layout) return -1;
    for (int i = 0; i < MB_COUNT; i++)
        if (point_in(&layout->buttons[i], screen)) return i;
    return -1;
}

int markup_bar_contains(const MarkupBarLayout* layout, POINT screen)
{
    return layout && point_in(&layout->barRect, screen);
}
