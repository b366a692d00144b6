#include "overlay/overlay.h"

// The cut-out mask is not rasterised yet: a freeform outline shows as its dots only.
void overlay_update_mask(const RECT* bounds) { (void)bounds; }
