// Direct3D 11 drawing of the overlay: every frame is redrawn in full from the frozen picture
// (dimmed picture, undimmed selection or freeform cut-out, outline, toolbar image) on a
// flip-discard swap chain in the picture's own format. Also the F12 dump of the frame on screen.
// overlay_d3d_init once per run, overlay_render per change, overlay_d3d_release at the end.
#include "overlay/overlay.h"

#include <d3dcompiler.h>
#include <dxgi1_4.h>
#include <float.h>
#include <string.h>

#include "base/com.h"
#include "base/texture_desc.h"
#include "base/log.h"
#include "base/shader_compiler.h"
#include "base/text.h"
#include "base/types.h"
#include "capture/hdr.h"
#include "capture/snip_image.h"
#include "overlay/geometry.h"
#include "settings/settings.h"
#include "snip/encode.h"

namespace {

enum { SHADER_COUNT = 4 };

// The byte code the shader compiler makes does not depend on the device, so the first overlay
// compiles it and every later one only creates its shaders from it. The byte code is never released: a few kilobytes that the system frees with the process,
// and releasing them at exit would need an exit call for no gain. The log flags hold for one
// overlay run, so a failure that would repeat at every mouse move is written once.
struct RendererState {
    SRWLOCK code_lock;             // the kept objects are made on a thread of their own
    ID3DBlob* code[SHADER_COUNT];  // all four or none, in the order of SHADER_STAGES
    int present_failure_logged;
    int constants_failure_logged;
};

RendererState g_renderer;

const float OUTLINE_COLOUR[3] = {0.3f, 0.76f, 1.0f};  // sRGB-encoded light blue, alpha 1
enum { OUTLINE_WIDTH = 2, DOT_RADIUS = 1 };

// One quad per draw, its corners made from SV_VertexID (no vertex buffer). Point sampling at
// 1:1 scale: the interpolated coordinate at a pixel centre hits exactly one texel.
const char SHADER_TEXT[] =
    "cbuffer CB : register(b0) {\n"
    "    float4 dst;   // x0, y0, x1, y1 in normalised device coordinates\n"
    "    float4 src;   // u0, v0, u1, v1 in the texture at t0\n"
    "    float4 src2;  // the same in the mask at t1\n"
    "    float4 tint;\n"
    "};\n"
    "Texture2D tex : register(t0);\n"
    "Texture2D msk : register(t1);\n"
    "SamplerState smp : register(s0);\n"
    "struct VSOut {\n"
    "    float4 pos : SV_Position;\n"
    "    float2 uv : TEXCOORD0;\n"
    "    float2 uv2 : TEXCOORD1;\n"
    "};\n"
    "VSOut VSMain(uint id : SV_VertexID) {\n"
    "    float2 t = float2(id & 1, (id >> 1) & 1);\n"
    "    VSOut o;\n"
    "    o.pos = float4(lerp(dst.x, dst.z, t.x), lerp(dst.y, dst.w, t.y), 0.0, 1.0);\n"
    "    o.uv = lerp(src.xy, src.zw, t);\n"
    "    o.uv2 = lerp(src2.xy, src2.zw, t);\n"
    "    return o;\n"
    "}\n"
    "float4 PSTex(VSOut i) : SV_Target {\n"
    "    float4 c = tex.Sample(smp, i.uv);\n"
    "    return float4(c.rgb * tint.rgb, c.a * tint.a);\n"
    "}\n"
    "float4 PSSolid(VSOut i) : SV_Target {\n"
    "    return float4(tint.rgb * tint.a, tint.a);\n"
    "}\n"
    "float4 PSMask(VSOut i) : SV_Target {\n"
    "    float a = msk.Sample(smp, i.uv2).r;\n"
    "    float4 c = tex.Sample(smp, i.uv);\n"
    "    return float4(c.rgb * a, a);\n"
    "}\n";

// 1 when hr is a failure, which is then logged with the step's name.
int failed(HRESULT hr, const wchar_t* step)
{
    if (SUCCEEDED(hr)) return 0;
    log_write(L"overlay: %s FAILED hr=0x%08lX", step, (unsigned long)hr);
    return 1;
}


void log_compile_errors(ID3DBlob* errors)
{
    char text[512];
    shader_compiler_message(errors, text, sizeof text);
    log_write(L"overlay: shader compile failed: %S", text);
}

// scRGB lets a float picture show as bright as the desktop did. Not every system offers the
// newer swap-chain interface; then the frame is shown in the default colour space, unlogged.
void swap_chain_use_scrgb(IDXGISwapChain1* chain)
{
    IDXGISwapChain3* chain3 = nullptr;
    if (FAILED(chain->QueryInterface(__uuidof(IDXGISwapChain3), (void**)&chain3))) return;
    UINT support = 0;
    HRESULT hr = chain3->CheckColorSpaceSupport(DXGI_COLOR_SPACE_RGB_FULL_G10_NONE_P709, &support);
    if (SUCCEEDED(hr) && (support & DXGI_SWAP_CHAIN_COLOR_SPACE_SUPPORT_FLAG_PRESENT))
        chain3->SetColorSpace1(DXGI_COLOR_SPACE_RGB_FULL_G10_NONE_P709);
    else
        log_write(L"overlay: scRGB colour space refused by the compositor");
    com_release(&chain3);
}

// A flip-discard swap chain for the window in the picture's size and format, with its render
// target; 0 (logged) when it cannot be made.
int swap_chain_create(OverlayState* o, const SnipImage* picture)
{
    IDXGIDevice* dxgi_device = nullptr;
    IDXGIAdapter* adapter = nullptr;
    IDXGIFactory2* factory = nullptr;
    ID3D11Texture2D* back_buffer = nullptr;
    DXGI_SWAP_CHAIN_DESC1 chain = {};
    HRESULT hr = o->device->QueryInterface(__uuidof(IDXGIDevice), (void**)&dxgi_device);
    if (failed(hr, L"DXGI device")) goto done;
    hr = dxgi_device->GetAdapter(&adapter);
    if (failed(hr, L"DXGI adapter")) goto done;
    hr = adapter->GetParent(__uuidof(IDXGIFactory2), (void**)&factory);
    if (failed(hr, L"DXGI factory")) goto done;
    chain.Width = picture->width;
    chain.Height = picture->height;
    chain.Format = overlay_picture_format(picture);
    chain.SampleDesc.Count = 1;
    chain.BufferUsage = DXGI_USAGE_RENDER_TARGET_OUTPUT;
    chain.BufferCount = 2;
    chain.Scaling = DXGI_SCALING_NONE;
    chain.SwapEffect = DXGI_SWAP_EFFECT_FLIP_DISCARD;
    chain.AlphaMode = DXGI_ALPHA_MODE_IGNORE;
    hr = factory->CreateSwapChainForHwnd(o->device, o->hwnd, &chain, nullptr, nullptr, &o->swapChain);
    if (failed(hr, L"CreateSwapChainForHwnd")) goto done;
    // Alt+Enter would make the overlay full-screen exclusive; it is already the whole desktop.
    failed(factory->MakeWindowAssociation(o->hwnd, DXGI_MWA_NO_ALT_ENTER), L"MakeWindowAssociation");
    if (picture->is_float) swap_chain_use_scrgb(o->swapChain);
    hr = o->swapChain->GetBuffer(0, __uuidof(ID3D11Texture2D), (void**)&back_buffer);
    if (failed(hr, L"GetBuffer")) goto done;
    hr = o->device->CreateRenderTargetView(back_buffer, nullptr, &o->renderTarget);
    failed(hr, L"render target view");
done:
    com_release(&back_buffer);
    com_release(&factory);
    com_release(&adapter);
    com_release(&dxgi_device);
    return SUCCEEDED(hr);
}

// The largest texture side the device takes: a picture beyond it cannot be shown at all.
UINT largest_texture(ID3D11Device* device)
{
    switch (device->GetFeatureLevel()) {
    case D3D_FEATURE_LEVEL_9_1:
    case D3D_FEATURE_LEVEL_9_2: return D3D_FL9_1_REQ_TEXTURE2D_U_OR_V_DIMENSION;
    case D3D_FEATURE_LEVEL_9_3: return D3D_FL9_3_REQ_TEXTURE2D_U_OR_V_DIMENSION;
    case D3D_FEATURE_LEVEL_10_0:
    case D3D_FEATURE_LEVEL_10_1: return 8192;  // the Direct3D 10 limit
    default: return D3D11_REQ_TEXTURE2D_U_OR_V_DIMENSION;
    }
}

HRESULT create_picture_texture(const SnipImage* picture)
{
    D3D11_SUBRESOURCE_DATA data = {picture->pixels, picture->stride, 0};
    HRESULT hr = overlay_texture_create(picture->width, picture->height, overlay_picture_format(picture),
                                        D3D11_USAGE_IMMUTABLE, &data, &g_overlay.pictureTex, &g_overlay.pictureView);
    failed(hr, L"picture texture");
    return hr;
}

HRESULT create_pipeline_states(OverlayState* o)
{
    // Premultiplied alpha "over": the picture is opaque, the toolbar and mask carry coverage.
    D3D11_BLEND_DESC blend = {};
    D3D11_RENDER_TARGET_BLEND_DESC* target = &blend.RenderTarget[0];
    target->BlendEnable = TRUE;
    target->SrcBlend = D3D11_BLEND_ONE;
    target->DestBlend = D3D11_BLEND_INV_SRC_ALPHA;
    target->BlendOp = D3D11_BLEND_OP_ADD;
    target->SrcBlendAlpha = D3D11_BLEND_ONE;
    target->DestBlendAlpha = D3D11_BLEND_INV_SRC_ALPHA;
    target->BlendOpAlpha = D3D11_BLEND_OP_ADD;
    target->RenderTargetWriteMask = D3D11_COLOR_WRITE_ENABLE_ALL;
    HRESULT hr = o->device->CreateBlendState(&blend, &o->blend);
    if (failed(hr, L"blend state")) return hr;

    // The runtime rejects a comparison function of 0 even for a filter that never compares.
    D3D11_SAMPLER_DESC sampler = {};
    sampler.Filter = D3D11_FILTER_MIN_MAG_MIP_POINT;
    sampler.AddressU = D3D11_TEXTURE_ADDRESS_CLAMP;
    sampler.AddressV = D3D11_TEXTURE_ADDRESS_CLAMP;
    sampler.AddressW = D3D11_TEXTURE_ADDRESS_CLAMP;
    sampler.MaxAnisotropy = 1;
    sampler.ComparisonFunc = D3D11_COMPARISON_NEVER;
    sampler.MinLOD = 0.0f;
    sampler.MaxLOD = FLT_MAX;
    hr = o->device->CreateSamplerState(&sampler, &o->sampler);
    if (failed(hr, L"sampler state")) return hr;

    D3D11_BUFFER_DESC constants = {};
    constants.ByteWidth = sizeof(QuadConstants);
    constants.Usage = D3D11_USAGE_DYNAMIC;
    constants.BindFlags = D3D11_BIND_CONSTANT_BUFFER;
    constants.CPUAccessFlags = D3D11_CPU_ACCESS_WRITE;
    hr = o->device->CreateBuffer(&constants, nullptr, &o->constants);
    failed(hr, L"constant buffer");
    return hr;
}

// Buffer 0 of the swap chain read into a new picture of the same format; 0 at any failure.
int back_buffer_read(SnipImage* out)
{
    OverlayState* o = &g_overlay;
    ID3D11Texture2D* buffer = nullptr;
    ID3D11Texture2D* copy = nullptr;
    D3D11_TEXTURE2D_DESC desc = {};
    D3D11_MAPPED_SUBRESOURCE mapped = {};
    int ok = 0;
    HRESULT hr = o->swapChain->GetBuffer(0, __uuidof(ID3D11Texture2D), (void**)&buffer);
    if (FAILED(hr)) goto done;
    buffer->GetDesc(&desc);
    if (desc.Format != overlay_picture_format(o->picture)) goto done;
    desc.Usage = D3D11_USAGE_STAGING;
    desc.BindFlags = 0;
    desc.CPUAccessFlags = D3D11_CPU_ACCESS_READ;
    desc.MiscFlags = 0;
    hr = o->device->CreateTexture2D(&desc, nullptr, &copy);
    if (FAILED(hr)) goto done;
    o->context->CopyResource(copy, buffer);
    hr = o->context->Map(copy, 0, D3D11_MAP_READ, 0, &mapped);
    if (FAILED(hr)) goto done;
    if (snip_image_alloc(out, desc.Width, desc.Height, o->picture->is_float)) {
        for (UINT row = 0; row < desc.Height; row++)
            memcpy(out->pixels + (size_t)row * out->stride, (const uint8_t*)mapped.pData + (size_t)row * mapped.RowPitch,
                   out->stride);
        out->sdr_white_nits = o->picture->sdr_white_nits;
        ok = 1;
    }
    o->context->Unmap(copy, 0);
done:
    com_release(&copy);
    com_release(&buffer);
    return ok;
}

// A float frame becomes the 8-bit picture a PNG holds, as the SDR copy of an HDR snip would.
int frame_to_8bit(SnipImage* frame)
{
    if (!frame->is_float) return 1;
    SnipImage sdr;
    if (!snip_image_alloc(&sdr, frame->width, frame->height, 0)) return 0;
    tone_map_to_sdr((const uint16_t*)frame->pixels, frame->stride / sizeof(uint16_t), sdr.pixels, sdr.stride,
                    frame->width, frame->height, frame->sdr_white_nits, g_settings.HdrSdrRollOff);
    sdr.sdr_white_nits = frame->sdr_white_nits;
    snip_image_free(frame);
    snip_image_move(frame, &sdr);
    return 1;
}

// The byte code of the four entry points, compiled when there is none yet. A failed compile
// keeps nothing, so the next overlay tries again.
int shader_code_compile(void)
{
    static const struct {
        const char* entry;
        const char* target;
    } SHADER_STAGES[SHADER_COUNT] = {
        {"VSMain", "vs_4_0"}, {"PSTex", "ps_4_0"}, {"PSSolid", "ps_4_0"}, {"PSMask", "ps_4_0"}};
    ID3DBlob* code[SHADER_COUNT] = {};
    ID3DBlob* errors = nullptr;
    int ok = 0;
    HRESULT hr = S_OK;
    if (g_renderer.code[0]) return 1;
    pD3DCompile compile = shader_compiler();
    if (!compile) return 0;

    for (int i = 0; i < SHADER_COUNT; i++) {
        hr = compile(SHADER_TEXT, sizeof SHADER_TEXT - 1, nullptr, nullptr, nullptr, SHADER_STAGES[i].entry,
                     SHADER_STAGES[i].target, D3DCOMPILE_ENABLE_STRICTNESS | D3DCOMPILE_OPTIMIZATION_LEVEL3, 0, &code[i],
                     &errors);
        if (FAILED(hr)) {
            if (errors) log_compile_errors(errors);
            else failed(hr, L"D3DCompile");
            goto done;
        }
        com_release(&errors);  // warnings only
    }
    for (int i = 0; i < SHADER_COUNT; i++) {
        g_renderer.code[i] = code[i];  // kept for the life of the process
        code[i] = nullptr;
    }
    ok = 1;
done:
    com_release(&errors);
    for (int i = SHADER_COUNT - 1; i >= 0; i--) com_release(&code[i]);
    return ok;
}

int shader_code_ready(void)
{
    AcquireSRWLockExclusive(&g_renderer.code_lock);
    int ready = shader_code_compile();
    ReleaseSRWLockExclusive(&g_renderer.code_lock);
    return ready;
}

HRESULT pixel_shader_create(ID3D11Device* device, ID3DBlob* code, ID3D11PixelShader** shader)
{
    return device->CreatePixelShader(code->GetBufferPointer(), code->GetBufferSize(), nullptr, shader);
}

// The shaders on o's device; the first call in the process compiles their byte code.
int shaders_create(OverlayState* o)
{
    if (!o->device || !shader_code_ready()) return 0;
    ID3DBlob** code = g_renderer.code;
    // Shaders made before a failure are released with the other objects of the run.
    HRESULT hr = o->device->CreateVertexShader(code[0]->GetBufferPointer(), code[0]->GetBufferSize(), nullptr,
                                               &o->shaderVS);
    if (failed(hr, L"vertex shader")) return 0;
    if (failed(pixel_shader_create(o->device, code[1], &o->shaderTex), L"pixel shader PSTex")) return 0;
    if (failed(pixel_shader_create(o->device, code[2], &o->shaderSolid), L"pixel shader PSSolid")) return 0;
    if (failed(pixel_shader_create(o->device, code[3], &o->shaderMask), L"pixel shader PSMask")) return 0;
    return 1;
}

HRESULT constants_write(OverlayState* o, const QuadConstants* q)
{
    D3D11_MAPPED_SUBRESOURCE mapped = {};
    HRESULT hr = o->context->Map(o->constants, 0, D3D11_MAP_WRITE_DISCARD, 0, &mapped);
    if (FAILED(hr)) return hr;
    memcpy(mapped.pData, q, sizeof *q);
    o->context->Unmap(o->constants, 0);
    return S_OK;
}

// The state every quad of a frame shares: the target, the shaders' inputs, blending.
void pipeline_bind(OverlayState* o, ID3D11RenderTargetView* target, UINT width, UINT height)
{
    ID3D11DeviceContext* c = o->context;
    c->OMSetRenderTargets(1, &target, nullptr);
    D3D11_VIEWPORT viewport = {0.0f, 0.0f, (float)width, (float)height, 0.0f, 1.0f};
    c->RSSetViewports(1, &viewport);
    c->OMSetBlendState(o->blend, nullptr, 0xFFFFFFFFu);
    c->IASetPrimitiveTopology(D3D11_PRIMITIVE_TOPOLOGY_TRIANGLESTRIP);
    c->IASetInputLayout(nullptr);
    ID3D11Buffer* no_buffer = nullptr;
    UINT zero = 0;
    c->IASetVertexBuffers(0, 1, &no_buffer, &zero, &zero);
    c->VSSetShader(o->shaderVS, nullptr, 0);
    c->VSSetConstantBuffers(0, 1, &o->constants);
    c->PSSetConstantBuffers(0, 1, &o->constants);
    c->PSSetSamplers(0, 1, &o->sampler);
}

enum { WARM_UP_SIDE = 16 };

// Draws one quad with each pixel shader, as a frame does, into a small target of `format` and
// waits until the device has finished it. Drivers compile the state they are drawn with when it
// is first used (software rasterisers especially), so the first real frame finds it ready.
HRESULT warm_up_format(OverlayState* o, DXGI_FORMAT format)
{
    ID3D11Texture2D* target = nullptr;
    ID3D11Texture2D* source = nullptr;
    ID3D11Texture2D* mask = nullptr;
    ID3D11Texture2D* staging = nullptr;
    ID3D11RenderTargetView* target_view = nullptr;
    ID3D11ShaderResourceView* views[2] = {};
    D3D11_MAPPED_SUBRESOURCE mapped = {};
    ID3D11DeviceContext* c = o->context;
    D3D11_TEXTURE2D_DESC desc = texture_desc(WARM_UP_SIDE, WARM_UP_SIDE, format, D3D11_USAGE_DEFAULT,
                                             D3D11_BIND_RENDER_TARGET);
    D3D11_TEXTURE2D_DESC source_desc = texture_desc(WARM_UP_SIDE, WARM_UP_SIDE, format, D3D11_USAGE_DEFAULT,
                                                    D3D11_BIND_SHADER_RESOURCE);
    D3D11_TEXTURE2D_DESC mask_desc = texture_desc(WARM_UP_SIDE, WARM_UP_SIDE, DXGI_FORMAT_R8_UNORM,
                                                  D3D11_USAGE_DEFAULT, D3D11_BIND_SHADER_RESOURCE);
    D3D11_TEXTURE2D_DESC staging_desc = texture_desc(WARM_UP_SIDE, WARM_UP_SIDE, format, D3D11_USAGE_STAGING, 0);
    staging_desc.CPUAccessFlags = D3D11_CPU_ACCESS_READ;
    const RECT whole = {0, 0, WARM_UP_SIDE, WARM_UP_SIDE};
    const QuadConstants quad = quad_constants(&whole, &whole, &whole, WARM_UP_SIDE, WARM_UP_SIDE, 1, 1, 1, 1);
    ID3D11PixelShader* shaders[3] = {o->shaderTex, o->shaderSolid, o->shaderMask};

    HRESULT hr = o->device->CreateTexture2D(&desc, nullptr, &target);
    if (SUCCEEDED(hr)) hr = o->device->CreateRenderTargetView(target, nullptr, &target_view);
    if (SUCCEEDED(hr)) hr = o->device->CreateTexture2D(&source_desc, nullptr, &source);
    if (SUCCEEDED(hr)) hr = o->device->CreateShaderResourceView(source, nullptr, &views[0]);
    if (SUCCEEDED(hr)) hr = o->device->CreateTexture2D(&mask_desc, nullptr, &mask);
    if (SUCCEEDED(hr)) hr = o->device->CreateShaderResourceView(mask, nullptr, &views[1]);
    if (SUCCEEDED(hr)) hr = o->device->CreateTexture2D(&staging_desc, nullptr, &staging);
    if (FAILED(hr)) goto done;
    pipeline_bind(o, target_view, WARM_UP_SIDE, WARM_UP_SIDE);
    hr = constants_write(o, &quad);
    if (FAILED(hr)) goto done;
    c->PSSetShaderResources(0, 2, views);
    for (ID3D11PixelShader* shader : shaders) {
        c->PSSetShader(shader, nullptr, 0);
        c->Draw(4, 0);
    }
    c->CopyResource(staging, target);
    hr = c->Map(staging, 0, D3D11_MAP_READ, 0, &mapped);  // returns once the draws are done
    if (SUCCEEDED(hr)) c->Unmap(staging, 0);
done:
    c->ClearState();
    com_release(&staging);
    com_release(&views[1]);
    com_release(&mask);
    com_release(&views[0]);
    com_release(&source);
    com_release(&target_view);
    com_release(&target);
    return hr;
}

} // namespace

