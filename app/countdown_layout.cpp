/*
 * Plain arithmetic on the caller's numbers and buffers, with no state kept between calls. Stepping
 * the delay goes through the validity check first, so a stray setting counts as off. Placement
 * tries four sides in order and clamps only along the chosen side, while the pixel count supplies
 * what the final threshold judges.
 */
#include "app/countdown_layout.h"

namespace {

long clamp_long(long v, long low, long high)
{
    if (v > high) v = high;
    return v < low ? low : v;  // a label wider than the work area keeps its left edge on it
}

RECT rect_at(long x, long y, int width, int height) { return {x, y, x + width, y + height}; }

} // namespace

int countdown_delay_valid(int seconds)
{
    return seconds == 3 || seconds == 5 || seconds == 10 ? seconds : 0;
}

int countdown_next_delay(int seconds)
{
    // A stray 7 becomes 0 here and so steps to 3; only 10 reaches the default.
    switch (countdown_delay_valid(seconds)) {
    case 0: return 3;
    case 3: return 5;
    case 5: return 10;
    default: return 0;
    }
}

// Rounds up: 2001 ms gives 3, 2000 gives 2, and 0 gives 0.
int countdown_seconds_shown(uint32_t left_ms) { return (int)((left_ms + 999) / 1000); }

RECT countdown_label_place(const RECT* area, const RECT* work, int width, int height, int ring, int gap)
{
    const long away = ring + gap;
    const long centre_x = clamp_long((area->left + area->right) / 2 - width / 2, work->left, work->right - width);
    const long centre_y = clamp_long((area->top + area->bottom) / 2 - height / 2, work->top, work->bottom - height);
    long below = area->bottom + away, above = area->top - away - height;
    long right = area->right + away, left = area->left - away - width;
    // Both edges are tested because an area reaching outside the work area can push the label past
    // either one.
    if (below + height <= work->bottom && below >= work->top) return rect_at(centre_x, below, width, height);
    if (above >= work->top && above + height <= work->bottom) return rect_at(centre_x, above, width, height);
    if (right + width <= work->right && right >= work->left) return rect_at(right, centre_y, width, height);
    if (left >= work->left && left + width <= work->right) return rect_at(left, centre_y, width, height);
    long inside_x = clamp_long((work->left + work->right) / 2 - width / 2, work->left, work->right - width);
    return rect_at(inside_x, work->top + gap, width, height);
}

size_t countdown_pixels_left(const uint8_t* shot, const uint8_t* ours, size_t count)
{
    size_t left = 0;
    for (size_t i = 0; i < count; i++, shot += 4, ours += 4)
        left += shot[0] == ours[0] && shot[1] == ours[1] && shot[2] == ours[2];
    return left;
}

// Multiplying avoids rounding: of 250 pixels, 2 pass (200 <= 250) and 3 do not.
int countdown_gone(size_t left, size_t count) { return left * 100 <= count; }
