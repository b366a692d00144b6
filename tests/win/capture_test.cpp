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
#include <set>
#include <string>
#include <vector>

#include "base/texture_desc.h"
#include "capture/capture.h"
#include "capture/half.h"
#include "capture/hdr.h"
#include "base/heap.h"
#include "base/log.h"
#include "settings/settings.h"
#include "snip/hdr_png.h"
#include "snip/markup_raster.h"
#include "snip/save_job.h"
#include "tests/support/fake_duplication.h"
#include "tests/support/wic_files.h"
#include "tests/support/win_files.h"
#include "tests/support/com_refs.h"

namespace {

// Only what re-creating a duplication needs; everything else answers "not implemented".
class FakeOutput : public IDXGIOutput1 {
public:
    explicit FakeOutput(DuplicationScript* s) : script(s) { g_live_fakes++; }
    virtual ~FakeOutput() { g_live_fakes--; }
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
    HRESULT STDMETHODCALLTYPE DuplicateOutput(IUnknown* device, IDXGIOutputDuplication** out) override
    {
        *out = nullptr;
        script->duplicates_asked++;
        if (!script->duplicate_answers.empty()) {
            HRESULT answer = script->duplicate_answers.front();
            script->duplicate_answers.pop_front();
            if (FAILED(answer)) return answer;
        }
        ID3D11Device* d3d = nullptr;
        if (FAILED(device->QueryInterface(__uuidof(ID3D11Device), (void**)&d3d))) return E_INVALIDARG;
        HRESULT hr = fake_duplication_make(script, d3d, out);
        d3d->Release();
        return hr;
    }

private:
    DuplicationScript* script;
    ULONG refs = 1;
};

class DuplicationGrab : public ::testing::Test {
protected:
    ID3D11Device* device = nullptr;
    ID3D11DeviceContext* context = nullptr;
    IDXGIAdapter1* adapter = nullptr;
    ULONG device_refs = 0, adapter_refs = 0;
    std::vector<ID3D11Texture2D*> textures;

    void SetUp() override
    {
        HRESULT hr = D3D11CreateDevice(nullptr, D3D_DRIVER_TYPE_HARDWARE, nullptr, D3D11_CREATE_DEVICE_BGRA_SUPPORT,
                                       nullptr, 0, D3D11_SDK_VERSION, &device, nullptr, &context);
        ASSERT_TRUE(SUCCEEDED(hr)) << std::hex << hr;
        IDXGIDevice* dxgi = nullptr;
        IDXGIAdapter* plain = nullptr;
        ASSERT_TRUE(SUCCEEDED(device->QueryInterface(__uuidof(IDXGIDevice), (void**)&dxgi)));
        hr = dxgi->GetAdapter(&plain);
        dxgi->Release();
        ASSERT_TRUE(SUCCEEDED(hr)) << std::hex << hr;
        hr = plain->QueryInterface(__uuidof(IDXGIAdapter1), (void**)&adapter);
        plain->Release();
        ASSERT_TRUE(SUCCEEDED(hr)) << std::hex << hr;
        device_refs = test_refs_of(device);
        adapter_refs = test_refs_of(adapter);
    }

    void TearDown() override
    {
        for (ID3D11Texture2D* t : textures) t->Release();
        EXPECT_EQ(g_live_fakes, 0) << "a duplication or output was not released";
        if (device) EXPECT_EQ(test_refs_of(device), device_refs) << "the slot kept a reference to the device";
        if (adapter) EXPECT_EQ(test_refs_of(adapter), adapter_refs) << "the slot kept a reference to the adapter";
        if (adapter) adapter->Release();
        if (context) context->Release();
        if (device) device->Release();
    }

    // A texture as a display would deliver it, every pixel `fill` (4 or 8 bytes).
    ID3D11Texture2D* frame(UINT width, UINT height, DXGI_FORMAT format, const void* fill)
    {
        size_t bpp = format == DXGI_FORMAT_R16G16B16A16_FLOAT ? 8 : 4;
        std::vector<uint8_t> bytes(width * height * bpp);
        for (size_t i = 0; i < bytes.size(); i += bpp) memcpy(&bytes[i], fill, bpp);
        D3D11_TEXTURE2D_DESC desc = texture_desc(width, height, format, D3D11_USAGE_DEFAULT, D3D11_BIND_SHADER_RESOURCE);
        D3D11_SUBRESOURCE_DATA data = {bytes.data(), (UINT)(width * bpp), 0};
        ID3D11Texture2D* texture = nullptr;
        EXPECT_TRUE(SUCCEEDED(device->CreateTexture2D(&desc, &data, &texture)));
        textures.push_back(texture);
        return texture;
    }

