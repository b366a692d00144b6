// The HDR frame converter: full-screen draws from the float source texture into R16 (luma) and
// R16G16 (chroma) targets, or into a B8G8R8A8 target for 8-bit files, then a copy into staging
// textures and a read-back into the caller's buffer. Created once per recording, used per frame
// on the recording thread, destroyed at the end.
#include "record/hdr_video.h"

#include <d3dcompiler.h>
#include <string.h>

#include "base/com.h"
#include "base/heap.h"
#include "base/log.h"
#include "base/shader_compiler.h"
#include "base/texture_desc.h"
#include "record/p010.h"
#include "record/video_plan.h"

namespace {

// One triangle covers the whole target; its corners come from the vertex number alone. The source
// is read with Load at the target pixel (the chroma pass at its 2 × 2 block), so no sampler; a
// frame that lies turned in the source (a turned display's surface) is read through the Turn
// constants, which give the source pixel of each frame pixel.
// The colour matrix runs on signed values: a colour outside Rec.709 (a negative scRGB component)
// keeps its BT.2020 value and only the result is clamped. A 16-bit normalised target stores
// round(v × 65535), so Code writes the 10-bit code times 64.
// The text keeps to what every run-time compiler takes (Wine's has no calls of user functions,
// no ternary operator, no exp or step, and does not expand a macro inside another macro's
// argument): the steps are flat macros and the choices are products with 0 or 1. Bases of pow
// are never negative; abs() says so to compilers that would warn about it.
const char SHADER_TEXT[] =
    "Texture2D<float4> Src : register(t0);\n"
    "cbuffer Sdr : register(b0) {\n"
    "    float gSdrScale;  // 80 / SDR white: SDR white lands on 1.0\n"
    "    float gRollOff;   // non-zero keeps highlight detail\n"
    "    float2 gPad;\n"
    "};\n"
    "cbuffer Turn : register(b1) {\n"
    "    int2 gOrigin;  // the source pixel of the frame's top-left pixel\n"
    "    int2 gRight;   // the source step of one frame pixel to the right\n"
    "    int2 gDown;    // and of one frame pixel down\n"
    "    int2 gTurnPad;\n"
    "};\n"
    "static const float3x3 kRgb709To2020 = {\n"
    "    0.627403914, 0.329283028, 0.043313058,\n"
    "    0.069097289, 0.919540395, 0.011362316,\n"
    "    0.016391439, 0.088013308, 0.895595253};\n"
    "static const float3 kLuma = float3(0.2627, 1 - 0.2627 - 0.0593, 0.0593);\n"
    "float4 VSMain(uint id : SV_VertexID) : SV_Position {\n"
    "    float2 t = float2((id << 1) & 2, id & 2);\n"
    "    return float4(t * float2(2, -2) + float2(-1, 1), 0, 1);\n"
    "}\n"
    "// BT.2020 non-constant-luminance Y'CbCr of pixel p, through the SMPTE ST 2084 inverse EOTF.\n"
    "#define ToYuv(p, yuv) { \\\n"
    "    float3 bt2020 = max(mul(kRgb709To2020, Src.Load(int3(gOrigin + (p).x * gRight + (p).y * gDown, 0)).rgb * 80), 0); \\\n"
    "    float3 lm = pow(abs(min(bt2020, 10000) / 10000), 0.1593017578125); \\\n"
    "    float3 pq = pow(abs((0.8359375 + 18.8515625 * lm) / (1 + 18.6875 * lm)), 78.84375); \\\n"
    "    float y = dot(pq, kLuma); \\\n"
    "    yuv = float3(y, (pq.b - y) / 1.8814, (pq.r - y) / 1.4746); \\\n"
    "}\n"
    "#define Code(v) (clamp(v, 0, 1023) * 64 / 65535)\n"
    "// Identity up to the knee 0.75, then an exponential shoulder towards 1.0 (about 0.988 at 4.0).\n"
    "#define RollOff(x) (min(x, 0.75) + 0.25 * (1 - pow(0.36787944117144233, max(x - 0.75, 0) / ((4 - 0.75) / 3))))\n"
    "float PSLuma(float4 pos : SV_Position) : SV_Target {\n"
    "    float3 yuv;\n"
    "    ToYuv(int2(pos.xy), yuv);\n"
    "    return Code(64 + yuv.x * 876);\n"
    "}\n"
    "float2 PSChroma(float4 pos : SV_Position) : SV_Target {\n"
    "    int2 p = int2(pos.xy) * 2;\n"
    "    float3 a, b, c, d;\n"
    "    ToYuv(p, a);\n"
    "    ToYuv(p + int2(1, 0), b);\n"
    "    ToYuv(p + int2(0, 1), c);\n"
    "    ToYuv(p + int2(1, 1), d);\n"
    "    float2 m = (a.yz + b.yz + c.yz + d.yz) / 4;\n"
    "    return float2(Code(512 + m.x * 896), Code(512 + m.y * 896));\n"
    "}\n"
    "// Per channel on Rec.709 values; nothing is gamut-mapped. Then the sRGB curve.\n"
    "float4 PSSdr(float4 pos : SV_Position) : SV_Target {\n"
    "    int2 p = int2(pos.xy);\n"
    "    float3 v = max(Src.Load(int3(gOrigin + p.x * gRight + p.y * gDown, 0)).rgb * gSdrScale, 0);\n"
    "    float keep = gRollOff != 0;\n"
    "    float3 l = RollOff(v) * keep + min(v, 1) * (1 - keep);\n"
    "    float3 curved = l > 0.0031308;\n"
    "    float3 srgb = 12.92 * l * (1 - curved) + (1.055 * pow(abs(l), 1 / 2.4) - 0.055) * curved;\n"
    "    return float4(saturate(srgb), 1);\n"
    "}\n";

enum { STAGE_COUNT = 4 };
const struct {
    const char* entry;
    const char* target;
} STAGES[STAGE_COUNT] = {{"VSMain", "vs_4_0"}, {"PSLuma", "ps_4_0"}, {"PSChroma", "ps_4_0"}, {"PSSdr", "ps_4_0"}};

// 1 when hr is a failure, which is then logged with the step's name.
int failed(HRESULT hr, const wchar_t* step)
{
    if (SUCCEEDED(hr)) return 0;
    log_write(L"hdrvideo: %s FAILED hr=0x%08lX", step, (unsigned long)hr);
    return 1;
}

// bind 0 makes a staging texture the CPU reads; otherwise a default one bound as given.
HRESULT texture_create(ID3D11Device* device, UINT width, UINT height, DXGI_FORMAT format, UINT bind,
                       ID3D11Texture2D** texture)
{
    D3D11_TEXTURE2D_DESC desc = texture_desc(width, height, format, bind ? D3D11_USAGE_DEFAULT : D3D11_USAGE_STAGING, bind);
    return device->CreateTexture2D(&desc, nullptr, texture);
}

// A render target of the given size and format, its view, and its staging copy.
int target_create(HdrVideoConverter* c, UINT width, UINT height, DXGI_FORMAT format, ID3D11Texture2D** target,
                  ID3D11RenderTargetView** view, ID3D11Texture2D** staging)
{
    HRESULT hr = texture_create(c->device, width, height, format, D3D11_BIND_RENDER_TARGET, target);
    if (failed(hr, L"render target")) return 0;
    hr = c->device->CreateRenderTargetView(*target, nullptr, view);
    if (failed(hr, L"render target view")) return 0;
    hr = texture_create(c->device, width, height, format, 0, staging);
    return !failed(hr, L"staging texture");
}

// Compiles the four entry points and makes the shaders; every blob is released on every path.
// Shaders made before a failure are released with the converter.
int shaders_create(HdrVideoConverter* c)
{
    ID3DBlob* code[STAGE_COUNT] = {};
    ID3DBlob* errors = nullptr;
    ID3D11PixelShader** pixel[STAGE_COUNT] = {nullptr, &c->luma_shader, &c->chroma_shader, &c->sdr_shader};
    int ok = 0;
    HRESULT hr = S_OK;
    pD3DCompile compile = shader_compiler();
    if (!compile) {
        log_write(L"hdrvideo: D3DCompile of d3dcompiler_47.dll is not available");
        return 0;
    }
    for (int i = 0; i < STAGE_COUNT; i++) {
        hr = compile(SHADER_TEXT, sizeof SHADER_TEXT - 1, nullptr, nullptr, nullptr, STAGES[i].entry, STAGES[i].target,
                     D3DCOMPILE_ENABLE_STRICTNESS | D3DCOMPILE_OPTIMIZATION_LEVEL3, 0, &code[i], &errors);
        if (errors) {
            char text[512];
            shader_compiler_message(errors, text, sizeof text);
            log_write(L"hdrvideo: shader compile said %hs", text);
            com_release(&errors);
        } else if (FAILED(hr)) {
            failed(hr, L"D3DCompile");
        }
        if (FAILED(hr)) goto done;
    }
    hr = c->device->CreateVertexShader(code[0]->GetBufferPointer(), code[0]->GetBufferSize(), nullptr,
                                       &c->vertex_shader);
    if (failed(hr, L"vertex shader")) goto done;
    for (int i = 1; i < STAGE_COUNT; i++) {
        hr = c->device->CreatePixelShader(code[i]->GetBufferPointer(), code[i]->GetBufferSize(), nullptr, pixel[i]);
        if (failed(hr, L"pixel shader")) goto done;
    }
    ok = 1;
done:
    com_release(&errors);
    for (int i = STAGE_COUNT - 1; i >= 0; i--) com_release(&code[i]);
    return ok;
}

// The 8-bit target, its view, its staging copy and the constants, made at the first 8-bit frame.
// A failure keeps what was made; the next frame makes the rest.
int sdr_objects_ready(HdrVideoConverter* c)
{
    if (c->constants) return 1;
    if (!c->sdr_target || !c->sdr_view || !c->sdr_staging) {
        com_release(&c->sdr_staging);
        com_release(&c->sdr_view);
        com_release(&c->sdr_target);
        if (!target_create(c, c->width, c->height, DXGI_FORMAT_B8G8R8A8_UNORM, &c->sdr_target, &c->sdr_view,
                           &c->sdr_staging))
            return 0;
    }
    D3D11_BUFFER_DESC desc = {};
    desc.ByteWidth = 16;
    desc.Usage = D3D11_USAGE_DYNAMIC;
    desc.BindFlags = D3D11_BIND_CONSTANT_BUFFER;
    desc.CPUAccessFlags = D3D11_CPU_ACCESS_WRITE;
    return !failed(c->device->CreateBuffer(&desc, nullptr, &c->constants), L"constant buffer");
}

// The source in the shape the frames lie in it, turned by `turn`, and its view.
int source_create(HdrVideoConverter* c, uint32_t turn)
{
    uint32_t width, height;
    video_turned_size(turn, c->width, c->height, &width, &height);
    com_release(&c->source_view);
    com_release(&c->source);
    HRESULT hr = texture_create(c->device, width, height, DXGI_FORMAT_R16G16B16A16_FLOAT, D3D11_BIND_SHADER_RESOURCE,
                                &c->source);
    if (failed(hr, L"source texture")) return 0;
    hr = c->device->CreateShaderResourceView(c->source, nullptr, &c->source_view);
    return !failed(hr, L"source view");
}

int source_shaped_for(const HdrVideoConverter* c, uint32_t turn)
{
    if (!c->source || !c->source_view) return 0;
    D3D11_TEXTURE2D_DESC desc;
    uint32_t width, height;
    c->source->GetDesc(&desc);
    video_turned_size(turn, c->width, c->height, &width, &height);
    return desc.Width == width && desc.Height == height;
}

// The Turn constants of the shaders for `turn`: the source pixel of the frame's top-left pixel
// and the source steps of one frame pixel right and down.
int turn_constants_create(HdrVideoConverter* c, uint32_t turn)
{
    VideoTurn t = video_turn(turn, c->width, c->height);
    const int32_t values[8] = {t.origin_x, t.origin_y, t.right_x, t.right_y, t.down_x, t.down_y, 0, 0};
    D3D11_BUFFER_DESC desc = {};
    desc.ByteWidth = sizeof values;
    desc.Usage = D3D11_USAGE_IMMUTABLE;
    desc.BindFlags = D3D11_BIND_CONSTANT_BUFFER;
    D3D11_SUBRESOURCE_DATA data = {values, 0, 0};
    com_release(&c->turn_constants);
    c->turn = turn;
    return !failed(c->device->CreateBuffer(&desc, &data, &c->turn_constants), L"turn constants");
}

void draw_pass(HdrVideoConverter* c, ID3D11RenderTargetView* view, ID3D11PixelShader* shader, UINT width, UINT height)
{
    ID3D11DeviceContext* context = c->context;
    D3D11_VIEWPORT viewport = {0.0f, 0.0f, (float)width, (float)height, 0.0f, 1.0f};
    context->OMSetRenderTargets(1, &view, nullptr);
    context->RSSetViewports(1, &viewport);
    context->VSSetShader(c->vertex_shader, nullptr, 0);
    context->PSSetShader(shader, nullptr, 0);
    context->PSSetShaderResources(0, 1, &c->source_view);
    context->PSSetConstantBuffers(1, 1, &c->turn_constants);
    context->IASetPrimitiveTopology(D3D11_PRIMITIVE_TOPOLOGY_TRIANGLELIST);
    context->IASetInputLayout(nullptr);
    context->Draw(3, 0);
}

// The source stays bound as a shader resource otherwise, and the runtime would refuse the next
// captured frame's copy into it while it is.
void draw_unbind(HdrVideoConverter* c)
{
    ID3D11ShaderResourceView* none = nullptr;
    c->context->PSSetShaderResources(0, 1, &none);
    c->context->OMSetRenderTargets(0, nullptr, nullptr);
}

// Both conversions need the source and the turn it is read with.
int source_ready(const HdrVideoConverter* c) { return c->source_view && c->turn_constants; }

} // namespace

