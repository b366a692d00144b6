// The overlay renderer on the real Direct3D 11 device: a frame is drawn into the back buffer
// without presenting, read back, and every pixel compared with what its layers should show
// (dimmed picture, undimmed selection or cut-out, outline, toolbar). Also the F12 dump.
#define WIN32_LEAN_AND_MEAN
#include <windows.h>
#include <d3d11.h>
#include <wincodec.h>

#include <gtest/gtest.h>

#include <limits.h>
#include <math.h>
#include <string.h>

#include <algorithm>
#include <string>
#include <vector>

#include "capture/half.h"
#include "capture/hdr.h"
#include "capture/snip_image.h"
#include "overlay/overlay.h"
#include "settings/settings.h"
#include "tests/support/wic_files.h"

namespace {

// Picture, window and expected frame share this size, so a client coordinate is also a pixel
// index. The fill formulas count on it too: y * 5 reaches 235 and 255 - x * 3 falls to 66, so
// neither wraps in a byte.
const uint32_t W = 64, H = 48;
const wchar_t WINDOW_CLASS[] = L"Vistrel.RendererTest";
// The origin is deliberately not 0,0: code that mixes up desktop and client coordinates then draws
// in the wrong place and fails the comparison.
const RECT DESKTOP = {-100, 50, -100 + (LONG)W, 50 + (LONG)H};
const RECT TOOLBAR_CLIENT = {20, 4, 36, 12};            // where the toolbar lands in the picture
const uint8_t TOOLBAR_BGRA[4] = {0, 32, 64, 128};       // premultiplied, half covering
const RECT NO_RECT = {0, 0, 0, 0};

struct Rgba {
    float c[4];  // r, g, b, a
};

// Distinct colours everywhere; float pictures reach twice SDR white.
void picture_fill(SnipImage* p)
{
    for (uint32_t y = 0; y < p->height; y++)
        for (uint32_t x = 0; x < p->width; x++) {
            if (p->is_float) {
                uint16_t* h = (uint16_t*)(p->pixels + (size_t)y * p->stride) + (size_t)x * 4;
                // Red depends on x alone and green on y alone, so a shifted or flipped picture
                // cannot match. They reach 63 / 32 = 1.97 and 47 / 24 = 1.96, which also shows up
                // clamping at 1.0.
                h[0] = float_to_half((float)x / 32.0f);
                h[1] = float_to_half((float)y / 24.0f);
                h[2] = float_to_half(0.5f + (float)((x + y) % 4) * 0.125f);
                h[3] = float_to_half(1.0f);
            } else {
                uint8_t* b = p->pixels + (size_t)y * p->stride + (size_t)x * 4;
                b[0] = (uint8_t)((x * 4 + y) & 255);
                b[1] = (uint8_t)(y * 5);
                b[2] = (uint8_t)(255 - x * 3);
                b[3] = 255;
            }
        }
}

Rgba pixel_at(const SnipImage& p, uint32_t x, uint32_t y)
{
    Rgba v;
    if (p.is_float) {
        const uint16_t* h = (const uint16_t*)(p.pixels + (size_t)y * p.stride) + (size_t)x * 4;
        for (int i = 0; i < 4; i++) v.c[i] = half_to_float(h[i]);
    } else {
        const uint8_t* b = p.pixels + (size_t)y * p.stride + (size_t)x * 4;
        // 8-bit pixels lie in memory as B, G, R, A. This picks them in r, g, b, a order, so both
        // kinds of picture compare channel by channel.
        const int order[4] = {2, 1, 0, 3};
        for (int i = 0; i < 4; i++) v.c[i] = (float)b[order[i]] / 255.0f;
    }
    return v;
}

// Alpha is left alone: a dimmed opaque picture stays opaque. A caller that wants a premultiplied,
// partly covering colour must set c[3] itself.
Rgba scaled(Rgba v, float k)
{
    for (int i = 0; i < 3; i++) v.c[i] *= k;
    return v;
}

// Premultiplied "over".
Rgba over(Rgba top, Rgba under)
{
    Rgba v;
    for (int i = 0; i < 4; i++) v.c[i] = top.c[i] + under.c[i] * (1.0f - top.c[3]);
    return v;
}

bool inside(const RECT& r, uint32_t x, uint32_t y)
{
    // Right and bottom are exclusive. The casts to LONG matter because an outline rectangle can
    // start at -2: compared as unsigned, -2 would be a huge number and pixel 0 would count as
    // outside.
    return (LONG)x >= r.left && (LONG)x < r.right && (LONG)y >= r.top && (LONG)y < r.bottom;
}

// The test's cut-out mask: covered left of x 20, half covered up to x 25, open beyond.
uint8_t mask_at(uint32_t x) { return x < 20 ? 255 : x < 25 ? 128 : 0; }

struct Scene {
    const char* name;
    int is_float;
    float white;  // the picture's SDR white in nits
    int dim_percent;
    // An 8-bit picture is multiplied in its encoded values: 40 % dimmed gives 0.6. A float picture
    // is linear, so the same 0.6 goes through the sRGB curve first: ((0.6 + 0.055) / 1.055) ^ 2.4
    // = 0.31855. Likewise 0.1 becomes 0.010022.
    float dim;    // what that should multiply the picture by
    Rgba outline; // OUTLINE_COLOUR as it should land in the frame
    int mode;
    RECT selection;  // rectangle mode: anchor = top-left corner, cursor = bottom-right
    bool reversed;   // drag from the bottom-right corner instead
    std::vector<POINT> points;
    bool mask;
    bool toolbar;
};

const Rgba OUTLINE_8BIT = {{76.0f / 255, 194.0f / 255, 1.0f, 1.0f}};
const Rgba OUTLINE_LINEAR = {{0.07324f, 0.53827f, 1.0f, 1.0f}};

// Expected pixel and how far the frame may stray from it: nothing where the picture shows as
// it is, a rounding step where the GPU multiplied (two where it also blended).
struct Expected {
    Rgba v;
    float tolerance;
};

// Works through the layers from bottom to top: dimmed picture, then selection or cut-out, then
// outline or dots, then toolbar. A later layer replaces or blends over v and resets exact and
// steps to match, so the order here must follow the renderer's drawing order.
Expected expected_at(const Scene& s, const SnipImage& picture, uint32_t x, uint32_t y)
{
    Rgba pic = pixel_at(picture, x, y);
    Rgba v = scaled(pic, s.dim);
    // Multiplying by 1 changes nothing, so an undimmed background must match to the bit.
    bool exact = s.dim == 1.0f;
    int steps = 1;

    if (s.mode == MODE_FREEFORM) {
        // Starts inside out, so with no points it contains no pixel. The + 1 below keeps the
        // outermost points inside the exclusive edges: 10,10 30,10 20,30 gives {10, 10, 31, 31}.
        RECT bounds = {LONG_MAX, LONG_MAX, LONG_MIN, LONG_MIN};
        for (POINT p : s.points) {
            bounds.left = std::min(bounds.left, p.x);
            bounds.top = std::min(bounds.top, p.y);
            bounds.right = std::max(bounds.right, p.x + 1);
            bounds.bottom = std::max(bounds.bottom, p.y + 1);
        }
        float a = (float)mask_at(x) / 255.0f;
        // For those three points and mask_at(), columns 10 to 19 show the plain picture, 20 to 24
        // a blend, and 25 to 30 stay dimmed because their coverage is 0.
        if (s.points.size() >= 3 && s.mask && inside(bounds, x, y) && a > 0.0f) {
            Rgba cut = scaled(pic, a);
            // scaled() kept the picture's alpha of 1, so the coverage is put in here to make the
            // colour premultiplied. With a = 128 / 255 and dim 0.6 a channel ends at 0.502 + 0.498
            // * 0.6 = 0.80 of its value.
            cut.c[3] = a;
            v = over(cut, v);
            // Full coverage leaves nothing of the dimmed layer in over(), so the picture must come
            // through unchanged.
            exact = a == 1.0f;
            steps = 2;
        }
        // A dot is the 3 by 3 block around its point, above the cut-out. At a corner the frame
        // cuts it: the point 0,0 leaves 2 by 2 pixels.
        for (POINT p : s.points)
            if (labs((LONG)x - p.x) <= 1 && labs((LONG)y - p.y) <= 1) {
                v = s.outline;
                exact = false;
            }
    } else {
        // Clamping comes before the ring is built. {50, 40, 90, 70} becomes {50, 40, 64, 48} with
        // the ring {48, 38, 66, 50}, so the outline shows at the left and top while its other two
        // sides fall outside the frame.
        RECT sel = s.selection;  // as the overlay clamps it to the picture
        sel.left = std::max(sel.left, 0L);
        sel.top = std::max(sel.top, 0L);
        sel.right = std::min(sel.right, (LONG)W);
        sel.bottom = std::min(sel.bottom, (LONG)H);
        // With the whole picture selected the ring lies wholly outside the frame, so no outline is
        // expected.
        if (s.mode == MODE_FULLSCREEN) sel = {0, 0, (LONG)W, (LONG)H};
        RECT ring = {sel.left - 2, sel.top - 2, sel.right + 2, sel.bottom + 2};
        // Without this test an empty selection would still have a ring: NO_RECT gives {-2, -2, 2,
        // 2}, which would expect outline colour in the top-left 2 by 2 pixels.
        bool selected = sel.left < sel.right && sel.top < sel.bottom;
        if (selected && inside(sel, x, y)) {
            v = pic;
            exact = true;
        } else if (selected && inside(ring, x, y)) {
            v = s.outline;
            exact = false;
        }
    }

    // The toolbar comes last because it covers everything else. Over the selection {10, 8, 40, 30}
    // its rows 4 to 11 cross the dimmed picture, the outline (rows 6 and 7) and the selection, so
    // one scene tests the blend over all three.
    if (s.toolbar && inside(TOOLBAR_CLIENT, x, y)) {
        Rgba bar = {{TOOLBAR_BGRA[2] / 255.0f, TOOLBAR_BGRA[1] / 255.0f, TOOLBAR_BGRA[0] / 255.0f,
                     TOOLBAR_BGRA[3] / 255.0f}};
        v = over(bar, v);
        exact = false;
        steps = 2;
    }
    float largest = std::max(std::max(fabsf(v.c[0]), fabsf(v.c[1])), fabsf(v.c[2]));
    // Float error grows with the value, so its allowance is relative to the largest colour channel
    // plus a small fixed part for dark pixels. The 8-bit allowance is one code value per step; the
    // extra 0.01 keeps float rounding in the division by 255 from failing a difference of exactly
    // one.
    float tolerance = s.is_float ? 2e-3f * largest + 1e-4f * (float)steps : 1.01f / 255.0f * (float)steps;
    return {v, exact ? 0.0f : tolerance};
}

// Buffer 0 of the overlay's swap chain, read as it stands (nothing presented since drawing).
bool back_buffer_read(SnipImage* out)
{
    // Call this between drawing and presenting. On success out owns newly allocated pixels that
    // the caller frees; on failure the function returns false, and the Direct3D objects taken here
    // are released either way.
    ID3D11Texture2D* buffer = nullptr;
    ID3D11Texture2D* copy = nullptr;
    bool ok = false;
    D3D11_TEXTURE2D_DESC desc = {};
    D3D11_MAPPED_SUBRESOURCE mapped = {};
    if (FAILED(g_overlay.swapChain->GetBuffer(0, __uuidof(ID3D11Texture2D), (void**)&buffer))) return false;
    buffer->GetDesc(&desc);
    // The CPU cannot map the back buffer itself, so it is copied to a staging texture. Size and
    // format stay as they were, as CopyResource needs, but a staging texture may have no bind
    // flags.
    desc.Usage = D3D11_USAGE_STAGING;
    desc.BindFlags = 0;
    desc.CPUAccessFlags = D3D11_CPU_ACCESS_READ;
    desc.MiscFlags = 0;
    if (SUCCEEDED(g_overlay.device->CreateTexture2D(&desc, nullptr, &copy))) {
        g_overlay.context->CopyResource(copy, buffer);
        if (SUCCEEDED(g_overlay.context->Map(copy, 0, D3D11_MAP_READ, 0, &mapped))) {
            int is_float = desc.Format == DXGI_FORMAT_R16G16B16A16_FLOAT;
            if (snip_image_alloc(out, desc.Width, desc.Height, is_float)) {
                // Copied row by row because the driver may pad mapped rows: RowPitch can be larger
                // than the image's stride.
                for (UINT row = 0; row < desc.Height; row++)
                    memcpy(out->pixels + (size_t)row * out->stride, (const uint8_t*)mapped.pData + row * mapped.RowPitch,
                           out->stride);
                ok = true;
            }
            g_overlay.context->Unmap(copy, 0);
        }
        copy->Release();
    }
    buffer->Release();
    return ok;
}

// A texture the test fills, standing in for the toolbar image or the freeform mask.
bool texture_make(UINT width, UINT height, DXGI_FORMAT format, const std::vector<uint8_t>& bytes, UINT pitch,
                  ID3D11Texture2D** texture, ID3D11ShaderResourceView** view)
{
    D3D11_SUBRESOURCE_DATA data = {bytes.data(), pitch, 0};
    return SUCCEEDED(overlay_texture_create(width, height, format, D3D11_USAGE_DEFAULT, &data, texture, view));
}

// Fixture around the two globals the renderer works from, g_overlay and g_settings. A test calls
// start() to build a scene's state and device, then draw() or draw_and_compare(); start() may be
// called again for the next scene. The helpers use ASSERT, which leaves just the helper, so
// callers check HasFatalFailure() before going on.
class Renderer : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE);
        WNDCLASSEXW wc = {};
        wc.cbSize = sizeof wc;
        wc.lpfnWndProc = DefWindowProcW;
        wc.hInstance = GetModuleHandleW(nullptr);
        wc.lpszClassName = WINDOW_CLASS;
        // The result is not checked: the suite derived from this one runs this setup again in the
        // same process, and the class is then registered already.
        RegisterClassExW(&wc);
    }
    static void TearDownTestSuite() { CoUninitialize(); }

    void SetUp() override
    {
        saved_overlay = g_overlay;
        saved_settings = g_settings;
        memset(&g_overlay, 0, sizeof g_overlay);
        // A popup has no border or caption, so its client area is exactly W by H. It is never
        // shown.
        window = CreateWindowExW(WS_EX_TOOLWINDOW, WINDOW_CLASS, L"", WS_POPUP, 0, 0, W, H, nullptr, nullptr,
                                 GetModuleHandleW(nullptr), nullptr);
        ASSERT_NE(window, nullptr);
    }

    void TearDown() override
    {
        // Must come before g_overlay is restored, because its pointers are the sole way to reach
        // the objects, and before the window under the swap chain is destroyed.
        overlay_d3d_release();
        snip_image_free(&picture);
        snip_image_free(&frame);
        DestroyWindow(window);
        g_overlay = saved_overlay;
        g_settings = saved_settings;
    }

    // The overlay state a user would have reached for this scene, with Direct3D set up.
    void start(const Scene& s)
    {
        // The memset below wipes the pointers to the previous scene's objects, so they have to be
        // released first.
        overlay_d3d_release();
        snip_image_free(&picture);
        ASSERT_TRUE(snip_image_alloc(&picture, W, H, s.is_float));
        picture.sdr_white_nits = s.white;
        picture_fill(&picture);
        // g_overlay.points is a bare pointer into this member, which therefore has to stay
        // unchanged for as long as the scene is drawn.
        points = s.points;
        memset(&g_overlay, 0, sizeof g_overlay);
        g_overlay.picture = &picture;
        g_overlay.hwnd = window;
        g_overlay.desktop = DESKTOP;
        g_overlay.mode = s.mode;
        g_overlay.hasRect = s.selection.right > s.selection.left;
        POINT top_left = {s.selection.left, s.selection.top};
        POINT bottom_right = {s.selection.right, s.selection.bottom};
        // Swapping the two corners gives the same rectangle as dragged the other way, so the
        // expected frame does not change.
        g_overlay.anchor = s.reversed ? bottom_right : top_left;
        g_overlay.cursor = s.reversed ? top_left : bottom_right;
        g_overlay.points = points.data();
        g_overlay.pointCount = (int32_t)points.size();
        g_settings.DimPercent = s.dim_percent;
        // The mask and toolbar textures below need the device this call creates, so they cannot be
        // made earlier.
        ASSERT_EQ(overlay_d3d_init(), 1);
        if (s.mask) {
            std::vector<uint8_t> coverage(W * H);
            for (uint32_t i = 0; i < W * H; i++) coverage[i] = mask_at(i % W);
            ASSERT_TRUE(texture_make(W, H, DXGI_FORMAT_R8_UNORM, coverage, W, &g_overlay.maskTex, &g_overlay.maskView));
        }
        if (s.toolbar) {
            UINT w = TOOLBAR_CLIENT.right - TOOLBAR_CLIENT.left, h = TOOLBAR_CLIENT.bottom - TOOLBAR_CLIENT.top;
            std::vector<uint8_t> image(w * h * 4);
            for (size_t i = 0; i < image.size(); i++) image[i] = TOOLBAR_BGRA[i % 4];
            ASSERT_TRUE(texture_make(w, h, DXGI_FORMAT_B8G8R8A8_UNORM, image, w * 4, &g_overlay.toolbarTex,
                                     &g_overlay.toolbarView));
            g_overlay.toolbarTexWidth = (int32_t)w;
            g_overlay.toolbarTexHeight = (int32_t)h;
            g_overlay.toolbar.barRect = TOOLBAR_CLIENT;
            // barRect is in desktop coordinates: {20, 4, 36, 12} becomes {-80, 54, -64, 62}.
            OffsetRect(&g_overlay.toolbar.barRect, DESKTOP.left, DESKTOP.top);
        }
    }

    // Draws one frame without presenting and reads it back into `frame`.
    void draw()
    {
        snip_image_free(&frame);
        overlay_render_frame(0);
        ASSERT_TRUE(back_buffer_read(&frame));
    }

    // Draws the scene set up by start() and compares every pixel with what its layers should show.
    void draw_and_compare(const Scene& s)
    {
        draw();
        if (HasFatalFailure()) return;
        ASSERT_EQ(frame.is_float, s.is_float);
        int wrong = 0;
        // Stops after five wrong pixels, since a misplaced layer would otherwise report thousands.
        for (uint32_t y = 0; y < H && wrong < 5; y++)
            for (uint32_t x = 0; x < W && wrong < 5; x++) {
                Expected e = expected_at(s, picture, x, y);
                Rgba got = pixel_at(frame, x, y);
                // The test inside is written as "not within tolerance" so that a NaN fails too; a
                // plain "greater than" would let it pass. The break counts a pixel once however
                // many channels are off.
                for (int i = 0; i < 4; i++)
                    if (!(fabsf(got.c[i] - e.v.c[i]) <= e.tolerance)) {
                        ADD_FAILURE() << "pixel " << x << "," << y << " channel " << "rgba"[i] << ": " << got.c[i]
                                      << ", expected " << e.v.c[i] << " +- " << e.tolerance;
                        wrong++;
                        break;
                    }
            }
    }

    HWND window = nullptr;
    SnipImage picture = {};
    SnipImage frame = {};
    std::vector<POINT> points;
    OverlayState saved_overlay;
    Settings saved_settings;
};

