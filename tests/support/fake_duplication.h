// A stand-in for a display's desktop duplication, which Wine lacks: it hands out, frame by frame,
// what the test scripted (textures the test filled on the real device, failures, pointer-only
// frames), and keeps the real one's rule that a frame is released before the next is acquired.
#pragma once
#define WIN32_LEAN_AND_MEAN
#include <windows.h>
#include <d3d11.h>
#include <dxgi1_2.h>

#include <string.h>

#include <deque>

// Fakes alive right now: every test ends with none, so the capture code released each one
// it was given or made, on every path.
inline int g_live_fakes = 0;

// One scripted answer of AcquireNextFrame.
struct FrameStep {
    HRESULT hr;
    LONGLONG last_present;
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
};

class FakeDuplication : public IDXGIOutputDuplication {
public:
    FakeDuplication(DuplicationScript* s, ID3D11Device* d) : script(s), device(d)
    {
        device->AddRef();
        g_live_fakes++;
    }
    virtual ~FakeDuplication()
    {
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
        ID3D11Texture2D* texture = step.texture ? step.texture : own_frame();
        if (!texture) return E_FAIL;
        info->LastPresentTime.QuadPart = step.last_present;
        held = true;
        HRESULT hr = texture->QueryInterface(__uuidof(IDXGIResource), (void**)resource);
        if (!step.texture) texture->Release();
        return hr;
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
    // A 2 x 2 frame of the script's own colour on the device this duplication was made for, as
    // a display delivers it after its device was made again.
    ID3D11Texture2D* own_frame()
    {
        uint8_t bytes[2 * 2 * 4];
        for (int i = 0; i < 4; i++) memcpy(bytes + i * 4, script->own_fill, 4);
        D3D11_TEXTURE2D_DESC desc = {};
        desc.Width = desc.Height = 2;
        desc.MipLevels = desc.ArraySize = 1;
        desc.Format = DXGI_FORMAT_B8G8R8A8_UNORM;
        desc.SampleDesc.Count = 1;
        desc.Usage = D3D11_USAGE_DEFAULT;
        desc.BindFlags = D3D11_BIND_SHADER_RESOURCE;
        D3D11_SUBRESOURCE_DATA data = {bytes, 8, 0};
        ID3D11Texture2D* texture = nullptr;
        if (FAILED(device->CreateTexture2D(&desc, &data, &texture))) return nullptr;
        return texture;
    }

    DuplicationScript* script;
    ID3D11Device* device;
    ULONG refs = 1;
    bool held = false;
};

