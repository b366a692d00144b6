#include "overlay/freeform_raster.h"

#include <algorithm>
#include <float.h>
#include <string.h>

#include "base/heap.h"

// A hand-drawn outline has thousands of points, but any one sub-scanline crosses only a few of
// its edges, so the edges are sorted by where they start and each sub-scanline looks only at the
// edges that span it (the active list). The mask must still be byte for byte that of the first,
// edge-by-edge version, which added every span to a float coverage row with span_accumulate:
// - each crossing comes from the same float expression on the same float values, never stepped
//   from the previous sub-scanline (that would round differently);
// - a pixel that only ever gets whole sub-scanline weights sums to an exact multiple of 63.75
//   whatever the order, so such pixels are written as runs of one byte straight from a count;
// - a pixel that gets a partial amount is summed in float exactly as before: the same amounts,
//   added in the same order (sub-scanline by sub-scanline, span by span), whole weights included.

namespace {

// Four sub-scanlines per pixel row; a pixel covered on all four sums to exactly 255.
enum { SUBLINES = 4 };
const float SUBLINE_WEIGHT = 63.75f;

// One edge that is not horizontal in float. The crossing formula reads it in the outline's own
// direction (a -> b): swapping the ends would round some crossings differently.
struct Edge {
    float ymin, ymax;  // crossed by the sub-scanlines with ymin <= y < ymax
    float y0, dy;      // (float)a.y, and (float)b.y - (float)a.y
    float x0, dx;      // (float)a.x, and (float)(b.x - a.x)
};

struct Crossing {
    float x;  // mask column
    int edge;
};

// One span as span_accumulate would clamp it: [s, e) inside the row, starting in pixel i0 and
// ending in pixel i1 (i1 == width: it runs to the end of the row).
struct Span {
    float s, e;
    int i0, i1;
};

// The number of whole weights over the row's pixels changes by `step` at column `at`.
struct RunEdge {
    int at, step;
};

inline float crossing_x(const Edge& e, float y, float left) { return (y - e.y0) / e.dy * e.dx + e.x0 - left; }

// Sorts by x. The list is kept in the previous sub-scanline's order, so it is nearly sorted and
// insertion sort is quick; a shape whose edges swap order wholesale (many spokes through one
// point, many edges starting together) gets the general sort instead of quadratic shifting.
void sort_crossings(Crossing* c, int n)
{
    long budget = 8L * n + 64;
    for (int i = 1; i < n; i++) {
        Crossing v = c[i];
        int j = i;
        while (j > 0 && c[j - 1].x > v.x) {
            c[j] = c[j - 1];
            j--;
        }
        c[j] = v;
        budget -= i - j;
        if (budget < 0) {
            std::sort(c, c + n, [](const Crossing& a, const Crossing& b) { return a.x < b.x; });
            return;
        }
    }
}

void free_all(void* const* blocks, size_t count)
{
    for (size_t i = 0; i < count; i++) heap_free(blocks[i]);
}

uint8_t coverage_byte(float coverage)
{
    float v = coverage + 0.5f;
    int byte = (int)v;
    return (uint8_t)(byte < 0 ? 0 : byte > 255 ? 255 : byte);
}

} // namespace

void span_accumulate(float* row, int width, float x0, float x1, float weight)
{
    if (x1 <= 0.0f || x0 >= (float)width || x1 <= x0) return;
    float s = x0 > 0.0f ? x0 : 0.0f;
    float e = x1 < (float)width ? x1 : (float)width;
    int i0 = (int)s, i1 = (int)e;
    if (i0 == i1) {
        row[i0] += (e - s) * weight;
        return;
    }
    row[i0] += ((float)(i0 + 1) - s) * weight;
    for (int i = i0 + 1; i < i1; i++) row[i] += weight;
    if (i1 < width) row[i1] += (e - (float)i1) * weight;
}