DXGI_FORMAT overlay_picture_format(const SnipImage* picture)
{
    return picture && picture->is_float ? DXGI_FORMAT_R16G16B16A16_FLOAT : DXGI_FORMAT_B8G8R8A8_UNORM;
}

int overlay_compile_shaders(void) { return shaders_create(&g_overlay); }

int overlay_pipeline_warm_up(OverlayState* o)
{
    HRESULT hr = warm_up_format(o, DXGI_FORMAT_B8G8R8A8_UNORM);
    if (SUCCEEDED(hr)) hr = warm_up_format(o, DXGI_FORMAT_R16G16B16A16_FLOAT);
    return !failed(hr, L"warm-up frame");
}

void overlay_set_shader_compiler(pD3DCompile compile)
{
    shader_compiler_replace(compile);
    for (int i = 0; i < SHADER_COUNT; i++) com_release(&g_renderer.code[i]);
}

HRESULT overlay_texture_create(UINT width, UINT height, DXGI_FORMAT format, D3D11_USAGE usage,
                               const D3D11_SUBRESOURCE_DATA* data, ID3D11Texture2D** texture,
                               ID3D11ShaderResourceView** view)
{
    if (!g_overlay.device) return E_POINTER;
    D3D11_TEXTURE2D_DESC desc = texture_desc(width, height, format, usage, D3D11_BIND_SHADER_RESOURCE);
    HRESULT hr = g_overlay.device->CreateTexture2D(&desc, data, texture);
    if (FAILED(hr)) {
        *texture = nullptr;
        return hr;
    }
    hr = g_overlay.device->CreateShaderResourceView(*texture, nullptr, view);
    if (FAILED(hr)) {
        *view = nullptr;
        com_release(texture);
    }
    return hr;
}


