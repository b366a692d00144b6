// Marks for the mark-up rasteriser's tests and benchmark, written as tables, and a fake text
// renderer whose masks are known exactly (tests/fixtures/markup/make_references.sh draws the
// same cells in the reference pictures).
#pragma once
#include <stdint.h>

#include <vector>

#include "overlay/markup_model.h"
#include "snip/markup_raster.h"

enum SketchColour : uint8_t { SKETCH_RED, SKETCH_YELLOW, SKETCH_GREEN, SKETCH_BLUE, SKETCH_BLACK };

// One mark as a table row, made by the functions below.
struct SketchMark {
    MarkKind kind;
    uint8_t colour, width;
    MarkPoint a, b;
    std::vector<MarkPoint> points;  // highlighter
    const wchar_t* text;            // text
    uint32_t number;                // numbered step
};
SketchMark sketch_arrow(uint8_t colour, uint8_t width, MarkPoint tail, MarkPoint head);
SketchMark sketch_rect(uint8_t colour, uint8_t width, MarkPoint a, MarkPoint b);
SketchMark sketch_highlight(uint8_t colour, uint8_t width, std::vector<MarkPoint> points);
SketchMark sketch_text(uint8_t colour, uint8_t width, MarkPoint at, const wchar_t* text);
SketchMark sketch_step(uint8_t colour, uint8_t width, MarkPoint at, uint32_t number);
SketchMark sketch_pixelate(MarkPoint a, MarkPoint b);

// Owns the stores that `markup` points into; every mark is in effect.
struct MarkupSketch {
    std::vector<Mark> marks;
    std::vector<MarkPoint> points;
    std::vector<wchar_t> text;
    Markup markup;
};
void sketch_make(MarkupSketch* sketch, const std::vector<SketchMark>& rows);

// A cell height h gives each character a cell h / 2 wide and h high, inked (255) over columns
// 1 .. cell - 2 and rows 1 + code % 3 .. h - 2, code being a digit's value or another character's
// code; the rest of the mask is 0. `context` is a FakeFont.
struct FakeFont {
    int fail;                  // answer 0, as a renderer without its font would
    int calls;
    uint32_t last_height;
};
int fake_text_render(void* context, const wchar_t* text, uint32_t length, uint32_t pixel_height,
                     MarkupTextMask* mask);

// An 8-bit picture of one premultiplied B, G, R, A colour; 0 when the memory is not there.
int sketch_picture(SnipImage* image, uint32_t width, uint32_t height, const uint8_t bgra[4]);