    // A display slot on the test's device and adapter whose duplication comes from the fake
    // output (or is refused, when the script's first answer is a failure).
    CaptureOutput slot(DuplicationScript* script, RECT rect, int want_float = 0)
    {
        int refused = !script->duplicate_answers.empty() && FAILED(script->duplicate_answers.front());
        CaptureOutput s = {};
        s.adapter = adapter;
        adapter->AddRef();
        s.device = device;
        device->AddRef();
        s.context = context;
        context->AddRef();
        s.output1 = new FakeOutput(script);
        s.desktop_rect = rect;
        s.want_float = want_float;
        EXPECT_EQ(SUCCEEDED(output_duplicate(&s)), !refused);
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
    DuplicationScript left_script, right_script;
    left_script.steps.push_back({S_OK, 100, frame(4, 3, DXGI_FORMAT_B8G8R8A8_UNORM, RED)});
    right_script.steps.push_back({S_OK, 100, frame(6, 5, DXGI_FORMAT_B8G8R8A8_UNORM, BLUE)});
    CaptureOutput slots[2] = {slot(&left_script, {-4, 0, 0, 3}), slot(&right_script, {0, 0, 6, 5})};
    SnipImage picture;
    ASSERT_TRUE(snip_image_alloc_8bit(&picture, 10, 5));

    CaptureGrab grab = {slots, 2, &picture, {-4, 0, 6, 5}, 0, 0, 0};
    EXPECT_EQ(capture_grab_outputs(&grab), 1);
    EXPECT_EQ(grab.grabbed, 3u);
    for (const CaptureOutput& s : slots) capture_cover_display(&grab, &s.desktop_rect);
    EXPECT_EQ(grab.gdi_areas, 0) << "a display its duplication delivered is not taken again with GDI";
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
        DuplicationScript script;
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
    DuplicationScript script;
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
        DuplicationScript script;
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

// A duplication lost while its display sleeps stays in its slot and is made again at a later
// snip, one attempt per snip and no waiting while it cannot be.
TEST_F(DuplicationGrab, LostDuplicationIsMadeAgainAtALaterGrab)
{
    ID3D11Texture2D* red = frame(2, 2, DXGI_FORMAT_B8G8R8A8_UNORM, RED);
    DuplicationScript script;
    script.steps = {{DXGI_ERROR_ACCESS_LOST, 0, nullptr}};
    CaptureOutput s = slot(&script, {0, 0, 2, 2});
    script.duplicate_answers = {DXGI_ERROR_UNSUPPORTED, DXGI_ERROR_UNSUPPORTED};  // asleep for two snips
    SnipImage picture;
    ASSERT_TRUE(snip_image_alloc_8bit(&picture, 2, 2));

    EXPECT_EQ(output_grab(&s, &picture, 0, 0), 0) << "access lost, and the display refuses";
    EXPECT_EQ(s.duplication, nullptr);

    int asked = script.duplicates_asked, acquires = script.acquires;
    EXPECT_EQ(output_grab(&s, &picture, 0, 0), 0) << "still asleep";
    EXPECT_EQ(script.duplicates_asked - asked, 1) << "one attempt per snip";
    EXPECT_EQ(script.acquires, acquires) << "no frame is waited for without a duplication";

    script.steps = {{S_OK, 100, red}};
    EXPECT_EQ(output_grab(&s, &picture, 0, 0), 1) << "awake again";
    EXPECT_NE(s.duplication, nullptr);
    EXPECT_EQ(s.device, device) << "a lost duplication alone keeps its device";
    EXPECT_EQ(pixel(picture, 1, 1), bgra(RED));

    output_release(&s);
    output_release(&s);  // releasing twice is harmless
    snip_image_free(&picture);
}

// When the device is what failed, the slot makes a new one on the display's adapter and the
// same grab goes on with it; when only access was lost, the device stays.
TEST_F(DuplicationGrab, LostDeviceIsMadeAgainOnItsAdapter)
{
    ID3D11Texture2D* red = frame(2, 2, DXGI_FORMAT_B8G8R8A8_UNORM, RED);
    const FrameStep on_own_device = {S_OK, 100, nullptr};
    struct Case {
        const char* name;
        std::deque<FrameStep> steps;
        std::deque<HRESULT> duplicate_answers;  // after the slot's first duplication
        int expect_new_device;
    } cases[] = {
        {"the frame call says the device was removed", {{DXGI_ERROR_DEVICE_REMOVED, 0, nullptr}, on_own_device}, {}, 1},
        {"the frame call says the device was reset", {{DXGI_ERROR_DEVICE_RESET, 0, nullptr}, on_own_device}, {}, 1},
        {"the duplication call says the device is gone",
         {{DXGI_ERROR_ACCESS_LOST, 0, nullptr}, on_own_device},
         {DXGI_ERROR_DEVICE_REMOVED},
         1},
        {"access lost keeps the device", {{DXGI_ERROR_ACCESS_LOST, 0, nullptr}, {S_OK, 100, red}}, {}, 0},
    };
    for (const Case& c : cases) {
        DuplicationScript script;
        script.steps = c.steps;
        CaptureOutput s = slot(&script, {0, 0, 2, 2});
        script.duplicate_answers = c.duplicate_answers;
        SnipImage picture;
        ASSERT_TRUE(snip_image_alloc_8bit(&picture, 2, 2));
        EXPECT_EQ(output_grab(&s, &picture, 0, 0), 1) << c.name;
        EXPECT_EQ(s.device != device, c.expect_new_device != 0) << c.name;
        EXPECT_EQ(pixel(picture, 1, 1), c.expect_new_device ? bgra(script.own_fill) : bgra(RED)) << c.name;
        ID3D11Device* made = s.device;
        made->AddRef();
        output_release(&s);
        if (made != device) EXPECT_EQ(made->Release(), 0u) << c.name << ": the new device was released";
        else made->Release();
        snip_image_free(&picture);
    }
}

// A topmost window painted red (left half) and green (right half) at 200,150, 100 x 100.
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

// Returns once the screen shows the window (null if it never does within ten seconds).
HWND colour_window_show()
{
    WNDCLASSW wc = {};
    wc.lpfnWndProc = paint_proc;
    wc.hInstance = GetModuleHandleW(nullptr);
    wc.lpszClassName = L"Vistrel.Test.Colours";
    RegisterClassW(&wc);  // already there from an earlier test is fine
    HWND window = CreateWindowExW(WS_EX_TOPMOST | WS_EX_TOOLWINDOW, wc.lpszClassName, L"", WS_POPUP | WS_VISIBLE, 200,
                                  150, 100, 100, nullptr, nullptr, wc.hInstance, nullptr);
    if (!window) return nullptr;
    UpdateWindow(window);
    HDC screen = GetDC(nullptr);
    bool shown = false;
    for (ULONGLONG give_up = GetTickCount64() + 10000; !shown && GetTickCount64() < give_up;) {
        MSG msg;
        while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&msg);
        shown = GetPixel(screen, 200, 150) == RGB(255, 0, 0) && GetPixel(screen, 299, 249) == RGB(0, 200, 0);
        if (!shown) Sleep(10);
    }
    ReleaseDC(nullptr, screen);
    if (!shown) {
        DestroyWindow(window);
        return nullptr;
    }
    return window;
}

// What a probe of the colour window expects: 8-bit B, G, R, A, or scRGB R, G, B, A.
struct Probe {
    int x, y;
    uint8_t b, g, r, a;
    float fr, fg, fb, fa;
};

void expect_probe(const SnipImage& picture, const RECT& desktop, const Probe& p, const char* what)
{
    const uint8_t* px = picture.pixels + (size_t)(p.y - desktop.top) * picture.stride +
                        (size_t)(p.x - desktop.left) * picture.bytes_per_pixel;
    if (!picture.is_float) {
        const uint8_t expected[4] = {p.b, p.g, p.r, p.a};
        for (int i = 0; i < 4; i++) EXPECT_EQ(px[i], expected[i]) << what << " at " << p.x << "," << p.y << " byte " << i;
        return;
    }
    uint16_t halfs[4];
    memcpy(halfs, px, sizeof halfs);
    const float expected[4] = {p.fr, p.fg, p.fb, p.fa};
    for (int i = 0; i < 4; i++)
        EXPECT_NEAR(half_to_float(halfs[i]), expected[i], expected[i] / 512.0f)
            << what << " at " << p.x << "," << p.y << " channel " << i;
}

// Three displays side by side: the first duplicated, the second refused by the system, the
// third without a slot at all (past the eighth, or left out at build time). The two without
// a duplication come from GDI, in the picture's format; the strip below all three, where no
// display is, stays transparent.
TEST_F(DuplicationGrab, DisplaysWithoutDuplicationComeFromGdi)
{
    HWND window = colour_window_show();
    ASSERT_NE(window, nullptr) << "the colour window never reached the screen";
    const uint16_t HALF_BLUE[4] = {0, 0, float_to_half(4.0f), float_to_half(1.0f)};
    // sRGB 200/255 is 0.5775804 in linear light; the picture's white of 240 nits is scRGB 3.
    const float GREEN = 3 * 0.5775804f;
    const Probe probes[] = {
        {50, 150, 255, 0, 0, 255, 0, 0, 4, 1},         // from the duplication, not from the screen
        {205, 155, 0, 0, 255, 255, 3, 0, 0, 1},        // refused display: the window's red
        {245, 245, 0, 0, 255, 255, 3, 0, 0, 1},
        {255, 155, 0, 200, 0, 255, 0, GREEN, 0, 1},    // display without a slot: the window's green
        {299, 249, 0, 200, 0, 255, 0, GREEN, 0, 1},
        {50, 310, 0, 0, 0, 0, 0, 0, 0, 0},             // below the displays
        {300, 310, 0, 0, 0, 0, 0, 0, 0, 0},
    };
    const RECT desktop = {0, 0, 400, 320};
    const RECT unslotted = {250, 0, 400, 300};
    for (int is_float = 0; is_float < 2; is_float++) {
        const char* what = is_float ? "float picture" : "8-bit picture";
        DuplicationScript duplicated, refused;
        duplicated.steps = {{S_OK, 100,
                             is_float ? frame(100, 300, DXGI_FORMAT_R16G16B16A16_FLOAT, HALF_BLUE)
                                      : frame(100, 300, DXGI_FORMAT_B8G8R8A8_UNORM, BLUE)}};
        refused.duplicate_answers = {E_ACCESSDENIED, E_ACCESSDENIED};  // at build time and at the snip
        CaptureOutput slots[2] = {slot(&duplicated, {0, 0, 100, 300}, is_float),
                                  slot(&refused, {100, 0, 250, 300}, is_float)};
        SnipImage picture;
        ASSERT_TRUE(snip_image_alloc(&picture, 400, 320, is_float));
        picture.sdr_white_nits = 240.0f;

        CaptureGrab grab = {slots, 2, &picture, desktop, 0, 0, 0};
        EXPECT_EQ(capture_grab_outputs(&grab), 1) << what;
        EXPECT_EQ(grab.grabbed, 1u) << what;
        EXPECT_EQ(refused.duplicates_asked, 2) << what << ": the refused display was asked again at the snip";
        const RECT displays[] = {slots[0].desktop_rect, slots[1].desktop_rect, unslotted};
        for (const RECT& display : displays) capture_cover_display(&grab, &display);
        EXPECT_EQ(grab.gdi_areas, 2) << what;
        EXPECT_EQ(grab.failed, 0) << what;
        EXPECT_EQ(picture.is_float, is_float) << what;
        for (const Probe& p : probes) expect_probe(picture, desktop, p, what);

        for (CaptureOutput& s : slots) output_release(&s);
        snip_image_free(&picture);
    }
    DestroyWindow(window);
}

const Probe WINDOW_PROBES[] = {
    {205, 155, 0, 0, 255, 255, 0, 0, 0, 0},
    {249, 249, 0, 0, 255, 255, 0, 0, 0, 0},
    {250, 150, 0, 200, 0, 255, 0, 0, 0, 0},
    {299, 249, 0, 200, 0, 255, 0, 0, 0, 0},
};

RECT virtual_desktop()
{
    RECT desktop = {GetSystemMetrics(SM_XVIRTUALSCREEN), GetSystemMetrics(SM_YVIRTUALSCREEN), 0, 0};
    desktop.right = desktop.left + GetSystemMetrics(SM_CXVIRTUALSCREEN);
    desktop.bottom = desktop.top + GetSystemMetrics(SM_CYVIRTUALSCREEN);
    return desktop;
}

TEST(GdiCapture, CopiesTheScreenWithOpaqueAlpha)
{
    HWND window = colour_window_show();
    ASSERT_NE(window, nullptr) << "the colour window never reached the screen";
    RECT desktop = virtual_desktop();
    SnipImage picture;
    ASSERT_TRUE(snip_image_alloc_8bit(&picture, desktop.right - desktop.left, desktop.bottom - desktop.top));
    ASSERT_EQ(capture_gdi(&picture, &desktop, &desktop), 1);
    for (const Probe& p : WINDOW_PROBES) expect_probe(picture, desktop, p, "whole desktop");
    for (size_t i = 3; i < (size_t)picture.stride * picture.height; i += 4) ASSERT_EQ(picture.pixels[i], 255) << i;
    snip_image_free(&picture);
    DestroyWindow(window);
}

// An area lands at its place in a picture that covers only part of the desktop, and what lies
// outside the picture is cut off, not written past it.
TEST(GdiCapture, AreaStaysInsideThePicture)
{
    HWND window = colour_window_show();
    ASSERT_NE(window, nullptr) << "the colour window never reached the screen";
    const RECT part = {150, 100, 250, 200};  // the picture: the window's red half and what is above and left
    struct Case {
        const char* name;
        RECT area;
        uint8_t red;  // the window's red where the area covers it, else the picture's zeros
    } cases[] = {
        {"an area reaching past the picture", {200, 150, 4000, 4000}, 255},
        {"an area beside the picture", {300, 100, 400, 200}, 0},
    };
    for (const Case& c : cases) {
        SnipImage picture;
        ASSERT_TRUE(snip_image_alloc_8bit(&picture, 100, 100));
        EXPECT_EQ(capture_gdi(&picture, &part, &c.area), 1) << c.name;
        const Probe probes[] = {
            {205, 155, 0, 0, c.red, c.red, 0, 0, 0, 0},
            {249, 199, 0, 0, c.red, c.red, 0, 0, 0, 0},  // the picture's last pixel
            {199, 149, 0, 0, 0, 0, 0, 0, 0, 0},          // outside the area
        };
        for (const Probe& p : probes) expect_probe(picture, part, p, c.name);
        snip_image_free(&picture);
    }
    DestroyWindow(window);
}

// Wine cannot duplicate its displays: every snip, not only the first, asks again and then
// takes the whole desktop with GDI.
TEST(GdiCapture, SnipsWithoutAnyDuplicationComeFromGdi)
{
    HWND window = colour_window_show();
    ASSERT_NE(window, nullptr) << "the colour window never reached the screen";
    Settings saved = g_settings;
    g_settings.ForceGdi = 0;
    g_settings.ForceSdr = 0;
    for (int snip = 0; snip < 2; snip++) {
        SnipImage picture = {};
        RECT desktop;
        ASSERT_EQ(capture_desktop(&picture, &desktop), 1) << "snip " << snip;
        EXPECT_STREQ(capture_method_name(), L"GDI");
        EXPECT_EQ(picture.is_float, 0);
        for (const Probe& p : WINDOW_PROBES) expect_probe(picture, desktop, p, "snip");
        snip_image_free(&picture);
    }
    capture_outputs_release();
    g_settings = saved;
    DestroyWindow(window);
}

} // namespace

namespace {

const char FAKE_JXR_BYTES[] = "a JPEG XR stand-in";

// The system's JPEG XR encoder is not there under Wine; this one says the file's place.
uint8_t* fake_jxr_encoder(const SnipImage*, int, uint64_t* size)
{
    *size = sizeof FAKE_JXR_BYTES - 1;
    uint8_t* out = (uint8_t*)heap_alloc(sizeof FAKE_JXR_BYTES - 1);
    if (out) memcpy(out, FAKE_JXR_BYTES, sizeof FAKE_JXR_BYTES - 1);
    return out;
}

uint8_t* failing_png_encoder(const SnipImage*, uint64_t* size)
{
    *size = 0;
    return nullptr;
}

// What a save job's thread has: COM, and the seams put back afterwards.
struct SaveSeams {
    HRESULT com = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE);
    ~SaveSeams()
    {
        if (SUCCEEDED(com)) CoUninitialize();
        save_job_set_jxr_encoder(nullptr);
        save_job_set_hdr_png_encoder(nullptr);
        log_set_enabled(0);
    }
};

} // namespace

