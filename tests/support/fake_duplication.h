// A stand-in for a display's desktop duplication, which Wine lacks: it hands out, frame by frame,
// what the test scripted (textures the test filled on the real device, failures, pointer-only
// frames), or a desktop that changes with the clock.
//
// What it does as the real one does (L = learn.microsoft.com/windows/win32/api/dxgi1_2/):
// - A frame is released before the next is acquired: DXGI_ERROR_INVALID_CALL otherwise, and for a
//   release without a frame (L nf-dxgi1_2-idxgioutputduplication-acquirenextframe, ...-releaseframe).
// - Nothing new within the time-out: DXGI_ERROR_WAIT_TIMEOUT; a time-out of 0 only looks, a longer
//   one waits for a change (...-acquirenextframe). A desktop that does not change delivers nothing.
// - One duplication of an output per process: DuplicateOutput while one lives answers
//   E_INVALIDARG (L nf-dxgi1_2-idxgioutput1-duplicateoutput).
// - The surface is not rotated: a turned display (GetDesc's Rotation, from the script) hands out
//   its un-turned mode size with the desktop image turned inside it (L ns-dxgi1_2-dxgi_outdupl_desc,
//   L/direct3ddxgi/desktop-dup-api, "Rotating the desktop image"); the frames it makes itself from
//   a desktop picture are laid out so (fake_surface_of), and a test that hands in a texture fills
//   it so.
// - A removed device (driver update, reset): every duplication call fails, a new duplication on
//   that device answers DXGI_ERROR_DEVICE_REMOVED, and the device tells why through
//   GetDeviceRemovedReason (L/direct3ddxgi/dxgi-error; L/api/d3d11/nf-d3d11-id3d11device-getdeviceremovedreason).
// Not modelled: dirty and move rectangles, the pointer shape, a desktop image in system memory.
#pragma once
#define WIN32_LEAN_AND_MEAN
#include <windows.h>
#include <d3d11.h>
#include <dxgi1_6.h>

#include <string.h>

#include <deque>
#include <vector>

#include "base/texture_desc.h"
#include "record/record_platform.h"

// Fakes alive right now: every test ends with none, so the capture code released each one
// it was given or made, on every path.
inline int g_live_fakes = 0;

// One scripted answer of AcquireNextFrame.
struct FrameStep {
    HRESULT hr;
    LONGLONG last_present;     // 0: only the pointer moved; otherwise the frame is stamped when acquired
    ID3D11Texture2D* texture;  // borrowed from the test; null: a frame made on the duplication's own device
};

struct DuplicationScript {
    std::deque<FrameStep> steps;  // shared by every duplication the fake output makes
    std::deque<HRESULT> duplicate_answers;  // DuplicateOutput answers these in turn, then succeeds
    int duplicates_asked = 0;
    int duplicates_made = 0;
    int acquires = 0;
    int releases = 0;
    DXGI_MODE_ROTATION rotation = DXGI_MODE_ROTATION_IDENTITY;
    uint8_t own_fill[4] = {0, 255, 0, 255};  // B, G, R, A of frames made on the duplication's device
    UINT own_width = 2, own_height = 2;       // their size
    // A desktop that follows the clock instead of the steps: the picture's colour at a
    // performance-counter time. Null: the steps are played.
    void (*scene)(void* context, LONGLONG counter, uint8_t bgra[4]) = nullptr;
    void* scene_context = nullptr;
    int live_duplications = 0;  // duplications of this output not yet released
    int refused_second = 0;     // DuplicateOutput calls refused because one lived
    HRESULT removed = S_OK;     // the device's removed reason; a failure removes it
    // What the display shows, when the test sets it: own_width × own_height B, G, R, A pixels as
    // the user sees them, rows packed. The frames made on the duplication's device then hold it
    // as a display turned by `rotation` holds its desktop (fake_surface_of) instead of own_fill.
    std::vector<uint8_t> own_desktop;
    // Held while a duplication reads the script, so a test can change it while another thread
    // (a recording) acquires frames.
    SRWLOCK lock = SRWLOCK_INIT;
};

