/*
 * Works only on numbers and rectangles, keeps nothing between calls and touches no window. The
 * layout fills the caller's array, and the hit test and the part rectangles then work from those
 * tabs. Each function derives the metrics again from the DPI it is given, so one paint must pass
 * the same DPI and client rectangle throughout or the parts drift from their tabs.
 */
#include "settings/tab_strip_layout.h"

#include "base/dpi.h"

namespace {

int dpi_or_96(int dpi) { return dpi > 0 ? dpi : 96; }

}  // namespace

TabStripMetrics tab_strip_metrics(int dpi)
{
    dpi = dpi_or_96(dpi);
    TabStripMetrics m;
    m.bar = dpi_scale(3, dpi);
    m.bottom_line = dpi_scale(1, dpi);
    m.margin = dpi_scale(12, dpi);
    m.accent_inset = dpi_scale(8, dpi);
    m.focus_inset = dpi_scale(3, dpi);
    return m;
}

int tab_strip_layout(const int32_t* label_widths, int count, const RECT* client, int dpi, RECT* tabs)
{
    if (!label_widths || !client || !tabs || count < 0 || count > TAB_STRIP_MAX) return 0;
    int margin = tab_strip_metrics(dpi).margin;
    long left = client->left;
    for (int i = 0; i < count; i++) {
        // At 96 DPI labels 40 and 30 wide give tabs of 64 and 54, spanning 0 to 64 and 64 to 118.
        long width = (long)label_widths[i] + 2L * margin;
        tabs[i] = {left, client->top, left + width, client->bottom};
        left += width;
    }
    return count;
}

int tab_strip_hit_test(const RECT* tabs, int count, POINT p)
{
    if (!tabs) return -1;
    for (int i = 0; i < count && i < TAB_STRIP_MAX; i++) {
        const RECT& r = tabs[i];
        // Neighbouring tabs share an edge value, so the exclusive right side gives that pixel to
        // the later tab alone.
        if (p.x >= r.left && p.x < r.right && p.y >= r.top && p.y < r.bottom) return i;
    }
    return -1;
}

RECT tab_strip_label_rect(const RECT* tab, int dpi)
{
    RECT r = *tab;
    r.bottom -= tab_strip_metrics(dpi).bar;
    return r;
}

RECT tab_strip_accent_rect(const RECT* tab, const RECT* client, int dpi)
{
    TabStripMetrics m = tab_strip_metrics(dpi);
    return {tab->left + m.accent_inset, client->bottom - m.bar, tab->right - m.accent_inset, client->bottom};
}

RECT tab_strip_focus_rect(const RECT* tab, int dpi)
{
    TabStripMetrics m = tab_strip_metrics(dpi);
    return {tab->left + m.focus_inset, tab->top + m.focus_inset, tab->right - m.focus_inset,
            tab->bottom - m.focus_inset - m.bar};
}

RECT tab_strip_bottom_line(const RECT* client, int dpi)
{
    return {client->left, client->bottom - tab_strip_metrics(dpi).bottom_line, client->right, client->bottom};
}

int tab_strip_index_for_key(int key, int current, int count)
{
    if (count <= 0) return -1;
    if (count > TAB_STRIP_MAX) count = TAB_STRIP_MAX;
    // A current tab outside the range (never set by the strip itself) steps as if it were 0.
    if (current < 0 || current >= count) current = 0;
    switch (key) {
    case TAB_KEY_RIGHT: return (current + 1) % count;
    // Handled apart because in C++ -1 % count is negative, which would not wrap to the last tab.
    case TAB_KEY_LEFT: return current == 0 ? count - 1 : current - 1;
    case TAB_KEY_HOME: return 0;
    case TAB_KEY_END: return count - 1;
    }
    return -1;
}
