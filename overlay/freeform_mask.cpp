// The cut-out shown while a freeform outline is drawn: the outline's coverage mask over its
// bounding box, uploaded into an R8 texture of the picture's size that the renderer samples.
#include "base/heap.h"
#include "overlay/freeform_raster.h"
#include "overlay/overlay.h"

namespace {

int mask_texture_ensure(void)
{
    OverlayState* o = &g_overlay;
    if (o->maskView) return 1;
    if (!o->picture) return 0;
    // On failure the next point tries again.
    return SUCCEEDED(overlay_texture_create(o->picture->width, o->picture->height, DXGI_FORMAT_R8_UNORM,
                                            D3D11_USAGE_DEFAULT, nullptr, &o->maskTex, &o->maskView));
}

// The buffer only grows and is kept from run to run: drawing rebuilds the mask at every point.
int mask_buffer_ensure(uint64_t bytes)
{
    OverlayState* o = &g_overlay;
    if (o->maskBufferSize >= bytes) return 1;
    uint8_t* grown = (uint8_t*)heap_realloc(o->maskBuffer, (size_t)bytes);
    if (!grown) return 0;
    o->maskBuffer = grown;
    o->maskBufferSize = bytes;
    return 1;
}

} // namespace

void overlay_update_mask(const RECT* bounds)
{
    long width = bounds->right - bounds->left, height = bounds->bottom - bounds->top;
    if (width <= 0 || height <= 0) return;
    if (!mask_texture_ensure() || !mask_buffer_ensure((uint64_t)width * (uint64_t)height)) return;
    poly_mask_rasterize(g_overlay.points, g_overlay.pointCount, bounds, g_overlay.maskBuffer, (size_t)width);
    D3D11_BOX box = {(UINT)bounds->left, (UINT)bounds->top, 0, (UINT)bounds->right, (UINT)bounds->bottom, 1};
    g_overlay.context->UpdateSubresource(g_overlay.maskTex, 0, &box, g_overlay.maskBuffer, (UINT)width, 0);
}
