#include "snip/markup_raster.h"

#include <algorithm>
#include <math.h>
#include <string.h>

#include "base/heap.h"
#include "capture/half.h"
#include "capture/hdr.h"
#include "overlay/geometry.h"
#include "snip/redact.h"

// Every drawn mark is a union of convex pieces (polygons, and capsules: a segment grown by a
// radius, a disc when its ends meet). Each pixel row is cut by 16 horizontal sub-scanlines; on
// each the pieces' stretches are merged into disjoint spans before they are counted, so where
// pieces overlap (an arrow's shaft and head, a stroke crossing itself) the ink is laid once.
// Within a sub-scanline a span's length in each pixel is exact, so the coverage is exact across
// and sampled 16 times down, and the same marks give the same bytes on every machine.

const uint8_t MARK_RGB[MARK_COLOURS][3] = {
    {230, 40, 40}, {255, 214, 0}, {40, 170, 70}, {30, 110, 230}, {0, 0, 0},
};

namespace {

enum { SUBLINES = 16, YELLOW = 1, MAX_DIGITS = 10 };
const double SUBLINE_WEIGHT = 1.0 / SUBLINES;
const float HIGHLIGHT_OPACITY = 0.4f;
const double ARROW_HEAD_PER_PEN = 3.5;
const double ARROW_HEAD_AT_96_DPI = 10.0;
const double ARROW_HALF_WIDTH_PER_LENGTH = 0.6;
const double STEP_NUMBER_PER_DIAMETER = 0.6;
const uint8_t WHITE_RGB[3] = {255, 255, 255};

const float PEN_AT_96_DPI[MARK_WIDTHS] = {3, 5, 8};
const uint32_t TEXT_AT_96_DPI[MARK_WIDTHS] = {16, 24, 36};
const float STEP_AT_96_DPI[MARK_WIDTHS] = {24, 32, 44};

struct Vec {
    double x, y;
};

enum PieceKind { PIECE_POLYGON, PIECE_CAPSULE };

// A convex polygon, or a capsule: the segment ends[0] -> ends[1] grown by `radius`, whose body
// (the rectangle between its end discs) is kept as a polygon too, none when its ends meet.
struct Piece {
    PieceKind kind;
    int corners;    // of p, in order around it: 3 or 4 (a capsule's body: 4, or 0)
    Vec p[4];
    double run[4];  // the edge from p[i] to the next corner: its change in x per unit of y
    Vec ends[2];    // capsule
    double radius;  // capsule
    double top, bottom;
};

struct Span {
    double x0, x1;
};

// The ink in the picture's own terms: 8-bit B, G, R as stored (0..255, sRGB-encoded), or
// float R, G, B in linear scRGB.
struct Ink {
    float colour[3];
    float opacity;
};

// Scratch for one call, sized once for its largest mark.
struct Scratch {
    float* partial;   // per column: lengths of spans that end inside the pixel, in sub-scanlines
    int32_t* runs;    // per column: +1 where a run of whole pixels starts, -1 past where it ends
    Piece* pieces;
    Span* spans;
    uint32_t* active;  // the pieces that reach the current row
};

uint32_t choice_of(uint32_t width_choice) { return width_choice < MARK_WIDTHS ? width_choice : MARK_WIDTHS - 1; }

// A monitor that did not say is taken at 100 %, rather than drawing nothing.
double scale_of(uint32_t dpi) { return (dpi ? dpi : 96) / 96.0; }

Vec centre_of(MarkPoint p) { return {p.x + 0.5, p.y + 0.5}; }

// Horizontal edges are never crossed (see polygon_span), so their run is not needed.
void edge_runs(Piece* piece)
{
    for (int i = 0; i < piece->corners; i++) {
        Vec a = piece->p[i], b = piece->p[i + 1 < piece->corners ? i + 1 : 0];
        piece->run[i] = a.y != b.y ? (b.x - a.x) / (b.y - a.y) : 0;
    }
}

void piece_polygon(Piece* piece, const Vec* corners, int count)
{
    piece->kind = PIECE_POLYGON;
    piece->corners = count;
    piece->top = piece->bottom = corners[0].y;
    for (int i = 0; i < count; i++) {
        piece->p[i] = corners[i];
        piece->top = fmin(piece->top, corners[i].y);
        piece->bottom = fmax(piece->bottom, corners[i].y);
    }
    edge_runs(piece);
}

void piece_box(Piece* piece, double left, double top, double right, double bottom)
{
    const Vec corners[4] = {{left, top}, {right, top}, {right, bottom}, {left, bottom}};
    piece_polygon(piece, corners, 4);
}

// A capsule is the union of its two end discs and the rectangle between them.
void piece_capsule(Piece* piece, Vec from, Vec to, double radius)
{
    piece->kind = PIECE_CAPSULE;
    piece->ends[0] = from;
    piece->ends[1] = to;
    piece->radius = radius;
    piece->top = (from.y < to.y ? from.y : to.y) - radius;
    piece->bottom = (from.y < to.y ? to.y : from.y) + radius;
    double dx = to.x - from.x, dy = to.y - from.y, length = sqrt(dx * dx + dy * dy);
    piece->corners = length > 0 ? 4 : 0;
    if (!piece->corners) return;
    Vec n = {-dy / length * radius, dx / length * radius};
    piece->p[0] = {from.x + n.x, from.y + n.y};
    piece->p[1] = {to.x + n.x, to.y + n.y};
    piece->p[2] = {to.x - n.x, to.y - n.y};
    piece->p[3] = {from.x - n.x, from.y - n.y};
    edge_runs(piece);
}

// A span grown to cover another. (Plain comparisons: fmin and fmax are calls in this hot path.)
void span_cover(Span* span, const Span* other)
{
    if (other->x0 < span->x0) span->x0 = other->x0;
    if (other->x1 > span->x1) span->x1 = other->x1;
}

// Where the horizontal line at `y` crosses a convex polygon: 0 when it misses. Each edge is
// half-open at its lower end, so a line through a corner counts it once.
int polygon_span(const Piece* piece, double y, Span* out)
{
    int crossings = 0;
    for (int i = 0; i < piece->corners; i++) {
        Vec a = piece->p[i], b = piece->p[i + 1 < piece->corners ? i + 1 : 0];
        if (!((a.y <= y && y < b.y) || (b.y <= y && y < a.y))) continue;
        double x = a.x + (y - a.y) * piece->run[i];
        if (crossings++ == 0) out->x0 = out->x1 = x;
        if (x < out->x0) out->x0 = x;
        if (x > out->x1) out->x1 = x;
    }
    return crossings >= 2;
}

int disc_span(Vec c, double radius, double y, Span* out)
{
    double dy = y - c.y, reach = radius * radius - dy * dy;
    if (!(reach > 0)) return 0;
    double half = sqrt(reach);
    out->x0 = c.x - half;
    out->x1 = c.x + half;
    return 1;
}

// A capsule is convex, so its stretch is the hull of its parts' stretches.
int capsule_span(const Piece* piece, double y, Span* out)
{
    int found = 0;
    Span part;
    for (int i = 0; i < 2; i++) {
        if (!disc_span(piece->ends[i], piece->radius, y, &part)) continue;
        if (!found++) *out = part;
        else span_cover(out, &part);
    }
    if (polygon_span(piece, y, &part)) {
        if (!found++) *out = part;
        else span_cover(out, &part);
    }
    return found > 0;
}

int piece_span(const Piece* piece, double y, Span* out)
{
    if (piece->kind == PIECE_CAPSULE) return capsule_span(piece, y, out);
    return polygon_span(piece, y, out);
}

// Adds one sub-scanline's span, clipped to [0, width), to the row: its share of the pixels it
// ends in as lengths, the whole pixels between as a run. [*low, *high] grows to what was touched.
void add_span(Scratch* s, double x0, double x1, int32_t width, int32_t* low, int32_t* high)
{
    double from = x0 > 0 ? x0 : 0, to = x1 < width ? x1 : width;
    if (!(from < to)) return;
    int32_t i0 = (int32_t)from, i1 = (int32_t)to;
    if (i0 == i1) {
        s->partial[i0] += (float)(to - from);
    } else {
        s->partial[i0] += (float)(i0 + 1 - from);
        s->runs[i0 + 1] += 1;
        s->runs[i1] -= 1;
        s->partial[i1] += (float)(to - i1);  // nothing when the span runs to the row's end
    }
    if (i0 < *low) *low = i0;
    if (i1 > *high) *high = i1;
}

// Lays one sub-scanline's stretches, merged, into the row.
void add_sub_scanline(Scratch* s, uint32_t active_count, double y, int32_t width, int32_t* low, int32_t* high)
{
    uint32_t n = 0;
    for (uint32_t k = 0; k < active_count; k++)
        if (piece_span(&s->pieces[s->active[k]], y, &s->spans[n]) && s->spans[n].x0 < s->spans[n].x1) n++;
    if (!n) return;
    std::sort(s->spans, s->spans + n, [](const Span& a, const Span& b) { return a.x0 < b.x0; });
    Span merged = s->spans[0];
    for (uint32_t k = 1; k < n; k++) {
        if (s->spans[k].x0 <= merged.x1) {
            if (s->spans[k].x1 > merged.x1) merged.x1 = s->spans[k].x1;
            continue;
        }
        add_span(s, merged.x0, merged.x1, width, low, high);
        merged = s->spans[k];
    }
    add_span(s, merged.x0, merged.x1, width, low, high);
}

void blend_8bit(uint8_t* px, const Ink* ink, float k)
{
    float alpha = px[3];
    for (int c = 0; c < 3; c++) {
        float dst = px[c];
        // colour * alpha / 255 in that order: exactly alpha for a full channel, so the pixel
        // stays premultiplied.
        float v = dst + (ink->colour[c] * alpha / 255.0f - dst) * k;
        px[c] = (uint8_t)(v + 0.5f);
    }
}

// A NaN or infinite channel counts as nothing (a fully covered pixel gets the ink), and an alpha
// that is not a number as opaque; the alpha itself is kept whatever it holds.
void blend_half(uint16_t* px, const Ink* ink, float k)
{
    float alpha = half_to_float(px[3]);
    if (!isfinite(alpha)) alpha = 1.0f;
    for (int c = 0; c < 3; c++) {
        float dst = half_to_float(px[c]);
        if (!isfinite(dst)) dst = 0.0f;
        px[c] = float_to_half(dst + (ink->colour[c] * alpha - dst) * k);
    }
}

void blend(SnipImage* image, int32_t x, int32_t y, const Ink* ink, float k)
{
    uint8_t* row = image->pixels + (size_t)y * image->stride;
    if (image->is_float) blend_half((uint16_t*)row + (size_t)x * 4, ink, k);
    else blend_8bit(row + (size_t)x * 4, ink, k);
}

// Composites the row's coverage over [low, high] and leaves the scratch zeroed there. `high` may
// be the column past the picture, where runs that reach its right edge end: nothing is left
// there, so it is never drawn.
void composite_row(SnipImage* image, Scratch* s, int32_t y, int32_t low, int32_t high, const Ink* ink)
{
    int32_t count = 0;
    for (int32_t x = low; x <= high; x++) {
        count += s->runs[x];
        s->runs[x] = 0;
        // The spans were merged, so this is at most 1 (give or take a float's last bit).
        double coverage = (count + (double)s->partial[x]) * SUBLINE_WEIGHT;
        s->partial[x] = 0;
        if (coverage <= 0) continue;
        blend(image, x, y, ink, (float)coverage * ink->opacity);
    }
}

// Draws the union of the scratch's first `count` pieces.
void fill_pieces(SnipImage* image, Scratch* s, uint32_t count, const Ink* ink)
{
    if (!count) return;
    double top = s->pieces[0].top, bottom = s->pieces[0].bottom;
    for (uint32_t i = 1; i < count; i++) {
        top = fmin(top, s->pieces[i].top);
        bottom = fmax(bottom, s->pieces[i].bottom);
    }
    // Clipped before any loop, so a mark two billion pixels away costs nothing.
    double first = fmax(floor(top), 0.0), last = fmin(ceil(bottom), (double)image->height);
    if (!(first < last)) return;
    int32_t width = (int32_t)image->width;
    for (int32_t y = (int32_t)first; y < (int32_t)last; y++) {
        uint32_t active = 0;
        for (uint32_t i = 0; i < count; i++)
            if (s->pieces[i].top < y + 1 && s->pieces[i].bottom > y) s->active[active++] = i;
        if (!active) continue;
        int32_t low = width, high = -1;
        for (int sub = 0; sub < SUBLINES; sub++)
            add_sub_scanline(s, active, y + (sub + 0.5) * SUBLINE_WEIGHT, width, &low, &high);
        if (high >= low) composite_row(image, s, y, low, high, ink);
    }
}

// The shaft and the head meet along the head's base; the spans of the two are merged on every
// sub-scanline, so the seam is neither doubled nor left open.
uint32_t arrow_pieces(const Mark* mark, uint32_t dpi, Piece* pieces)
{
    Vec tail = centre_of(mark->a), tip = centre_of(mark->b);
    double dx = tip.x - tail.x, dy = tip.y - tail.y, length = sqrt(dx * dx + dy * dy);
    if (!(length > 0)) return 0;
    Vec u = {dx / length, dy / length}, n = {-u.y, u.x};
    double pen = markup_stroke_px(mark->width, dpi);
    double head = fmax(ARROW_HEAD_PER_PEN * pen, ARROW_HEAD_AT_96_DPI * scale_of(dpi));
    int with_shaft = length > head;
    if (!with_shaft) head = length;  // too short for a shaft: the head alone, scaled down
    double half_width = ARROW_HALF_WIDTH_PER_LENGTH * head;
    Vec base = {tip.x - u.x * head, tip.y - u.y * head};
    const Vec triangle[3] = {tip, {base.x + n.x * half_width, base.y + n.y * half_width},
                             {base.x - n.x * half_width, base.y - n.y * half_width}};
    piece_polygon(&pieces[0], triangle, 3);
    if (!with_shaft) return 1;
    double h = pen / 2;
    const Vec shaft[4] = {{tail.x + n.x * h, tail.y + n.y * h}, {base.x + n.x * h, base.y + n.y * h},
                          {base.x - n.x * h, base.y - n.y * h}, {tail.x - n.x * h, tail.y - n.y * h}};
    piece_polygon(&pieces[1], shaft, 4);
    return 2;
}

// Four bars whose outer edges make the rectangle grown by half a pen and inner edges the one
// shrunk by half a pen: square corners. Bars that meet or cross (a rectangle thinner than the
// pen, or one of no width) just merge into a line or a block.
uint32_t rect_pieces(const Mark* mark, uint32_t dpi, Piece* pieces)
{
    Vec a = centre_of(mark->a), b = centre_of(mark->b);
    double half = markup_stroke_px(mark->width, dpi) / 2.0;
    double left = fmin(a.x, b.x) - half, right = fmax(a.x, b.x) + half;
    double top = fmin(a.y, b.y) - half, bottom = fmax(a.y, b.y) + half;
    double pen = 2 * half;
    piece_box(&pieces[0], left, top, right, top + pen);
    piece_box(&pieces[1], left, bottom - pen, right, bottom);
    piece_box(&pieces[2], left, top, left + pen, bottom);
    piece_box(&pieces[3], right - pen, top, right, bottom);
    return 4;
}

uint32_t highlight_pieces(const Mark* mark, const MarkPoint* points, uint32_t dpi, Piece* pieces)
{
    double radius = markup_highlight_px(mark->width, dpi) / 2.0;
    if (mark->count == 1) {
        piece_capsule(&pieces[0], centre_of(points[0]), centre_of(points[0]), radius);
        return 1;
    }
    for (uint32_t i = 0; i + 1 < mark->count; i++)
        piece_capsule(&pieces[i], centre_of(points[i]), centre_of(points[i + 1]), radius);
    return mark->count ? mark->count - 1 : 0;
}

void ink_from_rgb(Ink* ink, const uint8_t rgb[3], const SnipImage* image, float opacity)
{
    ink->opacity = opacity;
    if (!image->is_float) {
        for (int c = 0; c < 3; c++) ink->colour[c] = rgb[2 - c];  // stored B, G, R
        return;
    }
    // sRGB white lands on the desktop's SDR white, as the rest of the picture's SDR content does.
    float white = image->sdr_white_nits >= 1.0f ? image->sdr_white_nits : 80.0f;
    for (int c = 0; c < 3; c++) ink->colour[c] = srgb_to_linear(rgb[c] / 255.0f) * white / 80.0f;
}

const uint8_t* rgb_of(uint8_t colour) { return MARK_RGB[colour < MARK_COLOURS ? colour : MARK_COLOURS - 1]; }

// Composites a mask made by the text renderer with its top-left pixel at (left, top).
void composite_mask(SnipImage* image, const MarkupTextMask* mask, int64_t left, int64_t top, const Ink* ink)
{
    int64_t x0 = left > 0 ? left : 0, y0 = top > 0 ? top : 0;
    int64_t x1 = left + mask->width < (int64_t)image->width ? left + mask->width : (int64_t)image->width;
    int64_t y1 = top + mask->height < (int64_t)image->height ? top + mask->height : (int64_t)image->height;
    for (int64_t y = y0; y < y1; y++) {
        const uint8_t* row = mask->coverage + (size_t)(y - top) * mask->width;
        for (int64_t x = x0; x < x1; x++) {
            uint8_t m = row[x - left];
            if (m) blend(image, (int32_t)x, (int32_t)y, ink, m / 255.0f * ink->opacity);
        }
    }
}

// Asks the platform for the text's mask and composites it, placed by `place` from the mask's
// size. The mark loses its text when there is no renderer or it fails.
void draw_text(SnipImage* image, const MarkupRenderParams* params, const wchar_t* text, uint32_t length,
               uint32_t pixel_height, int64_t left, int64_t top, int centred, const Ink* ink)
{
    if (!params->text || !length) return;
    MarkupTextMask mask = {};
    int ok = params->text(params->text_context, text, length, pixel_height, &mask);
    if (ok && mask.coverage && mask.width && mask.height) {
        if (centred) {
            left -= mask.width / 2;
            top -= mask.height / 2;
        }
        composite_mask(image, &mask, left, top, ink);
    }
    heap_free(mask.coverage);
}

// The number's digits, most significant first; returns how many.
uint32_t digits_of(uint32_t number, wchar_t* out)
{
    wchar_t reversed[MAX_DIGITS];
    uint32_t n = 0;
    do {
        reversed[n++] = (wchar_t)(L'0' + number % 10);
        number /= 10;
    } while (number);
    for (uint32_t i = 0; i < n; i++) out[i] = reversed[n - 1 - i];
    return n;
}

void draw_step(SnipImage* image, Scratch* s, const Mark* mark, const MarkupRenderParams* params)
{
    Ink ink;
    ink_from_rgb(&ink, rgb_of(mark->colour), image, 1.0f);
    Vec centre = centre_of(mark->a);
    piece_capsule(&s->pieces[0], centre, centre, markup_step_diameter_px(mark->width, params->dpi) / 2.0);
    fill_pieces(image, s, 1, &ink);
    // On yellow, white digits would be lost.
    Ink digits_ink;
    ink_from_rgb(&digits_ink, mark->colour == YELLOW ? MARK_RGB[MARK_COLOURS - 1] : WHITE_RGB, image, 1.0f);
    wchar_t digits[MAX_DIGITS];
    uint32_t n = digits_of(mark->number, digits);
    draw_text(image, params, digits, n, markup_step_number_px(mark->width, params->dpi), mark->a.x, mark->a.y, 1,
              &digits_ink);
}

void pixelate(SnipImage* image, const Mark* mark, uint32_t dpi)
{
    // The area between the corners as the overlay spans a drag: the far row and column excluded.
    RECT r = drag_rect({mark->a.x, mark->a.y}, {mark->b.x, mark->b.y});
    RedactArea area = {(int32_t)r.left, (int32_t)r.top, (int32_t)r.right, (int32_t)r.bottom};
    redact_pixelate(image, area, redact_block_size(dpi));
}

// A stroke or text whose run lies outside the stores is left out rather than read past them.
int run_fits(uint32_t first, uint32_t count, uint32_t stored) { return first <= stored && count <= stored - first; }

void draw_mark(SnipImage* image, Scratch* s, const Markup* markup, const Mark* mark, const MarkupRenderParams* params)
{
    Ink ink;
    ink_from_rgb(&ink, rgb_of(mark->colour), image, 1.0f);
    switch (mark->kind) {
    case MARK_ARROW: fill_pieces(image, s, arrow_pieces(mark, params->dpi, s->pieces), &ink); break;
    case MARK_RECT: fill_pieces(image, s, rect_pieces(mark, params->dpi, s->pieces), &ink); break;
    case MARK_HIGHLIGHT:
        if (!run_fits(mark->first, mark->count, markup->point_count)) break;
        ink.opacity = HIGHLIGHT_OPACITY;
        fill_pieces(image, s, highlight_pieces(mark, markup->points + mark->first, params->dpi, s->pieces), &ink);
        break;
    case MARK_TEXT:
        if (!run_fits(mark->first, mark->count, markup->text_count)) break;
        draw_text(image, params, markup->text + mark->first, mark->count, markup_text_px(mark->width, params->dpi),
                  mark->a.x, mark->a.y, 0, &ink);
        break;
    case MARK_STEP: draw_step(image, s, mark, params); break;
    case MARK_PIXELATE: pixelate(image, mark, params->dpi); break;
    }
}

void scratch_free(Scratch* s)
{
    heap_free(s->partial);
    heap_free(s->runs);
    heap_free(s->pieces);
    heap_free(s->spans);
    heap_free(s->active);
}

// The pieces of the largest mark: a stroke has one per pair of points, the rest at most four.
int scratch_alloc(Scratch* s, const SnipImage* image, const Markup* markup)
{
    uint32_t capacity = 4;
    for (uint32_t i = 0; i < markup->applied; i++)
        if (markup->marks[i].kind == MARK_HIGHLIGHT && markup->marks[i].count > capacity)
            capacity = markup->marks[i].count;
    memset(s, 0, sizeof *s);
    size_t columns = (size_t)image->width + 1;  // a run may end one past the last column
    s->partial = (float*)heap_alloc_zero(columns * sizeof(float));
    s->runs = (int32_t*)heap_alloc_zero(columns * sizeof(int32_t));
    s->pieces = (Piece*)heap_alloc(capacity * sizeof(Piece));
    s->spans = (Span*)heap_alloc(capacity * sizeof(Span));
    s->active = (uint32_t*)heap_alloc(capacity * sizeof(uint32_t));
    if (s->partial && s->runs && s->pieces && s->spans && s->active) return 1;
    scratch_free(s);
    return 0;
}

} // namespace