int overlay_device_create(OverlayState* o)
{
    HRESULT hr = D3D11CreateDevice(nullptr, D3D_DRIVER_TYPE_HARDWARE, nullptr, D3D11_CREATE_DEVICE_BGRA_SUPPORT,
                                   nullptr, 0, D3D11_SDK_VERSION, &o->device, nullptr, &o->context);
    return !failed(hr, L"D3D11CreateDevice");
}

int overlay_pipeline_create(OverlayState* o)
{
    return shaders_create(o) && SUCCEEDED(create_pipeline_states(o));
}

int overlay_d3d_init(void)
{
    OverlayState* o = &g_overlay;
    const SnipImage* picture = o->picture;
    if (!picture || !picture->pixels) return 0;
    OverlaySetupTimes* times = &o->setupMs;
    double step = overlay_clock_ms();
    UINT largest = 0;
    int ok = 0;
    HRESULT hr = S_OK;
    g_renderer.present_failure_logged = 0;
    g_renderer.constants_failure_logged = 0;

    // Whatever the kept objects lent to this run already hold is used as it is.
    if (!o->device && !overlay_device_create(o)) goto done;
    largest = largest_texture(o->device);
    if (picture->width > largest || picture->height > largest) {
        log_write(L"overlay: the desktop picture %ux%u is larger than the largest texture (%u)", picture->width,
                  picture->height, largest);
        goto done;
    }
    times->device = overlay_clock_ms() - step;
    step = overlay_clock_ms();
    if (!swap_chain_create(o, picture)) goto done;
    times->swapChain = overlay_clock_ms() - step;
    step = overlay_clock_ms();
    if (!o->shaderVS && !overlay_pipeline_create(o)) goto done;  // logged by the failing step
    times->shaders = overlay_clock_ms() - step;
    step = overlay_clock_ms();
    hr = create_picture_texture(picture);
    if (FAILED(hr)) goto done;
    times->upload = overlay_clock_ms() - step;
    ok = 1;
done:
    if (!ok) overlay_d3d_release();
    return ok;
}

