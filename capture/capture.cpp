#include "capture/capture.h"

// No display duplications are kept yet; snips do not capture anything so far.
void capture_outputs_init(void) {}
void capture_outputs_release(void) {}
