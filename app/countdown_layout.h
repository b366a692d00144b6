// The arithmetic of timed snips, apart from their windows: the delays the timer button steps
// through, the seconds the label shows, where the label goes beside the chosen area, and whether
// the frame and label are still to be seen on a grab of the screen. Screen pixels throughout.
#pragma once
#include <stddef.h>
#include <stdint.h>

#include "base/types.h"

enum {
    COUNTDOWN_LABEL_WIDTH = 56,   // at 96 DPI
    COUNTDOWN_LABEL_HEIGHT = 44,
    COUNTDOWN_LABEL_GAP = 8,      // between the frame and the label, at 96 DPI
    COUNTDOWN_TRAY_DELAY = 3,     // the tray menu's one-off timed snip
};

// The delay a setting stands for: 0, 3, 5 or 10 seconds; anything else is no delay.
int countdown_delay_valid(int seconds);
// The timer button's next delay: off, 3, 5, 10 and off again.
int countdown_next_delay(int seconds);
// The whole seconds the label shows with `left_ms` to go: 3 until the last 2 s begin, then 2, 1;
// never 0 while there is time left.
int countdown_seconds_shown(uint32_t left_ms);

// Where a `width` x `height` label goes for a countdown over `area`, whose frame is a ring of
// `ring` pixels around it, on a monitor with the work area `work`: `gap` pixels beyond the frame
// below the area, else above it, else right of it, else left of it, whichever first fits inside
// the work area, centred on the area along that side and slid inside the work area. The label
// then never covers the area. When no side has room (the area fills the work area), it goes
// inside the work area's top, centred: it is hidden before the grab anyway.
RECT countdown_label_place(const RECT* area, const RECT* work, int width, int height, int ring, int gap);

// How many of `count` pixels of a grab (`shot`, BGRA) still show what our own windows drew there
// (`ours`, BGRA; alpha ignored, as a grab's alpha means nothing).
size_t countdown_pixels_left(const uint8_t* shot, const uint8_t* ours, size_t count);
// Whether what is left is no more than stray pixels that happen to have our colours: at most
// one in a hundred.
int countdown_gone(size_t left, size_t count);