// An HDR snip through the float duplication into the files each HdrFormat asks for: exactly those
// files under one base name, the HDR PNG named apart from the tone-mapped one and holding the
// conversion of the display's pixels, its colour chunks before the pixels; an HDR PNG that cannot
// be made costs none of the other files and is reported.
TEST_F(DuplicationGrab, HdrSnipFilesForEachFormat)
{
    const UINT W = 4, H = 2;
    auto hv = [](float v) { return float_to_half(v); };
    // What the display shows in scRGB: black, SDR white, 1 000 nits, 3 000 nits of red, a green
    // beyond Rec.709, a NaN, an infinity, a dim grey.
    const uint16_t shown[W * H * 4] = {
        0, 0, 0, hv(1), hv(1), hv(1), hv(1), hv(1), hv(12.5f), hv(12.5f), hv(12.5f), hv(1),
        hv(37.5f), 0, 0, hv(1), hv(-0.25f), hv(1), 0, hv(1), 0x7E00, hv(0.5f), hv(0.5f), hv(1),
        0x7C00, 0, 0, hv(1), hv(0.02f), hv(0.02f), hv(0.02f), hv(1)};
    D3D11_TEXTURE2D_DESC desc = texture_desc(W, H, DXGI_FORMAT_R16G16B16A16_FLOAT, D3D11_USAGE_DEFAULT,
                                             D3D11_BIND_SHADER_RESOURCE);
    D3D11_SUBRESOURCE_DATA data = {shown, W * 8, 0};
    ID3D11Texture2D* texture = nullptr;
    ASSERT_TRUE(SUCCEEDED(device->CreateTexture2D(&desc, &data, &texture)));
    textures.push_back(texture);
    DuplicationScript script;
    script.steps.push_back({S_OK, 1000, texture});
    CaptureOutput s = slot(&script, {0, 0, (LONG)W, (LONG)H}, 1);
    SnipImage picture;
    ASSERT_TRUE(snip_image_alloc(&picture, W, H, 1));
    ASSERT_TRUE(output_grab(&s, &picture, 0, 0));
    output_release(&s);
    ASSERT_EQ(memcmp(picture.pixels, shown, sizeof shown), 0) << "the grab holds the display's halfs";
    picture.sdr_white_nits = 203.0f;
    picture.mastering = {0.680f, 0.320f, 0.265f, 0.690f, 0.150f, 0.060f, 0.3127f, 0.3290f, 1000.0f, 0.005f};
    // The 16-bit words a viewer must read from the HDR PNG: R, G, B of each pixel.
    std::vector<uint8_t> expected;
    for (UINT i = 0; i < W * H; i++) {
        uint16_t words[4];
        double nits;
        hdr_png_pixel(&shown[i * 4], words, &nits);
        for (int c = 0; c < 3; c++) expected.insert(expected.end(), {(uint8_t)words[c], (uint8_t)(words[c] >> 8)});
    }

    const SnipTime time = {2027, 3, 5, 9, 7, 4};
    const std::wstring base = L"Screenshot 2027-03-05 090704";
    const std::wstring jxr = base + L".jxr", hdr = base + L" (HDR).png", png = base + L".png";
    struct Case {
        const char* what;
        const wchar_t* format;
        int keep_hdr, sidecar, hdr_png_fails;
        std::set<std::wstring> files;
        const std::wstring* main;
        int hdr_png, hdr_png_failed;
    } cases[] = {
        {"jxr", L"jxr", 1, 1, 0, {jxr, png}, &jxr, 0, 0},
        {"png", L"png", 1, 1, 0, {hdr, png}, &hdr, 1, 0},
        {"both", L"both", 1, 1, 0, {jxr, hdr, png}, &jxr, 1, 0},
        {"both, no tone-mapped copy", L"Both", 1, 0, 0, {jxr, hdr}, &jxr, 1, 0},
        {"png, HDR files off", L"png", 0, 1, 0, {png}, &png, 0, 0},
        {"unknown text", L"webp", 1, 1, 0, {jxr, png}, &jxr, 0, 0},
        {"both, the HDR PNG fails", L"both", 1, 1, 1, {jxr, png}, &jxr, 0, 1},
        {"png, the HDR PNG fails", L"png", 1, 1, 1, {png}, &png, 0, 1},
    };
    std::wstring dir = test_scratch_dir(L"hdrformat");
    SaveSeams seams;
    save_job_set_jxr_encoder(fake_jxr_encoder);
    log_set_enabled(1);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        test_remove_tree(dir);
        CreateDirectoryW(dir.c_str(), nullptr);
        Settings settings;
        settings_defaults(&settings);
        wcscpy(settings.SaveFolder, dir.c_str());
        wcscpy(settings.HdrFormat, c.format);
        settings.CopyToClipboard = 0;
        settings.HdrSaveJxr = c.keep_hdr;
        settings.HdrSdrSidecar = c.sidecar;
        save_job_set_hdr_png_encoder(c.hdr_png_fails ? failing_png_encoder : nullptr);
        size_t log_start = test_log_mark();
        SnipResult r;
        EXPECT_EQ(save_job_run(nullptr, &picture, &settings, &time, &r), 1);
        std::vector<std::wstring> listed = test_list_files(dir);
        EXPECT_EQ(std::set<std::wstring>(listed.begin(), listed.end()), c.files);
        EXPECT_EQ(std::wstring(r.path), dir + L"\\" + *c.main);
        EXPECT_EQ(r.hdr, 1);
        EXPECT_EQ(r.hdr_png, c.hdr_png);
        EXPECT_EQ(r.hdr_png_failed, c.hdr_png_failed);
        EXPECT_EQ(r.sidecar, c.files.count(png) && c.files.size() > 1);
        if (c.files.count(jxr)) EXPECT_EQ(test_read_file(dir + L"\\" + jxr), FAKE_JXR_BYTES);
        if (!wcscmp(c.format, L"webp"))
            EXPECT_NE(test_log_since(log_start).find("HdrFormat \"webp\" is not jxr, png or both"), std::string::npos);
        if (!c.files.count(hdr)) continue;
        std::string file = test_read_file(dir + L"\\" + hdr);
        EXPECT_EQ(test_png_chunk_types(file), (std::vector<std::string>{"IHDR", "cICP", "mDCV", "cLLI", "IDAT", "IEND"}));
        TestDecoded d = test_decode(file, GUID_WICPixelFormat48bppRGB, 6);
        ASSERT_EQ(d.hr, S_OK);
        EXPECT_TRUE(IsEqualGUID(d.stored_format, GUID_WICPixelFormat48bppRGB)) << "16 bits a channel, no alpha";
        EXPECT_TRUE(d.pixels == expected) << "the HDR PNG holds the display's light in BT.2020 and PQ";
    }
    test_remove_tree(dir);
    snip_image_free(&picture);

    // An 8-bit snip has no light to keep: it never gets an HDR PNG, whatever the setting.
    SnipImage sdr;
    ASSERT_TRUE(snip_image_alloc_8bit(&sdr, 2, 2));
    memset(sdr.pixels, 0x80, sdr.stride * 2);
    CreateDirectoryW(dir.c_str(), nullptr);
    Settings settings;
    settings_defaults(&settings);
    wcscpy(settings.SaveFolder, dir.c_str());
    wcscpy(settings.HdrFormat, L"both");
    settings.CopyToClipboard = 0;
    SnipResult r;
    EXPECT_EQ(save_job_run(nullptr, &sdr, &settings, &time, &r), 1);
    EXPECT_EQ(test_list_files(dir), std::vector<std::wstring>{png});
    EXPECT_EQ(r.hdr_png + r.hdr_png_failed, 0);
    snip_image_free(&sdr);
    test_remove_tree(dir);
}

