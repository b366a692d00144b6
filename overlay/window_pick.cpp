#include "overlay/overlay.h"

// Windows are not picked yet: window mode has no selection, and a click there does nothing.
void pick_window_at(POINT screen)
{
    (void)screen;
    g_overlay.pickedWindow = nullptr;
    g_overlay.pickedRect = {0, 0, 0, 0};
}