HdrVideoConverter* hdr_converter_create(ID3D11Device* device, ID3D11DeviceContext* context, UINT width, UINT height)
{
    if (!device || !context || width < 2 || height < 2 || (width & 1) || (height & 1)) {
        log_write(L"hdrvideo: cannot convert frames of %ux%u (the size must be even and at least 2)", width, height);
        return nullptr;
    }
    HdrVideoConverter* c = (HdrVideoConverter*)heap_alloc_zero(sizeof *c);
    if (!c) return nullptr;
    c->device = device;
    c->context = context;
    c->width = width;
    c->height = height;

    if (!source_create(c, VIDEO_TURN_NONE) || !turn_constants_create(c, VIDEO_TURN_NONE)) goto fail;
    if (!target_create(c, width, height, DXGI_FORMAT_R16_UNORM, &c->luma_target, &c->luma_view, &c->luma_staging))
        goto fail;
    if (!target_create(c, width / 2, height / 2, DXGI_FORMAT_R16G16_UNORM, &c->chroma_target, &c->chroma_view,
                       &c->chroma_staging))
        goto fail;
    if (!shaders_create(c)) goto fail;
    return c;
fail:
    hdr_converter_destroy(c);
    return nullptr;
}

void hdr_converter_destroy(HdrVideoConverter* c)
{
    if (!c) return;
    com_release(&c->constants);
    com_release(&c->sdr_staging);
    com_release(&c->sdr_view);
    com_release(&c->sdr_target);
    com_release(&c->sdr_shader);
    com_release(&c->chroma_shader);
    com_release(&c->luma_shader);
    com_release(&c->vertex_shader);
    com_release(&c->chroma_staging);
    com_release(&c->luma_staging);
    com_release(&c->chroma_view);
    com_release(&c->luma_view);
    com_release(&c->chroma_target);
    com_release(&c->luma_target);
    com_release(&c->turn_constants);
    com_release(&c->source_view);
    com_release(&c->source);
    heap_free(c);
}

