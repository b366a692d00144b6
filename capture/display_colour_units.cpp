#include "capture/display_colour_units.h"

float display_nits_from_level(uint32_t level)
{
    return (float)level / 1000.0f * 80.0f;
}
