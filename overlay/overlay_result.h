// What the selection overlay hands back, and the selection modes (also the DefaultMode
// setting's values). Plain data shared with the crop step and the snip controller.
#pragma once
#include <stdint.h>

#include "base/types.h"
#include "overlay/markup_model.h"

enum SelectMode {
    MODE_RECTANGLE = 0,  // also the mode while a recording is armed
    MODE_FREEFORM = 1,
    MODE_WINDOW = 2,
    MODE_FULLSCREEN = 3,
};

struct OverlayResult {
    int32_t taken;      // an area was chosen (0: cancelled, or the area was empty)
    int32_t record;     // record the area instead of snipping it
    int32_t mode;       // SelectMode in force at the end
    RECT rect;          // picture pixels, right and bottom exclusive, inside the picture
    POINT* poly;        // freeform outline (process heap, owned by the receiver) or null
    int32_t polyCount;
    Markup markup;      // the marks made on the area, in its pixels (from its top-left corner)
    int32_t markDpi;    // the DPI of the area's monitor, which the marks' sizes follow
    int32_t pin;        // the user chose Pin rather than Done
    int32_t delay;      // seconds to count down before the area is taken from the live screen; 0: now
    int32_t markLater;  // with a delay: the mark-up stage is wanted once the area has been taken
    void* window;       // MODE_WINDOW: the window picked (its handle), whose frame is taken
};