float markup_stroke_px(uint32_t width_choice, uint32_t dpi)
{
    return (float)(PEN_AT_96_DPI[choice_of(width_choice)] * scale_of(dpi));
}

float markup_highlight_px(uint32_t width_choice, uint32_t dpi) { return 4.0f * markup_stroke_px(width_choice, dpi); }

uint32_t markup_text_px(uint32_t width_choice, uint32_t dpi)
{
    return (uint32_t)(TEXT_AT_96_DPI[choice_of(width_choice)] * scale_of(dpi) + 0.5);
}

float markup_step_diameter_px(uint32_t width_choice, uint32_t dpi)
{
    return (float)(STEP_AT_96_DPI[choice_of(width_choice)] * scale_of(dpi));
}

uint32_t markup_step_number_px(uint32_t width_choice, uint32_t dpi)
{
    return (uint32_t)(STEP_NUMBER_PER_DIAMETER * markup_step_diameter_px(width_choice, dpi) + 0.5);
}

int markup_render(SnipImage* image, const Markup* markup, const MarkupRenderParams* params)
{
    if (!image || !image->pixels || !markup || !params || !markup->applied) return 1;
    Scratch scratch;
    if (!scratch_alloc(&scratch, image, markup)) return 0;
    for (uint32_t i = 0; i < markup->applied && i < markup->count; i++)
        draw_mark(image, &scratch, markup, &markup->marks[i], params);
    scratch_free(&scratch);
    return 1;
}
