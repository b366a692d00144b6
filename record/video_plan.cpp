#include "record/video_plan.h"

#include <string.h>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "record/record_clock.h"

POINT video_area_centre(const RECT* area)
{
    // In 64 bits so that two large coordinates cannot overflow; C++ division truncates toward zero.
    POINT centre;
    centre.x = (long)(((int64_t)area->left + area->right) / 2);
    centre.y = (long)(((int64_t)area->top + area->bottom) / 2);
    return centre;
}

int video_rect_contains(const RECT* rect, POINT point)
{
    return point.x >= rect->left && point.x < rect->right && point.y >= rect->top && point.y < rect->bottom;
}

VideoPlanColour video_plan_colour(int display_enabled, float display_sdr_white, int force_sdr, int record_hdr)
{
    VideoPlanColour plan = {0, 0, 80.0f};
    if (!force_sdr && display_enabled) {
        plan.sdr_white = display_sdr_white;
        plan.float_capture = 1;
        plan.hdr_display = 1;
    }
    if (!record_hdr) plan.hdr_display = 0;
    return plan;
}

// The duplicated surface holds a turned display's desktop turned back, so that the display's own
// turn shows it upright. With W × H the desktop image's size, desktop pixel (x, y) lies at surface
// pixel
//   ROTATE90   (y, W - 1 - x)          the desktop's top-left pixel is the surface's bottom-left
//   ROTATE180  (W - 1 - x, H - 1 - y)
//   ROTATE270  (H - 1 - y, x)          the desktop's top-left pixel is the surface's top-right
// as the system's own desktop duplication sample turns surface rectangles back into desktop ones
// for DXGI_OUTDUPL_DESC.Rotation (Windows-classic-samples, DXGIDesktopDuplication,
// DisplayManager.cpp: SetDirtyVert and SetMoveRect). The "Desktop Duplication API" page
// ("Rotating the desktop image") gives the shapes: the surface is always un-rotated with the image
// rotated inside it, a 768 × 1024 desktop at 90 degrees in a 1024 × 768 surface.
VideoTurn video_turn(uint32_t quarters, uint32_t width, uint32_t height)
{
    int32_t w = (int32_t)width, h = (int32_t)height;
    switch (quarters & 3) {
    case VIDEO_TURN_90: return VideoTurn{0, w - 1, 0, -1, 1, 0};
    case VIDEO_TURN_180: return VideoTurn{w - 1, h - 1, -1, 0, 0, -1};
    case VIDEO_TURN_270: return VideoTurn{h - 1, 0, 0, 1, -1, 0};
    default: return VideoTurn{0, 0, 1, 0, 0, 1};
    }
}

uint32_t video_turn_from_rotation(uint32_t dxgi_mode_rotation)
{
    // DXGI_MODE_ROTATION_ROTATE90 = 2, _ROTATE180 = 3, _ROTATE270 = 4.
    return dxgi_mode_rotation >= 2 && dxgi_mode_rotation <= 4 ? dxgi_mode_rotation - 1 : (uint32_t)VIDEO_TURN_NONE;
}

void video_turned_size(uint32_t quarters, uint32_t width, uint32_t height, uint32_t* turned_width,
                       uint32_t* turned_height)
{
    int odd = quarters & 1;
    *turned_width = odd ? height : width;
    *turned_height = odd ? width : height;
}

int video_copy_box(VideoCopyBox* box, const RECT* clip, long output_left, long output_top, uint32_t width,
                   uint32_t height, uint32_t surface_width, uint32_t surface_height, uint32_t quarters)
{
    // Checked on the desktop as the user sees it, then turned into the surface.
    uint32_t desktop_width, desktop_height;
    video_turned_size(quarters, surface_width, surface_height, &desktop_width, &desktop_height);
    int64_t left = (int64_t)clip->left - output_left;
    int64_t top = (int64_t)clip->top - output_top;
    if (width == 0 || height == 0 || left < 0 || top < 0) return 0;
    if (left + width > desktop_width || top + height > desktop_height) return 0;

    // The box's first and last desktop pixels, turned, span the box in the surface.
    VideoTurn t = video_turn(quarters, desktop_width, desktop_height);
    int64_t x0 = left, y0 = top, x1 = left + width - 1, y1 = top + height - 1;
    int64_t ax = t.origin_x + x0 * t.right_x + y0 * t.down_x, ay = t.origin_y + x0 * t.right_y + y0 * t.down_y;
    int64_t bx = t.origin_x + x1 * t.right_x + y1 * t.down_x, by = t.origin_y + x1 * t.right_y + y1 * t.down_y;
    box->left = (uint32_t)(ax < bx ? ax : bx);
    box->top = (uint32_t)(ay < by ? ay : by);
    box->right = (uint32_t)(ax < bx ? bx : ax) + 1;
    box->bottom = (uint32_t)(ay < by ? by : ay) + 1;
    return 1;
}