void poly_mask_rasterize(const POINT* points, int count, const RECT* area, uint8_t* out, size_t stride)
{
    if (!out || !area) return;
    long width = area->right - area->left, height = area->bottom - area->top;
    if (width <= 0 || height <= 0) return;
    if (!points || count < 3) {
        for (long r = 0; r < height; r++) memset(out + (size_t)r * stride, 0, (size_t)width);
        return;
    }
    // A sub-scanline has at most count / 2 spans, each with at most two partial pixels and one run.
    size_t span_cap = 2 * (size_t)count;
    // Zeroed once: each row puts the zeros back on the pixels it summed in it.
    float* coverage = (float*)heap_alloc_zero(sizeof(float) * (size_t)width);
    Edge* edges = (Edge*)heap_alloc(sizeof(Edge) * (size_t)count);
    Crossing* active = (Crossing*)heap_alloc(sizeof(Crossing) * (size_t)count);
    Span* spans = (Span*)heap_alloc(sizeof(Span) * span_cap);
    RunEdge* runs = (RunEdge*)heap_alloc(sizeof(RunEdge) * 2 * span_cap);
    int* partial = (int*)heap_alloc(sizeof(int) * 2 * span_cap);
    void* const scratch[] = {coverage, edges, active, spans, runs, partial};
    if (!coverage || !edges || !active || !spans || !runs || !partial) {
        free_all(scratch, sizeof scratch / sizeof scratch[0]);
        return;
    }

    int edge_count = 0;
    for (int i = 0; i < count; i++) {
        const POINT& a = points[i];
        const POINT& b = points[i + 1 < count ? i + 1 : 0];
        // Compared as floats, as the crossing test always did: far from the origin two different
        // integer heights can round to one float, and then the edge is horizontal and never crosses.
        float y0 = (float)a.y, y1 = (float)b.y;
        if (y0 == y1) continue;
        Edge& e = edges[edge_count++];
        e.ymin = y0 < y1 ? y0 : y1;
        e.ymax = y0 < y1 ? y1 : y0;
        e.y0 = y0;
        e.dy = y1 - y0;
        e.x0 = (float)a.x;
        e.dx = (float)(b.x - a.x);
    }
    std::sort(edges, edges + edge_count, [](const Edge& a, const Edge& b) { return a.ymin < b.ymin; });

    const float left = (float)area->left;
    const int iwidth = (int)width;
    int next = 0, active_count = 0;  // edges[next..] have not started yet
    float previous_y = -FLT_MAX;
    for (long r = 0; r < height; r++) {
        int span_count = 0;
        for (int s = 0; s < SUBLINES; s++) {
            float y = (float)(area->top + r) + ((float)s + 0.5f) * 0.25f;
            // Around -2^24 two rows round to one float height, and a row's first sub-scanline
            // lies above the previous row's last; the active list only moves down, so it starts over.
            if (y < previous_y) next = active_count = 0;
            previous_y = y;

            int n = 0;
            for (int k = 0; k < active_count; k++) {
                const Edge& e = edges[active[k].edge];
                if (!(y < e.ymax)) continue;  // ended above this sub-scanline
                active[n].edge = active[k].edge;
                active[n].x = crossing_x(e, y, left);
                n++;
            }
            for (; next < edge_count && edges[next].ymin <= y; next++) {
                const Edge& e = edges[next];
                if (!(y < e.ymax)) continue;  // began and ended between two sub-scanlines
                active[n].edge = next;
                active[n].x = crossing_x(e, y, left);
                n++;
            }
            active_count = n;
            if (n < 2) continue;
            sort_crossings(active, n);
            // Even-odd: first crossing with second, third with fourth; an unpaired last one is
            // ignored. Clamped as span_accumulate clamps, and skipped where it would skip.
            for (int k = 0; k + 1 < n; k += 2) {
                float x0 = active[k].x, x1 = active[k + 1].x;
                if (x1 <= 0.0f || x0 >= (float)iwidth || x1 <= x0) continue;
                Span& sp = spans[span_count++];
                sp.s = x0 > 0.0f ? x0 : 0.0f;
                sp.e = x1 < (float)iwidth ? x1 : (float)iwidth;
                sp.i0 = (int)sp.s;
                sp.i1 = (int)sp.e;
            }
        }

        uint8_t* row = out + (size_t)r * stride;
        if (!span_count) {
            memset(row, 0, (size_t)width);
            continue;
        }

        // Which pixels get a partial amount this row, and where the runs of whole weights lie.
        int partial_count = 0, run_count = 0;
        for (int k = 0; k < span_count; k++) {
            const Span& sp = spans[k];
            partial[partial_count++] = sp.i0;
            if (sp.i1 == sp.i0) continue;
            if (sp.i1 < iwidth) partial[partial_count++] = sp.i1;
            if (sp.i1 > sp.i0 + 1) {
                runs[run_count++] = {sp.i0 + 1, 1};
                runs[run_count++] = {sp.i1, -1};
            }
        }
        std::sort(partial, partial + partial_count);
        partial_count = (int)(std::unique(partial, partial + partial_count) - partial);

        // The partial pixels summed as span_accumulate sums them, span after span; a whole weight
        // that falls on one of them is added in its turn.
        const int* partial_end = partial + partial_count;
        for (int k = 0; k < span_count; k++) {
            const Span& sp = spans[k];
            if (sp.i0 == sp.i1) {
                coverage[sp.i0] += (sp.e - sp.s) * SUBLINE_WEIGHT;
                continue;
            }
            coverage[sp.i0] += ((float)(sp.i0 + 1) - sp.s) * SUBLINE_WEIGHT;
            const int* inside = std::lower_bound((const int*)partial, partial_end, sp.i0 + 1);
            for (; inside < partial_end && *inside < sp.i1; inside++) coverage[*inside] += SUBLINE_WEIGHT;
            if (sp.i1 < iwidth) coverage[sp.i1] += (sp.e - (float)sp.i1) * SUBLINE_WEIGHT;
        }

        // Every other pixel holds a whole number of weights, at most one per sub-scanline (the
        // spans of one sub-scanline do not overlap), and such sums are exact in float in any
        // order: runs of one byte from the count. Then the partial pixels.
        std::sort(runs, runs + run_count, [](const RunEdge& a, const RunEdge& b) { return a.at < b.at; });
        int column = 0, whole = 0;
        for (int k = 0; k < run_count; k++) {
            if (runs[k].at > column) {
                memset(row + column, coverage_byte((float)whole * SUBLINE_WEIGHT), (size_t)(runs[k].at - column));
                column = runs[k].at;
            }
            whole += runs[k].step;
        }
        memset(row + column, 0, (size_t)(width - column));
        for (const int* p = partial; p < partial_end; p++) {
            row[*p] = coverage_byte(coverage[*p]);
            coverage[*p] = 0.0f;
        }
    }
    free_all(scratch, sizeof scratch / sizeof scratch[0]);
}