ID3D11Texture2D* hdr_converter_source(HdrVideoConverter* c)
{
    return c ? c->source : nullptr;
}

int hdr_converter_rotate(HdrVideoConverter* c, uint32_t quarters)
{
    if (!c) return 0;
    quarters &= 3;
    // A failure leaves the source or the constants missing, and the conversions refuse: a frame
    // read with the wrong turn would be a picture on its side.
    if (!source_shaped_for(c, quarters) && !source_create(c, quarters)) return 0;
    if (c->turn_constants && c->turn == quarters) return 1;
    return turn_constants_create(c, quarters);
}

void hdr_converter_set_sdr(HdrVideoConverter* c, float sdr_white, int roll_off)
{
    if (!c) return;
    // An unknown or nonsensical white (0, negative, NaN) means the SDR reference of 80 nits.
    c->sdr_scale = 80.0f / (sdr_white >= 1.0f ? sdr_white : 80.0f);
    c->roll_off = roll_off ? 1 : 0;
}

int hdr_converter_to_p010(HdrVideoConverter* c, uint8_t* destination)
{
    if (!c || !destination || !source_ready(c)) return 0;
    D3D11_MAPPED_SUBRESOURCE mapped = {};
    draw_pass(c, c->luma_view, c->luma_shader, c->width, c->height);
    draw_pass(c, c->chroma_view, c->chroma_shader, c->width / 2, c->height / 2);
    draw_unbind(c);
    c->context->CopyResource(c->luma_staging, c->luma_target);
    c->context->CopyResource(c->chroma_staging, c->chroma_target);

    HRESULT hr = c->context->Map(c->luma_staging, 0, D3D11_MAP_READ, 0, &mapped);
    if (failed(hr, L"luma read-back")) return 0;
    P010LumaStats stats = p010_luma_copy((const uint8_t*)mapped.pData, mapped.RowPitch, c->width, c->height, destination);
    c->context->Unmap(c->luma_staging, 0);
    c->peak_word = stats.peak;
    c->mean_word = (double)stats.sum / ((double)c->width * c->height);

    hr = c->context->Map(c->chroma_staging, 0, D3D11_MAP_READ, 0, &mapped);
    if (failed(hr, L"chroma read-back")) return 0;
    // width/2 pairs of two words: width × 2 bytes a row, like the luma rows.
    p010_rows_copy((const uint8_t*)mapped.pData, mapped.RowPitch, destination + (size_t)c->width * c->height * 2,
                   (size_t)c->width * 2, (size_t)c->width * 2, c->height / 2);
    c->context->Unmap(c->chroma_staging, 0);
    return 1;
}

