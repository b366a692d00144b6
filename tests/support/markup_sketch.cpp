/*
 * Builds test markup from short rows: the row builders fill in one mark each, and sketch_make
 * flattens the rows into shared arrays and points a Markup at them. That Markup borrows the
 * sketch's vectors, so the sketch must outlive it. A predictable text renderer and a single-colour
 * picture complete the test inputs.
 */
#include "tests/support/markup_sketch.h"

#include <string.h>
#include <wchar.h>

#include "base/heap.h"

namespace {

SketchMark sketch_of(MarkKind kind, uint8_t colour, uint8_t width, MarkPoint a, MarkPoint b)
{
    SketchMark row = {kind, colour, width, a, b, {}, nullptr, 0};
    return row;
}

} // namespace

SketchMark sketch_arrow(uint8_t colour, uint8_t width, MarkPoint tail, MarkPoint head)
{
    return sketch_of(MARK_ARROW, colour, width, tail, head);
}

SketchMark sketch_rect(uint8_t colour, uint8_t width, MarkPoint a, MarkPoint b)
{
    return sketch_of(MARK_RECT, colour, width, a, b);
}

SketchMark sketch_highlight(uint8_t colour, uint8_t width, std::vector<MarkPoint> points)
{
    SketchMark row = sketch_of(MARK_HIGHLIGHT, colour, width, {}, {});
    row.points = points;
    return row;
}

SketchMark sketch_text(uint8_t colour, uint8_t width, MarkPoint at, const wchar_t* text)
{
    SketchMark row = sketch_of(MARK_TEXT, colour, width, at, {});
    // Only the pointer is kept, so the string must stay valid until sketch_make has copied its
    // characters.
    row.text = text;
    return row;
}

SketchMark sketch_step(uint8_t colour, uint8_t width, MarkPoint at, uint32_t number)
{
    SketchMark row = sketch_of(MARK_STEP, colour, width, at, {});
    row.number = number;
    return row;
}

SketchMark sketch_pixelate(MarkPoint a, MarkPoint b) { return sketch_of(MARK_PIXELATE, 0, 0, a, b); }

void sketch_make(MarkupSketch* sketch, const std::vector<SketchMark>& rows)
{
    sketch->marks.clear();
    sketch->points.clear();
    sketch->text.clear();
    for (const SketchMark& row : rows) {
        Mark mark = {};
        mark.kind = row.kind;
        mark.colour = row.colour;
        mark.width = row.width;
        mark.a = row.a;
        mark.b = row.b;
        mark.number = row.number;
        if (row.kind == MARK_HIGHLIGHT) {
            // Marks refer to their points by index into one shared array: highlights of 3 and then
            // 2 points get first 0, count 3 and first 3, count 2.
            mark.first = (uint32_t)sketch->points.size();
            mark.count = (uint32_t)row.points.size();
            sketch->points.insert(sketch->points.end(), row.points.begin(), row.points.end());
        }
        if (row.kind == MARK_TEXT && row.text) {
            mark.first = (uint32_t)sketch->text.size();
            // The terminator is not copied; count alone marks where this text ends and the next
            // begins.
            mark.count = (uint32_t)wcslen(row.text);
            sketch->text.insert(sketch->text.end(), row.text, row.text + mark.count);
        }
        sketch->marks.push_back(mark);
    }
    Markup& m = sketch->markup;
    memset(&m, 0, sizeof m);
    // The pointers are taken only after the loop, because a growing vector may move its storage.
    m.marks = sketch->marks.data();
    m.count = m.applied = m.capacity = (uint32_t)sketch->marks.size();
    m.points = sketch->points.data();
    m.point_count = m.point_capacity = (uint32_t)sketch->points.size();
    m.text = sketch->text.data();
    m.text_count = m.text_capacity = (uint32_t)sketch->text.size();
}

int fake_text_render(void* context, const wchar_t* text, uint32_t length, uint32_t pixel_height, MarkupTextMask* mask)
{
    FakeFont* font = (FakeFont*)context;
    font->calls++;
    // Counted before the failure check, so refused calls show up too.
    font->last_height = pixel_height;
    if (font->fail) return 0;
    // Each character gets a cell half as wide as it is high: two characters at height 20 make a 20
    // by 20 mask.
    uint32_t cell = pixel_height / 2;
    mask->width = cell * length;
    mask->height = pixel_height;
    mask->coverage = (uint8_t*)heap_alloc_zero((size_t)mask->width * mask->height);
    if (!mask->coverage) return 0;
    for (uint32_t i = 0; i < length; i++) {
        // The character's code modulo 3 sets the block's top row, so some characters differ in
        // shape. At height 20, L'1' fills rows 2 to 18 and columns 1 to 8 of its 10-column cell.
        uint32_t code = text[i] >= L'0' && text[i] <= L'9' ? (uint32_t)(text[i] - L'0') : (uint32_t)text[i];
        for (uint32_t y = 1 + code % 3; y + 1 < pixel_height; y++)
            memset(mask->coverage + (size_t)y * mask->width + i * cell + 1, 255, cell - 2);
    }
    return 1;
}

int sketch_picture(SnipImage* image, uint32_t width, uint32_t height, const uint8_t bgra[4])
{
    if (!snip_image_alloc_8bit(image, width, height)) return 0;
    for (size_t i = 0; i < (size_t)width * height; i++) memcpy(image->pixels + i * 4, bgra, 4);
    return 1;
}
