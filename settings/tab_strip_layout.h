// Geometry of the settings dialog's tab strip: where each tab and its parts go at a DPI, which tab
// a point is on, and which tab a navigation key selects. tab_strip.cpp measures the labels,
// calls these on every paint and input, and draws. Sizes are stated at 96 DPI and scaled with
// dpi_scale (0 or less counts as 96).
#pragma once
#include <stdint.h>

#include "base/types.h"

enum {
    TAB_STRIP_MAX = 8,         // tabs a strip holds
    TAB_STRIP_LABEL_CAP = 64,  // UTF-16 units of a label, terminator included
};

// Navigation keys the strip handles itself; the Windows shell maps its virtual keys to these.
enum TabStripKey { TAB_KEY_LEFT, TAB_KEY_RIGHT, TAB_KEY_HOME, TAB_KEY_END };

// The painted parts' sizes in pixels at a DPI.
struct TabStripMetrics {
    int32_t bar;           // height of the accent bar under the current tab
    int32_t bottom_line;   // height of the line along the strip's bottom edge
    int32_t margin;        // space left and right of each label
    int32_t accent_inset;  // how far the accent bar stays inside its tab, each side
    int32_t focus_inset;   // how far the focus rectangle stays inside its tab
};
TabStripMetrics tab_strip_metrics(int dpi);

// Lays `count` tabs (0 to TAB_STRIP_MAX; outside that nothing) from the left of `client`: each
// is its label's width plus both margins, as high as the client area, starting where the one
// before ended. Tabs that do not fit run past the right edge. Returns the tabs laid out.
int tab_strip_layout(const int32_t* label_widths, int count, const RECT* client, int dpi, RECT* tabs);

// The first tab whose rectangle holds the point (right and bottom exclusive), or -1.
int tab_strip_hit_test(const RECT* tabs, int count, POINT p);

// The parts of one painted tab: where its label is centred (above the accent bar), its accent
// bar (on the client area's bottom edge), and its focus rectangle.
RECT tab_strip_label_rect(const RECT* tab, int dpi);
RECT tab_strip_accent_rect(const RECT* tab, const RECT* client, int dpi);
RECT tab_strip_focus_rect(const RECT* tab, int dpi);
// The line along the bottom of the whole client area.
RECT tab_strip_bottom_line(const RECT* client, int dpi);

// The tab a key selects from `current` among `count` tabs: the arrows wrap around, Home and End
// go to the first and last. -1 when there are no tabs or the key is none of these (the key then
// does nothing).
int tab_strip_index_for_key(int key, int current, int count);