int hdr_converter_to_bgra(HdrVideoConverter* c, uint8_t* destination, UINT row_pitch)
{
    if (!c || !destination || !source_ready(c)) return 0;
    if (row_pitch < c->width * 4) {
        log_write(L"hdrvideo: row pitch %u is below the %u bytes of a row", row_pitch, c->width * 4);
        return 0;
    }
    if (!sdr_objects_ready(c)) return 0;
    if (!(c->sdr_scale > 0.0f)) c->sdr_scale = 1.0f;

    D3D11_MAPPED_SUBRESOURCE mapped = {};
    // When the map fails the constants of the last frame stay, which is what this one would
    // most likely have had too.
    if (!failed(c->context->Map(c->constants, 0, D3D11_MAP_WRITE_DISCARD, 0, &mapped), L"constant buffer Map")) {
        const float values[4] = {c->sdr_scale, c->roll_off ? 1.0f : 0.0f, 0.0f, 0.0f};
        memcpy(mapped.pData, values, sizeof values);
        c->context->Unmap(c->constants, 0);
    }
    c->context->PSSetConstantBuffers(0, 1, &c->constants);
    draw_pass(c, c->sdr_view, c->sdr_shader, c->width, c->height);
    draw_unbind(c);

    c->context->CopyResource(c->sdr_staging, c->sdr_target);
    HRESULT hr = c->context->Map(c->sdr_staging, 0, D3D11_MAP_READ, 0, &mapped);
    if (failed(hr, L"8-bit read-back")) return 0;
    p010_rows_copy((const uint8_t*)mapped.pData, mapped.RowPitch, destination, row_pitch, (size_t)c->width * 4,
                   c->height);
    c->context->Unmap(c->sdr_staging, 0);
    return 1;
}

void hdr_converter_light_levels(const HdrVideoConverter* c, double* peak, double* mean)
{
    if (peak) *peak = c ? pq_code_to_nits(c->peak_word / 64.0) : 0.0;
    if (mean) *mean = c ? pq_code_to_nits(c->mean_word / 64.0) : 0.0;
}
