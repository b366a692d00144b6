/*
 * Turns mouse points into half-open pixel rectangles, where right and bottom lie just past the
 * last pixel, and those rectangles into numbers for the shaders. A drag goes through drag_rect, is
 * clamped to the picture and then tested by drag_accepted; an outline grows through
 * freeform_point_wanted and points_append, and poly_bounds gives its box. The functions share no
 * state: the caller owns the point array and its counters.
 */
#include "overlay/geometry.h"

#include "base/heap.h"
#include "capture/hdr.h"

long min_long(long a, long b) { return a < b ? a : b; }
long max_long(long a, long b) { return a > b ? a : b; }

namespace {

long abs_long(long v) { return v < 0 ? -v : v; }

// One rectangle edge pair in texture or device space.
void normalised(const RECT* r, float w, float h, float* out)
{
    out[0] = (float)r->left / w;
    out[1] = (float)r->top / h;
    out[2] = (float)r->right / w;
    out[3] = (float)r->bottom / h;
}

void whole_texture(float* out)
{
    out[0] = 0.0f;
    out[1] = 0.0f;
    out[2] = 1.0f;
    out[3] = 1.0f;
}

} // namespace

void clamp_to_picture(RECT* r, uint32_t width, uint32_t height)
{
    // left and top are not capped at the picture's size. With a width of 100, left 120 and right
    // 150 become 120 and 120: empty, but still outside the picture.
    r->left = max_long(r->left, 0);
    r->top = max_long(r->top, 0);
    r->right = min_long(r->right, (long)width);
    r->bottom = min_long(r->bottom, (long)height);
    // Must follow the four clamps above, which can leave right below left; callers subtract the
    // sides and rely on no negative size.
    r->right = max_long(r->right, r->left);
    r->bottom = max_long(r->bottom, r->top);
}

int rect_is_empty(const RECT* r) { return r->left >= r->right || r->top >= r->bottom; }

RECT poly_bounds(const POINT* points, int count)
{
    RECT b = {0, 0, 0, 0};
    if (!points || count <= 0) return b;
    b = {points[0].x, points[0].y, points[0].x, points[0].y};
    for (int i = 1; i < count; i++) {
        b.left = min_long(b.left, points[i].x);
        b.top = min_long(b.top, points[i].y);
        b.right = max_long(b.right, points[i].x);
        b.bottom = max_long(b.bottom, points[i].y);
    }
    // The points are pixels that belong to the box, so points (2, 5) and (6, 5) give (2, 5, 7, 6),
    // one row high instead of empty.
    b.right += 1;
    b.bottom += 1;
    return b;
}

RECT drag_rect(POINT anchor, POINT cursor)
{
    RECT r;
    r.left = min_long(anchor.x, cursor.x);
    r.top = min_long(anchor.y, cursor.y);
    r.right = max_long(anchor.x, cursor.x);
    r.bottom = max_long(anchor.y, cursor.y);
    return r;
}

int drag_accepted(const RECT* clamped)
{
    return clamped->right - clamped->left >= 2 && clamped->bottom - clamped->top >= 2;
}

int freeform_point_wanted(const POINT* points, int count, POINT p)
{
    if (count <= 0) return 1;
    POINT last = points[count - 1];
    return abs_long(p.x - last.x) >= FREEFORM_MIN_STEP || abs_long(p.y - last.y) >= FREEFORM_MIN_STEP;
}

int points_append(POINT** points, int* count, int* capacity, POINT p)
{
    // Doubling from 256 lands exactly on 8192, so the capacity never passes the limit.
    if (*count >= OVERLAY_MAX_POINTS) return 0;
    if (*count == *capacity) {
        int grown = *capacity ? *capacity * 2 : OVERLAY_FIRST_POINT_CAPACITY;
        POINT* moved = (POINT*)heap_realloc(*points, (size_t)grown * sizeof(POINT));
        // The caller's pointer and capacity change only after the allocation succeeded.
        if (!moved) return 0;
        *points = moved;
        *capacity = grown;
    }
    (*points)[(*count)++] = p;
    return 1;
}

QuadConstants quad_constants(const RECT* dst, const RECT* src, const RECT* mask, uint32_t width, uint32_t height,
                             float r, float g, float b, float a)
{
    // width and height must not be 0, as everything is divided by them. In a 1920 x 1080 picture,
    // left 480 becomes -0.5 and top 270 becomes 0.5.
    QuadConstants q;
    float w = (float)width, h = (float)height;
    // Device y grows upwards, picture rows downwards.
    q.dst[0] = (float)dst->left / w * 2.0f - 1.0f;
    q.dst[1] = 1.0f - (float)dst->top / h * 2.0f;
    q.dst[2] = (float)dst->right / w * 2.0f - 1.0f;
    q.dst[3] = 1.0f - (float)dst->bottom / h * 2.0f;
    if (src) normalised(src, w, h, q.src);
    else whole_texture(q.src);
    if (mask) normalised(mask, w, h, q.src2);
    else whole_texture(q.src2);
    q.tint[0] = r;
    q.tint[1] = g;
    q.tint[2] = b;
    q.tint[3] = a;
    return q;
}

float overlay_dim_factor(int dim_percent, int is_float)
{
    // 40 percent gives 0.6 for an 8-bit picture and about 0.32 in linear light.
    float t = 1.0f - (float)dim_percent / 100.0f;
    // A float picture is linear light: dim it by what the 8-bit factor looks like.
    return is_float ? srgb_to_linear(t) : t;
}

void overlay_colour(const float srgb[3], int is_float, float sdr_white_nits, float out[3])
{
    // On a float picture 1.0 stands for 80 nits, so with SDR white at 200 nits full white is drawn
    // as 2.5.
    float white = sdr_white_nits > 1.0f ? sdr_white_nits : 80.0f;
    for (int i = 0; i < 3; i++) out[i] = is_float ? srgb_to_linear(srgb[i]) * (white / 80.0f) : srgb[i];
}
