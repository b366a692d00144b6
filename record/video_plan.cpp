#include "record/video_plan.h"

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

int video_copy_box(VideoCopyBox* box, const RECT* clip, long output_left, long output_top, uint32_t width,
                   uint32_t height, uint32_t desktop_width, uint32_t desktop_height)
{
    int64_t left = (int64_t)clip->left - output_left;
    int64_t top = (int64_t)clip->top - output_top;
    if (width == 0 || height == 0 || left < 0 || top < 0) return 0;
    if (left + width > desktop_width || top + height > desktop_height) return 0;
    box->left = (uint32_t)left;
    box->top = (uint32_t)top;
    box->right = (uint32_t)left + width;
    box->bottom = (uint32_t)top + height;
    return 1;
}