namespace {

// Every half the JPEG XR stand-in was handed, so a test can look for what must not be there.
std::vector<uint16_t> g_jxr_input;

uint8_t* recording_jxr_encoder(const SnipImage* image, int quality, uint64_t* size)
{
    const uint16_t* h = (const uint16_t*)image->pixels;
    g_jxr_input.assign(h, h + (size_t)image->width * image->height * 4);
    return fake_jxr_encoder(image, quality, size);
}

} // namespace

// An HDR snip pixelated all over, as the mark-up does before it is saved: no output made from it
// (the pixels the JPEG XR is made from, the HDR PNG, the tone-mapped PNG) holds a pixel of either
// colour of the checker that was under the patch.
TEST(MarkedUpHdrSnip, NoOutputHoldsTheHiddenPixels)
{
    const uint32_t W = 48, H = 36;
    const float colours[2][3] = {{12.5f, 0.5f, 0.1f}, {0.1f, 6.0f, 3.0f}};
    SnipImage picture;
    ASSERT_TRUE(snip_image_alloc(&picture, W, H, 1));
    picture.sdr_white_nits = 203.0f;
    uint16_t hidden[2][4];
    for (int k = 0; k < 2; k++) {
        for (int c = 0; c < 3; c++) hidden[k][c] = float_to_half(colours[k][c]);
        hidden[k][3] = float_to_half(1.0f);
    }
    for (uint32_t y = 0; y < H; y++)
        for (uint32_t x = 0; x < W; x++) memcpy(picture.pixels + ((size_t)y * W + x) * 8, hidden[(x + y) % 2], 8);
    // What each hidden colour becomes in the two PNGs.
    uint16_t hidden_words[2][4];
    double nits;
    uint8_t hidden_sdr[2][4];
    for (int k = 0; k < 2; k++) {
        hdr_png_pixel(hidden[k], hidden_words[k], &nits);
        tone_map_to_sdr(hidden[k], 4, hidden_sdr[k], 4, 1, 1, 203.0f, 0);
    }

    Markup marks = {};
    Mark patch = {};
    patch.kind = MARK_PIXELATE;
    patch.b = {(int32_t)W, (int32_t)H};
    ASSERT_TRUE(markup_add(&marks, &patch, nullptr, 0, nullptr, 0));
    MarkupRenderParams params = {96, nullptr, nullptr};
    ASSERT_TRUE(markup_render(&picture, &marks, &params));
    markup_clear(&marks);

    std::wstring dir = test_scratch_dir(L"hdrredact");
    test_remove_tree(dir);
    CreateDirectoryW(dir.c_str(), nullptr);
    SaveSeams seams;
    save_job_set_jxr_encoder(recording_jxr_encoder);
    Settings settings;
    settings_defaults(&settings);
    wcscpy(settings.SaveFolder, dir.c_str());
    wcscpy(settings.HdrFormat, L"both");
    settings.CopyToClipboard = 0;
    const SnipTime time = {2027, 3, 5, 9, 7, 4};
    SnipResult r;
    ASSERT_EQ(save_job_run(nullptr, &picture, &settings, &time, &r), 1);
    ASSERT_EQ(g_jxr_input.size(), (size_t)W * H * 4);
    int found = 0;
    for (size_t i = 0; i < g_jxr_input.size(); i += 4)
        for (int k = 0; k < 2; k++) found += memcmp(&g_jxr_input[i], hidden[k], 6) == 0;
    EXPECT_EQ(found, 0) << "the pixels the JPEG XR is made from";

    const std::wstring base = dir + L"\\Screenshot 2027-03-05 090704";
    TestDecoded hdr = test_decode(test_read_file(base + L" (HDR).png"), GUID_WICPixelFormat48bppRGB, 6);
    ASSERT_EQ(hdr.pixels.size(), (size_t)W * H * 6);
    found = 0;
    for (size_t i = 0; i < hdr.pixels.size(); i += 6)
        for (int k = 0; k < 2; k++) {
            uint16_t w[3];
            memcpy(w, &hdr.pixels[i], 6);
            found += w[0] == hidden_words[k][0] && w[1] == hidden_words[k][1] && w[2] == hidden_words[k][2];
        }
    EXPECT_EQ(found, 0) << "the HDR PNG";
    TestDecoded sdr = test_decode(test_read_file(base + L".png"), GUID_WICPixelFormat32bppBGRA, 4);
    ASSERT_EQ(sdr.pixels.size(), (size_t)W * H * 4);
    found = 0;
    for (size_t i = 0; i < sdr.pixels.size(); i += 4)
        for (int k = 0; k < 2; k++) found += memcmp(&sdr.pixels[i], hidden_sdr[k], 3) == 0;
    EXPECT_EQ(found, 0) << "the tone-mapped PNG";
    save_job_set_jxr_encoder(nullptr);
    g_jxr_input.clear();
    test_remove_tree(dir);
    snip_image_free(&picture);
}