void overlay_set_quad(const RECT* dst, const RECT* src, const RECT* mask, float r, float g, float b, float a)
{
    OverlayState* o = &g_overlay;
    if (!o->constants || !o->picture) return;
    QuadConstants q = quad_constants(dst, src, mask, o->picture->width, o->picture->height, r, g, b, a);
    HRESULT hr = constants_write(o, &q);
    if (FAILED(hr) && !g_renderer.constants_failure_logged) {
        // The quad is drawn with the previous constants; one line per run is enough.
        failed(hr, L"constant buffer Map");
        g_renderer.constants_failure_logged = 1;
    }
}

void overlay_fill_solid(const RECT* rect, float r, float g, float b, float a)
{
    OverlayState* o = &g_overlay;
    if (!rect || rect_is_empty(rect) || !o->context || !o->picture) return;
    const float srgb[3] = {r, g, b};
    float colour[3];
    overlay_colour(srgb, o->picture->is_float, o->picture->sdr_white_nits, colour);
    o->context->PSSetShader(o->shaderSolid, nullptr, 0);
    overlay_set_quad(rect, nullptr, nullptr, colour[0], colour[1], colour[2], a);
    o->context->Draw(4, 0);
}

// A bar's texture over its place on the desktop.
static void draw_bar(OverlayState* o, ID3D11ShaderResourceView* view, RECT bar)
{
    if (!view) return;
    OffsetRect(&bar, -o->desktop.left, -o->desktop.top);
    o->context->PSSetShader(o->shaderTex, nullptr, 0);
    o->context->PSSetShaderResources(0, 1, &view);
    overlay_set_quad(&bar, nullptr, nullptr, 1.0f, 1.0f, 1.0f, 1.0f);
    o->context->Draw(4, 0);
}

