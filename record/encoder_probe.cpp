#include "record/encoder_probe.h"

// There is no recording yet, so there is nothing to probe for.
void encoder_probe_in_background(void) {}
