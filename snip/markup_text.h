// Texts and step numbers of the mark-up, drawn by the platform's font renderer into a coverage
// mask that the portable rasteriser composites (snip/markup_raster.h): the system's UI font,
// grey-scale anti-aliasing (sub-pixel colour fringes would be baked into the saved picture).
#pragma once
#include <stdint.h>

#include "snip/markup_raster.h"

// A MarkupTextRenderer; the context is unused (null).
int markup_text_render(void* context, const wchar_t* text, uint32_t length, uint32_t pixel_height,
                       MarkupTextMask* mask);
