// Units of colour numbers. The display configuration reports SDR white as an integer where 1000
// means 80 nits (the white of scRGB 1.0); pictures carry nits.
#pragma once
#include <stdint.h>

float display_nits_from_level(uint32_t level);  // single precision: 2500 gives 200

// A value in whole units of 1/scale, as the colour fields of files store it: v × scale rounded to
// nearest, in double precision, clamped to 0..max; NaN counts as 0.
uint32_t units_fixed_point(double v, double scale, double max);