TEST_F(Renderer, FrameShowsEachLayer)
{
    // In a float frame 1.0 stands for 80 nits, so white at 200 nits is 2.5 and the outline's blue
    // channel is expected at 2.5.
    const Rgba outline_at_200 = scaled(OUTLINE_LINEAR, 200.0f / 80.0f);
    const Scene scenes[] = {
        {"rectangle, 40 % dimmed", 0, 80, 40, 0.6f, OUTLINE_8BIT, MODE_RECTANGLE, {10, 8, 40, 30}, false, {}, false, false},
        {"drag up to the top-left corner, 90 % dimmed: outline clipped, not shifted", 0, 80, 90, 0.1f, OUTLINE_8BIT,
         MODE_RECTANGLE, {0, 0, 25, 20}, true, {}, false, false},
        {"drag beyond the bottom-right edge", 0, 80, 40, 0.6f, OUTLINE_8BIT, MODE_RECTANGLE, {50, 40, 90, 70}, false, {},
         false, false},
        {"nothing selected, undimmed", 0, 80, 0, 1.0f, OUTLINE_8BIT, MODE_RECTANGLE, NO_RECT, false, {}, false, false},
        {"whole screen", 0, 80, 40, 0.6f, OUTLINE_8BIT, MODE_FULLSCREEN, NO_RECT, false, {}, false, false},
        {"freeform, one point: a dot", 0, 80, 40, 0.6f, OUTLINE_8BIT, MODE_FREEFORM, NO_RECT, false, {{5, 5}}, true,
         false},
        {"freeform, two points: dots, no cut-out", 0, 80, 40, 0.6f, OUTLINE_8BIT, MODE_FREEFORM, NO_RECT, false,
         {{0, 0}, {63, 47}}, true, false},
        {"freeform, three points: cut out through the mask", 0, 80, 40, 0.6f, OUTLINE_8BIT, MODE_FREEFORM, NO_RECT,
         false, {{10, 10}, {30, 10}, {20, 30}}, true, false},
        {"freeform, three points, no mask yet: dots only", 0, 80, 40, 0.6f, OUTLINE_8BIT, MODE_FREEFORM, NO_RECT, false,
         {{10, 10}, {30, 10}, {20, 30}}, false, false},
        {"toolbar over the selection and its outline", 0, 80, 40, 0.6f, OUTLINE_8BIT, MODE_RECTANGLE, {10, 8, 40, 30},
         false, {}, false, true},
        {"float, 40 % dimmed", 1, 80, 40, 0.31855f, OUTLINE_LINEAR, MODE_RECTANGLE, {10, 8, 40, 30}, false, {}, false,
         false},
        {"float, 90 % dimmed, white at 200 nits", 1, 200, 90, 0.010022f, outline_at_200, MODE_RECTANGLE,
         {30, 20, 60, 44}, false, {}, false, false},
        {"float, unknown white counts as 80 nits", 1, 0, 40, 0.31855f, OUTLINE_LINEAR, MODE_RECTANGLE, {10, 8, 40, 30},
         false, {}, false, false},
        {"float freeform cut-out", 1, 80, 40, 0.31855f, OUTLINE_LINEAR, MODE_FREEFORM, NO_RECT, false,
         {{10, 10}, {30, 10}, {20, 30}}, true, false},
    };
    for (const Scene& s : scenes) {
        SCOPED_TRACE(s.name);
        start(s);
        if (HasFatalFailure()) return;
        draw_and_compare(s);
        if (HasFatalFailure()) return;
    }
}

