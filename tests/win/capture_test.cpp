// The duplication path of the capture engine on the real Direct3D 11 device, with a fake
// duplication (Wine has none) that hands out textures the test filled; and the GDI path
// against a window of known colours on the virtual screen.
#define WIN32_LEAN_AND_MEAN
#include <windows.h>
#include <d3d11.h>
#include <dxgi1_6.h>

#include <gtest/gtest.h>

#include <string.h>

#include <deque>
#include <vector>

#include "capture/capture.h"
#include "capture/half.h"

namespace {

// One scripted answer of AcquireNextFrame.
struct FrameStep {
    HRESULT hr;
    LONGLONG last_present;
    ID3D11Texture2D* texture;  // borrowed from the test
};

struct Script {
    std::deque<FrameStep> steps;  // shared by every duplication the fake output makes
    int duplicates_made = 0;
    int acquires = 0;
    int releases = 0;
    int fail_duplicate = 0;
    DXGI_MODE_ROTATION rotation = DXGI_MODE_ROTATION_IDENTITY;
};

class FakeDuplication : public IDXGIOutputDuplication {
public:
    explicit FakeDuplication(Script* s) : script(s) {}
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID, void** out) override
    {
        *out = nullptr;
        return E_NOINTERFACE;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return ++refs; }
    ULONG STDMETHODCALLTYPE Release() override
    {
        ULONG left = --refs;
        if (!left) delete this;
        return left;
    }
    HRESULT STDMETHODCALLTYPE SetPrivateData(REFGUID, UINT, const void*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE SetPrivateDataInterface(REFGUID, const IUnknown*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetPrivateData(REFGUID, UINT*, void*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetParent(REFIID, void**) override { return E_NOTIMPL; }
    void STDMETHODCALLTYPE GetDesc(DXGI_OUTDUPL_DESC* desc) override
    {
        memset(desc, 0, sizeof *desc);
        desc->Rotation = script->rotation;
    }
    HRESULT STDMETHODCALLTYPE AcquireNextFrame(UINT, DXGI_OUTDUPL_FRAME_INFO* info, IDXGIResource** resource) override
    {
        script->acquires++;
        *resource = nullptr;
        memset(info, 0, sizeof *info);
        if (held) return DXGI_ERROR_INVALID_CALL;  // as the real one: release before acquiring again
        if (script->steps.empty()) return DXGI_ERROR_WAIT_TIMEOUT;
        FrameStep step = script->steps.front();
        script->steps.pop_front();
        if (FAILED(step.hr)) return step.hr;
        info->LastPresentTime.QuadPart = step.last_present;
        held = true;
        return step.texture->QueryInterface(__uuidof(IDXGIResource), (void**)resource);
    }
    HRESULT STDMETHODCALLTYPE GetFrameDirtyRects(UINT, RECT*, UINT*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetFrameMoveRects(UINT, DXGI_OUTDUPL_MOVE_RECT*, UINT*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetFramePointerShape(UINT, void*, UINT*, DXGI_OUTDUPL_POINTER_SHAPE_INFO*) override
    {
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE MapDesktopSurface(DXGI_MAPPED_RECT*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE UnMapDesktopSurface() override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE ReleaseFrame() override
    {
        if (!held) return DXGI_ERROR_INVALID_CALL;
        held = false;
        script->releases++;
        return S_OK;
    }

private:
    Script* script;
    ULONG refs = 1;
    bool held = false;
};

// Only what re-creating a duplication needs; everything else answers "not implemented".
class FakeOutput : public IDXGIOutput1 {
public:
    explicit FakeOutput(Script* s) : script(s) {}
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID, void** out) override
    {
        *out = nullptr;
        return E_NOINTERFACE;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return ++refs; }
    ULONG STDMETHODCALLTYPE Release() override
    {
        ULONG left = --refs;
        if (!left) delete this;
        return left;
    }
    HRESULT STDMETHODCALLTYPE SetPrivateData(REFGUID, UINT, const void*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE SetPrivateDataInterface(REFGUID, const IUnknown*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetPrivateData(REFGUID, UINT*, void*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetParent(REFIID, void**) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetDesc(DXGI_OUTPUT_DESC*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetDisplayModeList(DXGI_FORMAT, UINT, UINT*, DXGI_MODE_DESC*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE FindClosestMatchingMode(const DXGI_MODE_DESC*, DXGI_MODE_DESC*, IUnknown*) override
    {
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE WaitForVBlank() override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE TakeOwnership(IUnknown*, WINBOOL) override { return E_NOTIMPL; }
    void STDMETHODCALLTYPE ReleaseOwnership() override {}
    HRESULT STDMETHODCALLTYPE GetGammaControlCapabilities(DXGI_GAMMA_CONTROL_CAPABILITIES*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE SetGammaControl(const DXGI_GAMMA_CONTROL*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetGammaControl(DXGI_GAMMA_CONTROL*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE SetDisplaySurface(IDXGISurface*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetDisplaySurfaceData(IDXGISurface*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetFrameStatistics(DXGI_FRAME_STATISTICS*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetDisplayModeList1(DXGI_FORMAT, UINT, UINT*, DXGI_MODE_DESC1*) override
    {
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE FindClosestMatchingMode1(const DXGI_MODE_DESC1*, DXGI_MODE_DESC1*, IUnknown*) override
    {
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE GetDisplaySurfaceData1(IDXGIResource*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE DuplicateOutput(IUnknown*, IDXGIOutputDuplication** out) override
    {
        *out = nullptr;
        if (script->fail_duplicate) return DXGI_ERROR_UNSUPPORTED;
        script->duplicates_made++;
        *out = new FakeDuplication(script);
        return S_OK;
    }

private:
    Script* script;
    ULONG refs = 1;
};

class DuplicationGrab : public ::testing::Test {
protected:
    ID3D11Device* device = nullptr;
    ID3D11DeviceContext* context = nullptr;
    std::vector<ID3D11Texture2D*> textures;

    void SetUp() override
    {
        HRESULT hr = D3D11CreateDevice(nullptr, D3D_DRIVER_TYPE_HARDWARE, nullptr, D3D11_CREATE_DEVICE_BGRA_SUPPORT,
                                       nullptr, 0, D3D11_SDK_VERSION, &device, nullptr, &context);
        ASSERT_TRUE(SUCCEEDED(hr)) << std::hex << hr;
    }

    void TearDown() override
    {
        for (ID3D11Texture2D* t : textures) t->Release();
        if (context) context->Release();
        if (device) device->Release();
    }

    // A texture as a display would deliver it, every pixel `fill` (4 or 8 bytes).
    ID3D11Texture2D* frame(UINT width, UINT height, DXGI_FORMAT format, const void* fill)
    {
        size_t bpp = format == DXGI_FORMAT_R16G16B16A16_FLOAT ? 8 : 4;
        std::vector<uint8_t> bytes(width * height * bpp);
        for (size_t i = 0; i < bytes.size(); i += bpp) memcpy(&bytes[i], fill, bpp);
        D3D11_TEXTURE2D_DESC desc = {};
        desc.Width = width;
        desc.Height = height;
        desc.MipLevels = 1;
        desc.ArraySize = 1;
        desc.Format = format;
        desc.SampleDesc.Count = 1;
        desc.Usage = D3D11_USAGE_DEFAULT;
        desc.BindFlags = D3D11_BIND_SHADER_RESOURCE;
        D3D11_SUBRESOURCE_DATA data = {bytes.data(), (UINT)(width * bpp), 0};
        ID3D11Texture2D* texture = nullptr;
        EXPECT_TRUE(SUCCEEDED(device->CreateTexture2D(&desc, &data, &texture)));
        textures.push_back(texture);
        return texture;
    }

    // A display slot on the test's device whose duplication comes from the fake output.
    CaptureOutput slot(Script* script, RECT rect, int want_float = 0)
    {
        CaptureOutput s = {};
        s.device = device;
        device->AddRef();
        s.context = context;
        context->AddRef();
        s.output1 = new FakeOutput(script);
        s.desktop_rect = rect;
        s.want_float = want_float;
        EXPECT_EQ(output_duplicate(&s), script->fail_duplicate ? 0 : 1);
        return s;
    }
};

const uint8_t RED[4] = {0, 0, 255, 255};    // B, G, R, A
const uint8_t BLUE[4] = {255, 0, 0, 255};

uint32_t pixel(const SnipImage& p, uint32_t x, uint32_t y)
{
    uint32_t v;
    memcpy(&v, p.pixels + y * p.stride + x * 4, 4);
    return v;
}

uint32_t bgra(const uint8_t* c)
{
    uint32_t v;
    memcpy(&v, c, 4);
    return v;
}

// Two displays side by side, the left one (shorter) at a negative x: the picture starts at
// the virtual desktop's left edge and the strip below the shorter display stays transparent.
TEST_F(DuplicationGrab, TwoDisplaysWithNegativeOriginAndDifferentHeights)
{
    Script left_script, right_script;
    left_script.steps.push_back({S_OK, 100, frame(4, 3, DXGI_FORMAT_B8G8R8A8_UNORM, RED)});
    right_script.steps.push_back({S_OK, 100, frame(6, 5, DXGI_FORMAT_B8G8R8A8_UNORM, BLUE)});
    CaptureOutput slots[2] = {slot(&left_script, {-4, 0, 0, 3}), slot(&right_script, {0, 0, 6, 5})};
    SnipImage picture;
    ASSERT_TRUE(snip_image_alloc_8bit(&picture, 10, 5));

    EXPECT_EQ(capture_grab_outputs(slots, 2, &picture, -4, 0), 1);
    EXPECT_EQ(pixel(picture, 0, 0), bgra(RED));
    EXPECT_EQ(pixel(picture, 3, 2), bgra(RED));
    EXPECT_EQ(pixel(picture, 0, 3), 0u) << "below the shorter display";
    EXPECT_EQ(pixel(picture, 3, 4), 0u);
    EXPECT_EQ(pixel(picture, 4, 0), bgra(BLUE));
    EXPECT_EQ(pixel(picture, 9, 4), bgra(BLUE));
    EXPECT_EQ(left_script.releases, 1) << "every acquired frame is released";

    for (CaptureOutput& s : slots) output_release(&s);
    snip_image_free(&picture);
}

// What the duplication answers, and what the grab makes of it.
TEST_F(DuplicationGrab, FramesTimeOutsAndLostAccess)
{
    ID3D11Texture2D* red = frame(2, 2, DXGI_FORMAT_B8G8R8A8_UNORM, RED);
    const FrameStep timeout = {DXGI_ERROR_WAIT_TIMEOUT, 0, nullptr};
    const FrameStep lost = {DXGI_ERROR_ACCESS_LOST, 0, nullptr};
    const FrameStep fresh = {S_OK, 100, red};
    const FrameStep unchanged = {S_OK, 0, red};
    struct Case {
        const char* name;
        std::deque<FrameStep> steps;
        int expect_ok;
        int expect_recreated;  // duplications made after the first
    } cases[] = {
        {"a fresh frame", {fresh}, 1, 0},
        {"two time-outs, then a frame", {timeout, timeout, fresh}, 1, 0},
        {"three time-outs, then a frame after re-creating", {timeout, timeout, timeout, fresh}, 1, 1},
        {"access lost ends the pass at once", {lost, fresh}, 1, 1},
        {"no desktop image yet is not taken", {unchanged, unchanged, unchanged}, 0, 2},
        {"nothing at all", {}, 0, 2},
    };
    for (const Case& c : cases) {
        Script script;
        script.steps = c.steps;
        CaptureOutput s = slot(&script, {0, 0, 2, 2});
        SnipImage picture;
        ASSERT_TRUE(snip_image_alloc_8bit(&picture, 2, 2));
        EXPECT_EQ(output_grab(&s, &picture, 0, 0), c.expect_ok) << c.name;
        EXPECT_EQ(script.duplicates_made - 1, c.expect_recreated) << c.name;
        EXPECT_EQ(s.frame_held, 0) << c.name;
        if (c.expect_ok) EXPECT_EQ(pixel(picture, 1, 1), bgra(RED)) << c.name;
        output_release(&s);
        snip_image_free(&picture);
    }
}

// A desktop that did not change since the last snip delivers frames with no new present:
// once this duplication has shown an image, they still give a full picture.
TEST_F(DuplicationGrab, StaticDesktopStillGivesAPicture)
{
    ID3D11Texture2D* red = frame(2, 2, DXGI_FORMAT_B8G8R8A8_UNORM, RED);
    Script script;
    script.steps = {{S_OK, 100, red}, {S_OK, 0, red}};
    CaptureOutput s = slot(&script, {0, 0, 2, 2});
    SnipImage first, second;
    ASSERT_TRUE(snip_image_alloc_8bit(&first, 2, 2));
    ASSERT_TRUE(snip_image_alloc_8bit(&second, 2, 2));
    EXPECT_EQ(output_grab(&s, &first, 0, 0), 1);
    ID3D11Texture2D* staging = s.staging;
    EXPECT_EQ(output_grab(&s, &second, 0, 0), 1);
    EXPECT_EQ(pixel(second, 0, 0), bgra(RED));
    EXPECT_EQ(s.staging, staging) << "the staging texture is kept while the size holds";
    EXPECT_EQ(script.duplicates_made, 1);
    output_release(&s);
    snip_image_free(&first);
    snip_image_free(&second);
}

TEST_F(DuplicationGrab, FormatsRotationAndBounds)
{
    uint16_t half_px[4] = {float_to_half(2.5f), float_to_half(0.5f), float_to_half(0.0f), float_to_half(1.0f)};
    ID3D11Texture2D* float_frame = frame(2, 2, DXGI_FORMAT_R16G16B16A16_FLOAT, half_px);
    ID3D11Texture2D* bgra_frame = frame(2, 2, DXGI_FORMAT_B8G8R8A8_UNORM, RED);
    struct Case {
        const char* name;
        ID3D11Texture2D* texture;
        int picture_float;
        RECT rect;
        DXGI_MODE_ROTATION rotation;
        int expect_ok;
    } cases[] = {
        {"float frame into a float picture", float_frame, 1, {0, 0, 2, 2}, DXGI_MODE_ROTATION_IDENTITY, 1},
        {"8-bit frame into a float picture", bgra_frame, 1, {0, 0, 2, 2}, DXGI_MODE_ROTATION_IDENTITY, 0},
        {"float frame into an 8-bit picture", float_frame, 0, {0, 0, 2, 2}, DXGI_MODE_ROTATION_IDENTITY, 0},
        {"unspecified rotation", bgra_frame, 0, {0, 0, 2, 2}, DXGI_MODE_ROTATION_UNSPECIFIED, 1},
        {"rotated display", bgra_frame, 0, {0, 0, 2, 2}, DXGI_MODE_ROTATION_ROTATE90, 0},
        {"display past the right edge", bgra_frame, 0, {1, 0, 3, 2}, DXGI_MODE_ROTATION_IDENTITY, 0},
        {"display left of the picture", bgra_frame, 0, {-1, 0, 1, 2}, DXGI_MODE_ROTATION_IDENTITY, 0},
    };
    for (const Case& c : cases) {
        Script script;
        script.rotation = c.rotation;
        script.steps = {{S_OK, 100, c.texture}};
        CaptureOutput s = slot(&script, c.rect);
        SnipImage picture;
        ASSERT_TRUE(snip_image_alloc(&picture, 2, 2, c.picture_float));
        EXPECT_EQ(output_grab(&s, &picture, 0, 0), c.expect_ok) << c.name;
        if (c.expect_ok && c.picture_float) {
            uint16_t got[4];
            memcpy(got, picture.pixels + picture.stride + 8, 8);
            EXPECT_EQ(memcmp(got, half_px, 8), 0) << "float pixels are copied as they are";
        }
        EXPECT_EQ(s.frame_held, 0) << c.name;
        output_release(&s);
        snip_image_free(&picture);
    }
}

TEST_F(DuplicationGrab, FailedRecreationGivesUp)
{
    Script script;
    script.steps = {{DXGI_ERROR_ACCESS_LOST, 0, nullptr}};
    CaptureOutput s = slot(&script, {0, 0, 2, 2});
    script.fail_duplicate = 1;
    SnipImage picture;
    ASSERT_TRUE(snip_image_alloc_8bit(&picture, 2, 2));
    EXPECT_EQ(output_grab(&s, &picture, 0, 0), 0);
    EXPECT_EQ(s.duplication, nullptr);
    EXPECT_EQ(output_grab(&s, &picture, 0, 0), 0) << "no duplication, no grab";
    output_release(&s);
    output_release(&s);  // releasing twice is harmless
    snip_image_free(&picture);
}

// GDI copy of a window with known colours placed on the virtual screen.
LRESULT CALLBACK paint_proc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp)
{
    if (msg == WM_PAINT) {
        PAINTSTRUCT ps;
        HDC dc = BeginPaint(hwnd, &ps);
        RECT left = {0, 0, 50, 100}, right = {50, 0, 100, 100};
        HBRUSH red = CreateSolidBrush(RGB(255, 0, 0)), green = CreateSolidBrush(RGB(0, 200, 0));
        FillRect(dc, &left, red);
        FillRect(dc, &right, green);
        DeleteObject(red);
        DeleteObject(green);
        EndPaint(hwnd, &ps);
        return 0;
    }
    return DefWindowProcW(hwnd, msg, wp, lp);
}

TEST(GdiCapture, CopiesTheScreenWithOpaqueAlpha)
{
    WNDCLASSW wc = {};
    wc.lpfnWndProc = paint_proc;
    wc.hInstance = GetModuleHandleW(nullptr);
    wc.lpszClassName = L"Vistrel.Test.Colours";
    RegisterClassW(&wc);
    HWND window = CreateWindowExW(WS_EX_TOPMOST | WS_EX_TOOLWINDOW, wc.lpszClassName, L"", WS_POPUP | WS_VISIBLE, 200,
                                  150, 100, 100, nullptr, nullptr, wc.hInstance, nullptr);
    ASSERT_NE(window, nullptr);
    UpdateWindow(window);
    for (int i = 0; i < 20; i++) {  // let the X server show it
        MSG msg;
        while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&msg);
        Sleep(25);
    }

    RECT desktop = {GetSystemMetrics(SM_XVIRTUALSCREEN), GetSystemMetrics(SM_YVIRTUALSCREEN), 0, 0};
    desktop.right = desktop.left + GetSystemMetrics(SM_CXVIRTUALSCREEN);
    desktop.bottom = desktop.top + GetSystemMetrics(SM_CYVIRTUALSCREEN);
    SnipImage picture;
    ASSERT_TRUE(snip_image_alloc_8bit(&picture, desktop.right - desktop.left, desktop.bottom - desktop.top));
    ASSERT_EQ(capture_gdi(&picture, &desktop), 1);
    struct Probe {
        int x, y;
        uint8_t b, g, r;
    } probes[] = {{205, 155, 0, 0, 255}, {249, 249, 0, 0, 255}, {250, 150, 0, 200, 0}, {299, 249, 0, 200, 0}};
    for (const Probe& p : probes) {
        const uint8_t* px = picture.pixels + (p.y - desktop.top) * picture.stride + (p.x - desktop.left) * 4;
        EXPECT_EQ(px[0], p.b) << p.x << "," << p.y;
        EXPECT_EQ(px[1], p.g) << p.x << "," << p.y;
        EXPECT_EQ(px[2], p.r) << p.x << "," << p.y;
    }
    for (size_t i = 3; i < (size_t)picture.stride * picture.height; i += 4) ASSERT_EQ(picture.pixels[i], 255) << i;
    snip_image_free(&picture);
    DestroyWindow(window);
}

} // namespace