void overlay_render_frame(int present)
{
    OverlayState* o = &g_overlay;
    if (!o->renderTarget || !o->picture) return;
    ID3D11DeviceContext* c = o->context;
    const SnipImage* picture = o->picture;
    float dim = overlay_dim_factor(g_settings.DimPercent, picture->is_float);
    RECT whole = {0, 0, (LONG)picture->width, (LONG)picture->height};
    RECT s = overlay_selection_rect();

    pipeline_bind(o, o->renderTarget, picture->width, picture->height);
    c->PSSetShader(o->shaderTex, nullptr, 0);
    c->PSSetShaderResources(0, 1, &o->pictureView);

    overlay_set_quad(&whole, &whole, nullptr, dim, dim, dim, 1.0f);
    c->Draw(4, 0);

    // In the mark-up stage the area shows its own texture with the marks drawn in; the whole
    // of that texture covers the area (a source of the whole picture maps to all of it).
    ID3D11ShaderResourceView* area_view = o->marking && o->markView ? o->markView : o->pictureView;
    if (o->mode == MODE_FREEFORM) {
        RECT b = poly_bounds(o->points, o->pointCount);
        clamp_to_picture(&b, picture->width, picture->height);
        if (o->pointCount >= 3 && o->maskView && !rect_is_empty(&b)) {
            ID3D11ShaderResourceView* views[2] = {area_view, o->maskView};
            c->PSSetShaderResources(0, 2, views);
            c->PSSetShader(o->shaderMask, nullptr, 0);
            overlay_set_quad(&b, area_view == o->pictureView ? &b : &whole, &b, 1.0f, 1.0f, 1.0f, 1.0f);
            c->Draw(4, 0);
            // The mask is rewritten while the user draws; it must not stay bound meanwhile.
            ID3D11ShaderResourceView* picture_only[2] = {o->pictureView, nullptr};
            c->PSSetShaderResources(0, 2, picture_only);
        }
        for (int i = 0; i < o->pointCount; i++) {
            POINT p = o->points[i];
            RECT dot = {p.x - DOT_RADIUS, p.y - DOT_RADIUS, p.x + DOT_RADIUS + 1, p.y + DOT_RADIUS + 1};
            overlay_fill_solid(&dot, OUTLINE_COLOUR[0], OUTLINE_COLOUR[1], OUTLINE_COLOUR[2], 1.0f);
        }
    } else if (!rect_is_empty(&s)) {
        c->PSSetShader(o->shaderTex, nullptr, 0);
        c->PSSetShaderResources(0, 1, &area_view);
        overlay_set_quad(&s, area_view == o->pictureView ? &s : &whole, nullptr, 1.0f, 1.0f, 1.0f, 1.0f);
        c->Draw(4, 0);
        // Bars outside the selection; where the selection meets the picture's edge the
        // viewport clips them.
        const LONG w = OUTLINE_WIDTH;
        const RECT bars[4] = {{s.left - w, s.top - w, s.right + w, s.top},
                              {s.left - w, s.bottom, s.right + w, s.bottom + w},
                              {s.left - w, s.top, s.left, s.bottom},
                              {s.right, s.top, s.right + w, s.bottom}};
        for (const RECT& bar : bars)
            overlay_fill_solid(&bar, OUTLINE_COLOUR[0], OUTLINE_COLOUR[1], OUTLINE_COLOUR[2], 1.0f);
    }

    if (o->marking) {
        RECT caret = markup_caret();
        overlay_fill_solid(&caret, 1.0f, 1.0f, 1.0f, 1.0f);
        draw_bar(o, o->markBarView, o->markBar.barRect);
    } else if (o->toolbarView) {
        RECT bar = o->toolbar.barRect;
        OffsetRect(&bar, -o->desktop.left, -o->desktop.top);
        c->PSSetShader(o->shaderTex, nullptr, 0);
        c->PSSetShaderResources(0, 1, &o->toolbarView);
        overlay_set_quad(&bar, nullptr, nullptr, 1.0f, 1.0f, 1.0f, 1.0f);
        c->Draw(4, 0);
    }

    if (!present) return;
    HRESULT hr = o->swapChain->Present(0, 0);
    // The device is gone (driver update, adapter removed): this run ends with it, and the
    // objects kept for the next overlays are made again.
    if (hr == DXGI_ERROR_DEVICE_REMOVED || hr == DXGI_ERROR_DEVICE_RESET) o->deviceLost = 1;
    if (FAILED(hr) && !g_renderer.present_failure_logged) {
        failed(hr, L"Present");
        g_renderer.present_failure_logged = 1;
    }
}

