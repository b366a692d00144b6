#include "overlay/toolbar_layout.h"

namespace {

int point_in(const RECT* r, POINT p) { return p.x >= r->left && p.x < r->right && p.y >= r->top && p.y < r->bottom; }

} // namespace

int toolbar_scale(int n, int dpi)
{
    // MulDiv(n, dpi, 96): the exact product, rounded half away from zero.
    long long product = (long long)n * dpi;
    long long half = 48;
    return (int)(product >= 0 ? (product + half) / 96 : -((-product + half) / 96));
}

void toolbar_layout(ToolbarLayout* layout, const RECT* area, int dpi)
{
    if (!layout || !area) return;
    int d = dpi > 96 ? dpi : 96;
    int button = toolbar_scale(44, d), pad = toolbar_scale(6, d), gap = toolbar_scale(8, d), top_margin = toolbar_scale(16, d);
    long width = 6 * button + 2 * pad + gap;
    long left = area->left + (area->right - area->left - width) / 2;
    long top = area->top + top_margin;
    layout->dpi = d;
    layout->barRect = {left, top, left + width, top + 2 * pad + button};
    for (int i = 0; i < BTN_COUNT; i++) {
        long x = left + pad + (long)i * button + (i == BTN_CLOSE ? gap : 0);
        layout->buttons[i] = {x, top + pad, x + button, top + pad + button};
    }
}

int toolbar_hit_test(const ToolbarLayout* layout, POINT screen)
{
    if (!layout) return -1;
    for (int i = 0; i < BTN_COUNT; i++)
        if (point_in(&layout->buttons[i], screen)) return i;
    return -1;
}

int toolbar_contains(const ToolbarLayout* layout, POINT screen)
{
    return layout && point_in(&layout->barRect, screen);
}
