// The display configuration reports SDR white as an integer where 1000 means 80 nits
// (the white of scRGB 1.0); pictures carry nits.
#pragma once
#include <stdint.h>

float display_nits_from_level(uint32_t level);  // single precision: 2500 gives 200
