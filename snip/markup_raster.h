// The marks of the mark-up stage drawn into a snip's own pixels: the picture that is saved and
// copied. Portable and deterministic (no window, no device, no font of its own), so the saved
// result is the same on every machine and is tested natively. Edges are anti-aliased from the
// exact geometry. Text and the numbers of numbered steps come from the platform's font renderer
// as coverage masks, through a callback, and are composited here.
#pragma once
#include <stdint.h>

#include "capture/snip_image.h"
#include "overlay/markup_model.h"

// The five colours, sRGB bytes R, G, B: red, yellow, green, blue, black.
extern const uint8_t MARK_RGB[MARK_COLOURS][3];

// The pen of width choice 0..MARK_WIDTHS - 1 in physical pixels at `dpi` (96 = 100 %): 3, 5 and
// 8 at 100 %, scaled with the monitor. A choice out of range counts as the widest, a dpi of 0
// (not known) as 96.
float markup_stroke_px(uint32_t width_choice, uint32_t dpi);
// The highlighter's band for the same choice: four pens wide, and see-through (40 % opacity).
float markup_highlight_px(uint32_t width_choice, uint32_t dpi);
// The text's cell height (16, 24, 36 at 100 %, rounded), and a numbered step's circle diameter
// (24, 32, 44 at 100 %), for the same choice.
uint32_t markup_text_px(uint32_t width_choice, uint32_t dpi);
float markup_step_diameter_px(uint32_t width_choice, uint32_t dpi);
// The cell height asked of the text renderer for a step's number: 0.6 of the diameter, rounded.
uint32_t markup_step_number_px(uint32_t width_choice, uint32_t dpi);

// A coverage mask made by the platform: `width` x `height` bytes, rows top to bottom without
// padding, 0 (nothing) .. 255 (ink). The renderer allocates `coverage` with heap_alloc; the
// rasteriser frees it.
struct MarkupTextMask {
    uint8_t* coverage;
    uint32_t width, height;
};
// Renders `length` characters in the UI font with a cell `pixel_height` pixels high; 0 when it
// cannot (the mark is then left out). `mask` is zeroed before the call, and whatever `coverage`
// holds afterwards is freed, whether the call succeeded or not.
typedef int (*MarkupTextRenderer)(void* context, const wchar_t* text, uint32_t length, uint32_t pixel_height,
                                  MarkupTextMask* mask);

struct MarkupRenderParams {
    uint32_t dpi;                // of the monitor the snip was taken on
    MarkupTextRenderer text;     // null: texts and step numbers are left out
    void* text_context;
};

// Draws the marks in effect (the first `applied` of the list) into the picture, in list order
// (a pixelated area over an arrow pixelates the arrow, as the user saw it), coordinates in the
// picture's pixels, a mark's points at their pixels' centres:
// - arrow: a shaft of the pen's width from a (tail) to a filled head whose tip is at b, the head
//   max(3.5 pens, 10 px at 100 %) long and 1.2 times that wide at its base; an arrow shorter than
//   its head is the head alone, scaled to the length;
// - rectangle: an outline of the pen's width centred on the rectangle through a and b, in either
//   order, with square corners; one of no width is a line;
// - highlighter: a band with round ends and joins through the stroke's points (one point: a dot),
//   laid once where it crosses itself;
// - text: the renderer's mask with its top-left pixel at a, in the mark's colour;
// - numbered step: a disc centred on a, with the number's digits centred on it in white (black on
//   yellow);
// - pixelated area: the pixels from a to b, the far row and column left out as in a drag's
//   selection, through redact_pixelate with the block of redact_block_size(dpi).
// Edges are anti-aliased. 8-bit pictures are blended in their stored values, float ones in linear
// light with sRGB white at the picture's SDR white; a float channel that is NaN or infinite gets
// the ink where fully covered. A mark is clipped to the picture and to its alpha: a pixel's alpha
// never changes, and a freeform or window snip stays transparent outside its outline. Returns 1,
// or 0 when scratch memory was not there (the picture is then left as it was, and the caller
// must not save it as marked up).
int markup_render(SnipImage* image, const Markup* markup, const MarkupRenderParams* params);
