#include "overlay/overlay.h"

// The toolbar is not painted yet: without a texture the renderer draws no toolbar, and the
// keys 1 to 4 choose the modes.
int toolbar_update_texture(void) { return 0; }