void overlay_render(void) { overlay_render_frame(1); }

void overlay_window_objects_release(OverlayState* o)
{
    // The context holds references to whatever is bound; unbinding lets the objects below,
    // the swap chain's buffers among them, go when we release them.
    if (o->context) o->context->ClearState();
    com_release(&o->maskView);
    com_release(&o->maskTex);
    com_release(&o->markView);
    com_release(&o->markTex);
    com_release(&o->markBarView);
    com_release(&o->markBarTex);
    o->markBarTexWidth = 0;
    o->markBarTexHeight = 0;
    com_release(&o->toolbarView);
    com_release(&o->toolbarTex);
    o->toolbarTexWidth = 0;
    o->toolbarTexHeight = 0;
    com_release(&o->pictureView);
    com_release(&o->pictureTex);
    com_release(&o->renderTarget);
    com_release(&o->swapChain);
}

void overlay_kept_release(OverlayState* o)
{
    if (o->context) o->context->ClearState();
    com_release(&o->constants);
    com_release(&o->sampler);
    com_release(&o->blend);
    com_release(&o->shaderMask);
    com_release(&o->shaderSolid);
    com_release(&o->shaderTex);
    com_release(&o->shaderVS);
    com_release(&o->context);
    com_release(&o->device);
}

void overlay_d3d_release(void)
{
    overlay_window_objects_release(&g_overlay);
    overlay_kept_release(&g_overlay);
}

// A flip-discard back buffer holds nothing defined once presented, so the frame on screen
// cannot be read back. Instead the current state is drawn again into the back buffer, read
// there, and then presented: the file holds exactly the frame that is on screen afterwards,
// and no copy of every frame has to be kept for a key that is rarely pressed.
void overlay_dump_back_buffer(void)
{
    OverlayState* o = &g_overlay;
    if (!g_settings.DebugLog || !o->renderTarget || !o->picture) return;
    SnipImage frame = {};
    overlay_render_frame(0);
    int got = back_buffer_read(&frame);
    o->swapChain->Present(0, 0);  // a failure shows with the next frame's Present
    if (!got || !frame_to_8bit(&frame)) {
        snip_image_free(&frame);
        return;
    }
    wchar_t folder[PATH_CAP];
    wchar_t path[PATH_CAP];
    if (folder_pictures(folder, PATH_CAP) && text_format(path, PATH_CAP, L"%s\\overlay-debug.png", folder)) {
        int written = save_png_file(&frame, path);
        log_write(L"overlay: back buffer dumped to %s (%d)", path, written);
    }
    snip_image_free(&frame);
}