// A desktop picture (width × height pixels of pixel_bytes each as the user sees them, rows packed:
// B, G, R, A bytes unless the test says otherwise) as the
// duplicated surface of a display turned by `rotation` holds it: the surface has the un-turned
// size (height × width for a quarter turn) and the picture lies turned back inside it, so that
// the display's own turn shows it upright. Surface pixel (sx, sy) shows desktop pixel
//   ROTATE90   (width - 1 - sy, sx)      the desktop's top-left corner at the surface's bottom-left
//   ROTATE180  (width - 1 - sx, height - 1 - sy)
//   ROTATE270  (sy, height - 1 - sx)     the desktop's top-left corner at the surface's top-right
// as the system's desktop duplication sample turns surface rectangles into desktop ones
// (Windows-classic-samples, DXGIDesktopDuplication, DisplayManager.cpp, SetDirtyVert).
inline std::vector<uint8_t> fake_surface_of(const std::vector<uint8_t>& desktop, UINT width, UINT height,
                                            DXGI_MODE_ROTATION rotation, UINT* surface_width, UINT* surface_height,
                                            size_t pixel_bytes = 4)
{
    bool quarter = rotation == DXGI_MODE_ROTATION_ROTATE90 || rotation == DXGI_MODE_ROTATION_ROTATE270;
    UINT sw = quarter ? height : width, sh = quarter ? width : height;
    std::vector<uint8_t> surface((size_t)sw * sh * pixel_bytes);
    for (UINT sy = 0; sy < sh; sy++)
        for (UINT sx = 0; sx < sw; sx++) {
            UINT x = sx, y = sy;
            if (rotation == DXGI_MODE_ROTATION_ROTATE90) x = width - 1 - sy, y = sx;
            if (rotation == DXGI_MODE_ROTATION_ROTATE180) x = width - 1 - sx, y = height - 1 - sy;
            if (rotation == DXGI_MODE_ROTATION_ROTATE270) x = sy, y = height - 1 - sx;
            memcpy(&surface[((size_t)sy * sw + sx) * pixel_bytes], &desktop[((size_t)y * width + x) * pixel_bytes],
                   pixel_bytes);
        }
    *surface_width = sw;
    *surface_height = sh;
    return surface;
}

// Holds the script's lock for as long as it lives.
struct ScriptGuard {
    explicit ScriptGuard(DuplicationScript* s) : script(s) { AcquireSRWLockExclusive(&script->lock); }
    ~ScriptGuard() { ReleaseSRWLockExclusive(&script->lock); }
    DuplicationScript* script;
};

