/*
 * Converts reported white levels to nits and real values to clamped fixed-point integers.
 */
#include "capture/display_colour_units.h"

float display_nits_from_level(uint32_t level)
{
    return (float)level / 1000.0f * 80.0f;
}

uint32_t units_fixed_point(double v, double scale, double max)
{
    // Adding 0.5 makes the later truncation round: 1.26 at scale 10 becomes 13.1, then 13.
    double x = v * scale + 0.5;
    if (!(x > 0.0)) return 0;
    return x >= max ? (uint32_t)max : (uint32_t)x;
}