// The counting stand-in for the shader compiler: the system's own, or a failure.
struct CompilerSpy {
    pD3DCompile real;
    int calls;
    bool fail;
};
CompilerSpy g_compiler_spy;

HRESULT WINAPI spy_compile(LPCVOID text, SIZE_T size, LPCSTR name, const D3D_SHADER_MACRO* defines,
                           ID3DInclude* include, LPCSTR entry, LPCSTR target, UINT flags, UINT effect_flags,
                           ID3DBlob** code, ID3DBlob** errors)
{
    // Counted before the failure check, so a refused compile counts as well.
    g_compiler_spy.calls++;
    if (g_compiler_spy.fail) return E_FAIL;
    return g_compiler_spy.real(text, size, name, defines, include, entry, target, flags, effect_flags, code, errors);
}

// The first overlay compiles the four shaders; later ones, each on a device of its own, make
// them from the byte code kept since and draw the same frames. A failed compile keeps nothing,
// so the next overlay compiles again.
TEST_F(Renderer, ShadersAreCompiledOnceAndKept)
{
    HMODULE library = LoadLibraryExW(L"d3dcompiler_47.dll", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
    ASSERT_NE(library, nullptr);
    // Starts in failing mode with no calls. The pointer leads into the library, which must stay
    // loaded until the spy has been taken out again.
    g_compiler_spy = {(pD3DCompile)(void*)GetProcAddress(library, "D3DCompile"), 0, true};
    ASSERT_NE(g_compiler_spy.real, nullptr);
    // The first expectations below need an empty store: byte code kept from an earlier test in
    // this process would let the first init succeed without a compile.
    overlay_set_shader_compiler(spy_compile);

    ASSERT_TRUE(snip_image_alloc(&picture, W, H, 0));
    g_overlay.picture = &picture;
    g_overlay.hwnd = window;
    EXPECT_EQ(overlay_d3d_init(), 0);
    EXPECT_EQ(g_compiler_spy.calls, 1) << "the first failure stops the compile";
    EXPECT_EQ(g_overlay.device, nullptr);

    g_compiler_spy.fail = false;
    const Scene scenes[] = {
        {"compiled", 0, 80, 40, 0.6f, OUTLINE_8BIT, MODE_RECTANGLE, {10, 8, 40, 30}, false, {}, false, true},
        {"kept, float", 1, 80, 40, 0.31855f, OUTLINE_LINEAR, MODE_FREEFORM, NO_RECT, false,
         {{10, 10}, {30, 10}, {20, 30}}, true, false},
        {"kept", 0, 80, 90, 0.1f, OUTLINE_8BIT, MODE_RECTANGLE, {0, 0, 25, 20}, true, {}, false, true},
    };
    for (const Scene& s : scenes) {
        SCOPED_TRACE(s.name);
        start(s);
        // Leaves the loop, not the test, so the compiler is still put back and the library freed.
        if (HasFatalFailure()) break;
        // One refused call plus four shaders from the first scene. The total has to stay at 5 for
        // the later scenes, although start() gives them a new device.
        EXPECT_EQ(g_compiler_spy.calls, 1 + 4);
        draw_and_compare(s);
        if (HasFatalFailure()) break;
    }
    // Before FreeLibrary: otherwise a later overlay could call through the spy into an unloaded
    // library.
    overlay_set_shader_compiler(nullptr);
    FreeLibrary(library);
}

TEST_F(Renderer, ReleaseTwiceLeavesNothing)
{
    Scene s = {"", 0, 80, 40, 0.6f, OUTLINE_8BIT, MODE_FREEFORM, NO_RECT, false, {{1, 1}, {5, 5}, {1, 9}}, true, true};
    // Mask and toolbar are both on, so their textures and views exist and there is something to
    // release.
    start(s);
    overlay_d3d_release();
    overlay_d3d_release();
    const OverlayState& o = g_overlay;
    // A Direct3D object added to OverlayState has to be added here too, or a leak of it goes
    // unnoticed.
    const void* objects[] = {o.device,     o.context,    o.swapChain,  o.renderTarget, o.shaderVS,   o.shaderTex,
                             o.shaderSolid, o.shaderMask, o.constants,  o.blend,        o.sampler,    o.pictureTex,
                             o.toolbarTex, o.maskTex,    o.pictureView, o.toolbarView, o.maskView};
    for (const void* p : objects) EXPECT_EQ(p, nullptr);
    EXPECT_EQ(o.toolbarTexWidth, 0);
    overlay_render();  // nothing to draw with: does nothing
}

TEST_F(Renderer, FailedInitLeavesNothing)
{
    ASSERT_TRUE(snip_image_alloc(&picture, W, H, 0));
    picture_fill(&picture);
    g_overlay.picture = &picture;
    g_overlay.hwnd = nullptr;  // no window: the swap chain cannot be made
    EXPECT_EQ(overlay_d3d_init(), 0);
    EXPECT_EQ(g_overlay.device, nullptr);
    EXPECT_EQ(g_overlay.context, nullptr);
    EXPECT_EQ(g_overlay.swapChain, nullptr);
}

// F12 as the user presses it on the overlay.
class RendererDump : public Renderer {
protected:
    void SetUp() override
    {
        // The base goes first because it saves g_settings; the changes below are then undone by
        // its TearDown. start() leaves both of these settings alone.
        Renderer::SetUp();
        dir = test_scratch_dir(L"renderer");
        wcscpy(g_settings.SaveFolder, dir.c_str());
        g_settings.DebugLog = 1;
    }
    void TearDown() override
    {
        test_remove_tree(dir);
        Renderer::TearDown();
    }
    std::wstring dir;
};

TEST_F(RendererDump, WritesTheFrameOnScreen)
{
    struct Case {
        Scene scene;
        int roll_off;
    } cases[] = {
        {{"8-bit", 0, 80, 40, 0.6f, OUTLINE_8BIT, MODE_RECTANGLE, {10, 8, 40, 30}, false, {}, false, true}, 0},
        {{"float, tone-mapped at 160 nits with roll-off", 1, 160, 40, 0.31855f, OUTLINE_LINEAR, MODE_RECTANGLE,
          {10, 8, 40, 30}, false, {}, false, false},
         1},
    };
    // The reference is the frame read back by draw(), not expected_at(), so the dim and outline
    // values of these scenes play no part in the result.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.scene.name);
        start(c.scene);
        if (HasFatalFailure()) return;
        g_settings.HdrSdrRollOff = c.roll_off;
        draw();
        if (HasFatalFailure()) return;
        // Presents the same scene, so the dump has to match the frame captured just before and
        // cannot rely on what the back buffer still holds.
        overlay_render();  // on screen now; the back buffer holds nothing defined any more
        std::vector<uint8_t> expected;
        if (frame.is_float) {
            expected.resize((size_t)W * H * 4);
            // The source stride is divided by 2 because it is passed in 16-bit elements, while the
            // target's W * 4 is in bytes.
            tone_map_to_sdr((const uint16_t*)frame.pixels, frame.stride / 2, expected.data(), W * 4, W, H, c.scene.white,
                            c.roll_off);
        } else {
            expected = test_pixels_of(frame);
        }

        EXPECT_EQ(overlay_key_down(VK_F12), 1);

        std::vector<std::wstring> files = test_list_files(dir);
        ASSERT_EQ(files.size(), 1u);
        EXPECT_EQ(files[0], L"overlay-debug.png");
        TestDecoded d = test_decode(test_read_file(dir + L"\\overlay-debug.png"), GUID_WICPixelFormat32bppBGRA, 4);
        ASSERT_EQ(d.hr, S_OK);
        EXPECT_EQ(d.width, W);
        EXPECT_EQ(d.height, H);
        EXPECT_TRUE(d.pixels == expected);
        // Removed so that the next case finds a file of its own: a leftover would satisfy the file
        // count even if nothing were written.
        DeleteFileW((dir + L"\\overlay-debug.png").c_str());
    }
}

TEST_F(RendererDump, NothingWithoutDebugLog)
{
    Scene s = {"", 0, 80, 40, 0.6f, OUTLINE_8BIT, MODE_RECTANGLE, {10, 8, 40, 30}, false, {}, false, false};
    start(s);
    // Set after SetUp turned it on. The key and the direct call are both tried below, so the
    // setting has to hold for either way in.
    g_settings.DebugLog = 0;
    overlay_render();
    overlay_key_down(VK_F12);
    overlay_dump_back_buffer();
    EXPECT_TRUE(test_list_files(dir).empty());
}

} // namespace
