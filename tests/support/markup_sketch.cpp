#include "tests/support/markup_sketch.h"

#include <string.h>
#include <wchar.h>

#include "base/heap.h"

namespace {

MarkSpec spec_of(MarkKind kind, uint8_t colour, uint8_t width, MarkPoint a, MarkPoint b)
{
    MarkSpec spec = {kind, colour, width, a, b, {}, nullptr, 0};
    return spec;
}

} // namespace

MarkSpec sketch_arrow(uint8_t colour, uint8_t width, MarkPoint tail, MarkPoint head)
{
    return spec_of(MARK_ARROW, colour, width, tail, head);
}

MarkSpec sketch_rect(uint8_t colour, uint8_t width, MarkPoint a, MarkPoint b)
{
    return spec_of(MARK_RECT, colour, width, a, b);
}

MarkSpec sketch_highlight(uint8_t colour, uint8_t width, std::vector<MarkPoint> points)
{
    MarkSpec spec = spec_of(MARK_HIGHLIGHT, colour, width, {}, {});
    spec.points = points;
    return spec;
}

MarkSpec sketch_text(uint8_t colour, uint8_t width, MarkPoint at, const wchar_t* text)
{
    MarkSpec spec = spec_of(MARK_TEXT, colour, width, at, {});
    spec.text = text;
    return spec;
}

MarkSpec sketch_step(uint8_t colour, uint8_t width, MarkPoint at, uint32_t number)
{
    MarkSpec spec = spec_of(MARK_STEP, colour, width, at, {});
    spec.number = number;
    return spec;
}

MarkSpec sketch_pixelate(MarkPoint a, MarkPoint b) { return spec_of(MARK_PIXELATE, 0, 0, a, b); }

void sketch_make(MarkupSketch* sketch, const std::vector<MarkSpec>& specs)
{
    sketch->marks.clear();
    sketch->points.clear();
    sketch->text.clear();
    for (const MarkSpec& spec : specs) {
        Mark mark = {};
        mark.kind = spec.kind;
        mark.colour = spec.colour;
        mark.width = spec.width;
        mark.a = spec.a;
        mark.b = spec.b;
        mark.number = spec.number;
        if (spec.kind == MARK_HIGHLIGHT) {
            mark.first = (uint32_t)sketch->points.size();
            mark.count = (uint32_t)spec.points.size();
            sketch->points.insert(sketch->points.end(), spec.points.begin(), spec.points.end());
        }
        if (spec.kind == MARK_TEXT && spec.text) {
            mark.first = (uint32_t)sketch->text.size();
            mark.count = (uint32_t)wcslen(spec.text);
            sketch->text.insert(sketch->text.end(), spec.text, spec.text + mark.count);
        }
        sketch->marks.push_back(mark);
    }
    Markup& m = sketch->markup;
    memset(&m, 0, sizeof m);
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
    font->last_height = pixel_height;
    if (font->fail) return 0;
    uint32_t cell = pixel_height / 2;
    mask->width = cell * length;
    mask->height = pixel_height;
    mask->coverage = (uint8_t*)heap_alloc_zero((size_t)mask->width * mask->height);
    if (!mask->coverage) return 0;
    for (uint32_t i = 0; i < length; i++) {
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