class FakeDuplication : public IDXGIOutputDuplication {
public:
    FakeDuplication(DuplicationScript* s, ID3D11Device* d) : script(s), device(d)
    {
        device->AddRef();
        g_live_fakes++;
        script->live_duplications++;
    }
    virtual ~FakeDuplication()
    {
        ScriptGuard guard(script);
        script->live_duplications--;
        device->Release();
        g_live_fakes--;
    }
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
    HRESULT STDMETHODCALLTYPE AcquireNextFrame(UINT timeout, DXGI_OUTDUPL_FRAME_INFO* info,
                                               IDXGIResource** resource) override
    {
        *resource = nullptr;
        memset(info, 0, sizeof *info);
        ULONGLONG give_up = GetTickCount64() + timeout;
        for (;;) {
            bool nothing_new = false;
            HRESULT hr = acquire_once(info, resource, &nothing_new);
            if (!nothing_new || GetTickCount64() >= give_up) return hr;
            Sleep(1);  // the real call waits for the next change of the desktop
        }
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
        ScriptGuard guard(script);
        held = false;
        script->releases++;
        return S_OK;
    }

private:
    // A scripted answer is given as it is; *nothing_new says that the desktop has not changed,
    // which a call with a time-out waits out.
    HRESULT acquire_once(DXGI_OUTDUPL_FRAME_INFO* info, IDXGIResource** resource, bool* nothing_new)
    {
        ScriptGuard guard(script);
        script->acquires++;
        if (held) return DXGI_ERROR_INVALID_CALL;  // as the real one: release before acquiring again
        if (FAILED(script->removed)) return DXGI_ERROR_ACCESS_LOST;
        FrameStep step = {S_OK, 0, nullptr};
        if (script->scene) {
            LARGE_INTEGER now;
            QueryPerformanceCounter(&now);
            uint8_t colour[4];
            script->scene(script->scene_context, now.QuadPart, colour);
            LONGLONG looked = last_look;
            last_look = now.QuadPart;
            if (delivered_once && memcmp(colour, last_colour, 4) == 0) {
                *nothing_new = true;
                return DXGI_ERROR_WAIT_TIMEOUT;
            }
            // The frame carries the time the desktop changed, not the time it was looked at.
            step.last_present = delivered_once ? change_time(looked, now.QuadPart, colour) : now.QuadPart;
            memcpy(script->own_fill, colour, 4);
            memcpy(last_colour, colour, 4);
            delivered_once = true;
        } else {
            if (script->steps.empty()) {
                *nothing_new = true;
                return DXGI_ERROR_WAIT_TIMEOUT;
            }
            step = script->steps.front();
            script->steps.pop_front();
            if (FAILED(step.hr)) return step.hr;
            // A scripted picture was put up at the latest now; 0 still means only the pointer moved.
            if (step.last_present) {
                LARGE_INTEGER now;
                QueryPerformanceCounter(&now);
                step.last_present = now.QuadPart;
            }
        }
        ID3D11Texture2D* texture = step.texture ? step.texture : own_frame();
        if (!texture) return E_FAIL;
        info->LastPresentTime.QuadPart = step.last_present;
        held = true;
        HRESULT hr = texture->QueryInterface(__uuidof(IDXGIResource), (void**)resource);
        if (!step.texture) texture->Release();
        return hr;
    }

    // When the scene took on `colour`, between a look that did not see it and one that did
    // (the scene changes in steps), to a microsecond.
    LONGLONG change_time(LONGLONG before, LONGLONG after, const uint8_t colour[4])
    {
        LARGE_INTEGER frequency;
        QueryPerformanceFrequency(&frequency);
        while (after - before > frequency.QuadPart / 1000000) {
            LONGLONG middle = before + (after - before) / 2;
            uint8_t seen[4];
            script->scene(script->scene_context, middle, seen);
            if (memcmp(seen, colour, 4) == 0) after = middle;
            else before = middle;
        }
        return after;
    }

    // A frame made on the device this duplication was made for, as a display delivers it after
    // its device was made again: the script's desktop picture as the display's surface holds it,
    // or, without one, the script's own colour.
    ID3D11Texture2D* own_frame()
    {
        UINT width = script->own_width, height = script->own_height;
        std::vector<uint8_t> bytes;
        if (script->own_desktop.size() == (size_t)width * height * 4) {
            bytes = fake_surface_of(script->own_desktop, script->own_width, script->own_height, script->rotation,
                                    &width, &height);
        } else {
            bytes.resize((size_t)width * height * 4);
            for (size_t i = 0; i < bytes.size(); i += 4) memcpy(&bytes[i], script->own_fill, 4);
        }
        D3D11_TEXTURE2D_DESC desc =
            texture_desc(width, height, DXGI_FORMAT_B8G8R8A8_UNORM, D3D11_USAGE_DEFAULT, D3D11_BIND_SHADER_RESOURCE);
        D3D11_SUBRESOURCE_DATA data = {bytes.data(), width * 4, 0};
        ID3D11Texture2D* texture = nullptr;
        if (FAILED(device->CreateTexture2D(&desc, &data, &texture))) return nullptr;
        return texture;
    }

