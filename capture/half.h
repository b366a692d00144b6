// Half-precision floats of float pictures. half_to_float is exact; float_to_half truncates
// (never rounds), so a value never grows by conversion, and 65504..65535.99 stay finite.
#pragma once
#include <stdint.h>

float half_to_float(uint16_t h);
uint16_t float_to_half(float f);
