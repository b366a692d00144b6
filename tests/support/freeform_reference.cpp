/*
 * Turns a closed polygon into an 8-bit coverage mask by sampling each pixel row at four heights.
 * The outline's crossings at each height are sorted and paired by the even-odd rule, and each pair
 * adds its horizontal overlap to a row of floats, which is then rounded to bytes. The scratch
 * buffers last for one call.
 */
#include "tests/support/freeform_reference.h"

#include <algorithm>
#include <string.h>

#include "base/heap.h"

namespace {

// Four sub-scanlines per pixel row; a pixel covered on all four sums to exactly 255.
enum { SUBLINES = 4 };
// 63.75 has an exact binary form, so adding it four times gives 255 without rounding error.
const float SUBLINE_WEIGHT = 63.75f;

int compare_floats(float a, float b) { return (a > b) - (a < b); }

// Where the sub-scanline at height y crosses the outline's edges, in mask columns.
int crossings_at(const POINT* points, int count, float y, long left, float* crossings)
{
    int n = 0;
    for (int i = 0; i < count; i++) {
        const POINT& a = points[i];
        const POINT& b = points[(i + 1) % count];
        float y0 = (float)a.y, y1 = (float)b.y;
        // An edge owns its smaller y but not its larger one, so a vertex at the sampled height
        // cannot leave an odd number of crossings.
        if (!((y >= y0 && y < y1) || (y >= y1 && y < y0))) continue;  // horizontal edges never cross
        // With left 8, the edge (10,0) to (18,4) at y 0.125 crosses at 0.25 + 10 - 8 = 2.25.
        crossings[n++] = (y - y0) / (y1 - y0) * (float)(b.x - a.x) + (float)a.x - (float)left;
    }
    return n;
}

} // namespace

void reference_span_accumulate(float* row, int width, float x0, float x1, float weight)
{
    if (x1 <= 0.0f || x0 >= (float)width || x1 <= x0) return;
    float s = x0 > 0.0f ? x0 : 0.0f;
    float e = x1 < (float)width ? x1 : (float)width;
    int i0 = (int)s, i1 = (int)e;
    if (i0 == i1) {
        row[i0] += (e - s) * weight;
        return;
    }
    // A span from 1.25 to 3.5 adds 0.75 of the weight to column 1, all of it to column 2 and half
    // to column 3.
    row[i0] += ((float)(i0 + 1) - s) * weight;
    for (int i = i0 + 1; i < i1; i++) row[i] += weight;
    // A span clipped at the right edge has i1 equal to width, one past the row's last element.
    if (i1 < width) row[i1] += (e - (float)i1) * weight;
}

void reference_poly_mask_rasterize(const POINT* points, int count, const RECT* area, uint8_t* out, size_t stride)
{
    if (!out || !area) return;
    long width = area->right - area->left, height = area->bottom - area->top;
    if (width <= 0 || height <= 0) return;
    if (!points || count < 3) {
        for (long r = 0; r < height; r++) memset(out + (size_t)r * stride, 0, (size_t)width);
        return;
    }
    float* coverage = (float*)heap_alloc(sizeof(float) * (size_t)width);
    float* crossings = (float*)heap_alloc(sizeof(float) * (size_t)count);
    // On this path the mask keeps its previous contents, unlike the too-few-points case, which
    // clears it.
    if (!coverage || !crossings) {
        heap_free(coverage);
        heap_free(crossings);
        return;
    }
    for (long r = 0; r < height; r++) {
        memset(coverage, 0, sizeof(float) * (size_t)width);
        for (int s = 0; s < SUBLINES; s++) {
            float y = (float)(area->top + r) + ((float)s + 0.5f) * 0.25f;
            int n = crossings_at(points, count, y, area->left, crossings);
            if (n < 2) continue;
            std::sort(crossings, crossings + n, [](float a, float b) { return compare_floats(a, b) < 0; });
            for (int i = 0; i + 1 < n; i += 2)
                reference_span_accumulate(coverage, (int)width, crossings[i], crossings[i + 1], SUBLINE_WEIGHT);
        }
        uint8_t* row = out + (size_t)r * stride;
        for (long c = 0; c < width; c++) {
            // The added half makes the cast round to nearest: a half-covered pixel, 127.5, becomes
            // 128.
            float v = coverage[c] + 0.5f;
            int byte = (int)v;
            row[c] = (uint8_t)(byte < 0 ? 0 : byte > 255 ? 255 : byte);
        }
    }
    heap_free(coverage);
    heap_free(crossings);
}