    DuplicationScript* script;
    ID3D11Device* device;
    ULONG refs = 1;
    bool held = false;
    bool delivered_once = false;  // a new duplication delivers the desktop at its first acquire
    uint8_t last_colour[4] = {};
    LONGLONG last_look = 0;  // performance counter of the last look at the scene
};

// The output's answer to DuplicateOutput: a device that was removed cannot duplicate, and an
// output that is duplicated already refuses a second duplication in this process.
inline HRESULT fake_duplication_make(DuplicationScript* script, ID3D11Device* device, IDXGIOutputDuplication** out)
{
    *out = nullptr;
    if (FAILED(script->removed)) return DXGI_ERROR_DEVICE_REMOVED;
    if (script->live_duplications > 0) {
        script->refused_second++;
        return E_INVALIDARG;
    }
    script->duplicates_made++;
    *out = new FakeDuplication(script, device);
    return S_OK;
}

// The recording's duplication calls answered by fakes: 8-bit duplications follow the script's
// duplicate_answers, float ones the seam's float_answers; the display describes itself as a
// BT.2020 mastering display.
struct DuplicateSeam {
    DuplicationScript* script;
    std::vector<HRESULT> float_answers;  // answered in turn, then the float duplication is made
    int asked_8bit = 0, asked_float = 0;
};
inline DuplicateSeam g_duplicate_seam;

inline HRESULT fake_duplicate(IDXGIOutput1*, ID3D11Device* device, IDXGIOutputDuplication** out)
{
    *out = nullptr;
    g_duplicate_seam.asked_8bit++;
    DuplicationScript* script = g_duplicate_seam.script;
    ScriptGuard guard(script);
    script->duplicates_asked++;
    if (!script->duplicate_answers.empty()) {
        HRESULT answer = script->duplicate_answers.front();
        script->duplicate_answers.pop_front();
        if (FAILED(answer)) return answer;
    }
    return fake_duplication_make(script, device, out);
}

inline HRESULT fake_duplicate_float(IDXGIOutput5*, ID3D11Device* device, IDXGIOutputDuplication** out)
{
    *out = nullptr;
    if (g_duplicate_seam.asked_float < (int)g_duplicate_seam.float_answers.size())
        return g_duplicate_seam.float_answers[g_duplicate_seam.asked_float++];
    g_duplicate_seam.asked_float++;
    ScriptGuard guard(g_duplicate_seam.script);
    return fake_duplication_make(g_duplicate_seam.script, device, out);
}

// The recording's device as the fake display sees it: removed when the script says so.
inline HRESULT fake_device_removed_reason(ID3D11Device*)
{
    ScriptGuard guard(g_duplicate_seam.script);
    return g_duplicate_seam.script->removed;
}

// A display that reports BT.2020 primaries, a D65 white and 1000 to 0.005 nits.
inline HRESULT fake_describe_output(IDXGIOutput6*, DXGI_OUTPUT_DESC1* desc)
{
    *desc = DXGI_OUTPUT_DESC1{};
    desc->RedPrimary[0] = 0.708f, desc->RedPrimary[1] = 0.292f;
    desc->GreenPrimary[0] = 0.170f, desc->GreenPrimary[1] = 0.797f;
    desc->BluePrimary[0] = 0.131f, desc->BluePrimary[1] = 0.046f;
    desc->WhitePoint[0] = 0.3127f, desc->WhitePoint[1] = 0.3290f;
    desc->MaxLuminance = 1000.0f, desc->MinLuminance = 0.005f, desc->MaxFullFrameLuminance = 400.0f;
    return S_OK;
}

// Puts the fake duplications into a platform table (a copy of the system's, given to
// record_platform_replace by the test).
inline void fake_duplication_seam(RecordPlatform* platform, DuplicationScript* script)
{
    g_duplicate_seam = DuplicateSeam{script, {}, 0, 0};
    platform->duplicate_output = fake_duplicate;
    platform->duplicate_output_float = fake_duplicate_float;
    platform->describe_output = fake_describe_output;
    platform->device_removed_reason = fake_device_removed_reason;
}