namespace {

// Where the frame's pixels are in the capture: frame pixel (x, y) is at origin + x × right +
// y × down (steps in bytes, negative where the frame runs backwards through the capture).
struct PackWalk {
    const uint8_t* origin;
    ptrdiff_t right, down;
};

// Frame pixels [x0, x1) × [y0, y1) one at a time.
void pack_pixels(uint8_t* packed, uint32_t width, PackWalk w, uint32_t x0, uint32_t x1, uint32_t y0, uint32_t y1)
{
    for (uint32_t y = y0; y < y1; y++) {
        uint8_t* out = packed + (size_t)y * width * 4;
        const uint8_t* in = w.origin + (ptrdiff_t)y * w.down;
        for (uint32_t x = x0; x < x1; x++) memcpy(out + (size_t)x * 4, in + (ptrdiff_t)x * w.right, 4);
    }
}

#if defined(__SSE2__)
// Four frame pixels that lie side by side in the capture, from `at` on (the lowest address),
// in the frame's order.
inline __m128i load_four(const uint8_t* at, int backwards)
{
    __m128i v = _mm_loadu_si128((const __m128i*)at);
    return backwards ? _mm_shuffle_epi32(v, _MM_SHUFFLE(0, 1, 2, 3)) : v;
}

// Frame pixels (x .. x + 3, y .. y + 3) of a capture turned a quarter either way, where a frame
// column runs along a capture row: four column loads, one transpose, four row stores.
inline void pack_four_by_four(uint8_t* out, size_t out_pitch, const uint8_t* column, ptrdiff_t right, int backwards)
{
    __m128i c0 = load_four(column, backwards);
    __m128i c1 = load_four(column + right, backwards);
    __m128i c2 = load_four(column + 2 * right, backwards);
    __m128i c3 = load_four(column + 3 * right, backwards);
    __m128i t0 = _mm_unpacklo_epi32(c0, c1), t1 = _mm_unpacklo_epi32(c2, c3);
    __m128i t2 = _mm_unpackhi_epi32(c0, c1), t3 = _mm_unpackhi_epi32(c2, c3);
    _mm_storeu_si128((__m128i*)out, _mm_unpacklo_epi64(t0, t1));
    _mm_storeu_si128((__m128i*)(out + out_pitch), _mm_unpackhi_epi64(t0, t1));
    _mm_storeu_si128((__m128i*)(out + 2 * out_pitch), _mm_unpacklo_epi64(t2, t3));
    _mm_storeu_si128((__m128i*)(out + 3 * out_pitch), _mm_unpackhi_epi64(t2, t3));
}
#endif

// Square blocks of the frame packed one at a time: a quarter turn reads the capture down its
// columns, and a block's rows of both pictures stay in the cache while it is packed.
enum { PACK_BLOCK = 32 };

void pack_block_quarter(uint8_t* packed, uint32_t width, PackWalk w, uint32_t x0, uint32_t x1, uint32_t y0,
                        uint32_t y1)
{
    uint32_t y = y0;
#if defined(__SSE2__)
    // Down the frame is ±4 bytes: along a capture row, forwards or backwards.
    int backwards = w.down < 0;
    size_t out_pitch = (size_t)width * 4;
    for (; y1 - y >= 4; y += 4) {
        const uint8_t* first_row = w.origin + (ptrdiff_t)(y + (backwards ? 3 : 0)) * w.down;
        uint32_t x = x0;
        for (; x1 - x >= 4; x += 4)
            pack_four_by_four(packed + y * out_pitch + (size_t)x * 4, out_pitch, first_row + (ptrdiff_t)x * w.right,
                              w.right, backwards);
        pack_pixels(packed, width, w, x, x1, y, y + 4);
    }
#endif
    pack_pixels(packed, width, w, x0, x1, y, y1);
}

void pack_quarter_turned(uint8_t* packed, uint32_t width, uint32_t height, PackWalk w)
{
    for (uint32_t y0 = 0; y0 < height; y0 += PACK_BLOCK) {
        uint32_t y1 = height - y0 < PACK_BLOCK ? height : y0 + PACK_BLOCK;
        for (uint32_t x0 = 0; x0 < width; x0 += PACK_BLOCK) {
            uint32_t x1 = width - x0 < PACK_BLOCK ? width : x0 + PACK_BLOCK;
            pack_block_quarter(packed, width, w, x0, x1, y0, y1);
        }
    }
}

// Upside down: each frame row is a capture row read backwards.
void pack_half_turned(uint8_t* packed, uint32_t width, uint32_t height, PackWalk w)
{
    for (uint32_t y = 0; y < height; y++) {
        uint32_t x = 0;
#if defined(__SSE2__)
        uint8_t* out = packed + (size_t)y * width * 4;
        const uint8_t* in = w.origin + (ptrdiff_t)y * w.down;
        for (; width - x >= 4; x += 4)
            _mm_storeu_si128((__m128i*)(out + (size_t)x * 4), load_four(in - (ptrdiff_t)(x + 3) * 4, 1));
#endif
        pack_pixels(packed, width, w, x, width, y, y + 1);
    }
}

}  // namespace

void video_pack_turned(uint8_t* packed, const uint8_t* capture, size_t capture_pitch, uint32_t width,
                       uint32_t height, uint32_t quarters)
{
    if (width == 0 || height == 0) return;
    if ((quarters & 3) == VIDEO_TURN_NONE) {
        record_copy_rows(packed, capture, capture_pitch, (size_t)width * 4, height);
        return;
    }
    VideoTurn t = video_turn(quarters, width, height);
    ptrdiff_t pitch = (ptrdiff_t)capture_pitch;
    PackWalk w = {capture + (ptrdiff_t)t.origin_y * pitch + (ptrdiff_t)t.origin_x * 4,
                  (ptrdiff_t)t.right_x * 4 + t.right_y * pitch, (ptrdiff_t)t.down_x * 4 + t.down_y * pitch};
    if ((quarters & 3) == VIDEO_TURN_180) pack_half_turned(packed, width, height, w);
    else pack_quarter_turned(packed, width, height, w);
}
