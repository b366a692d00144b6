// The HDR frame converter on the real Direct3D 11 device: float frames written into its source
// texture come back as P010 frames equal to the CPU reference of record/p010 (which the native
// tests check against worked values and against ffmpeg's zscale), and as 8-bit frames equal to
// the tone mapping of still snips.
#define WIN32_LEAN_AND_MEAN
#include <windows.h>
#include <d3d11.h>

#include <gtest/gtest.h>

#include <math.h>
#include <stdlib.h>
#include <string.h>

#include <string>
#include <vector>

#include "base/log.h"
#include "base/shader_compiler.h"
#include "capture/half.h"
#include "capture/hdr.h"
#include "record/hdr_video.h"
#include "record/p010.h"
#include "record/video_plan.h"
#include "tests/support/fake_duplication.h"
#include "tests/support/com_refs.h"
#include "tests/support/win_files.h"

namespace {

struct Rgb {
    float r, g, b;
};

// Half-float R, G, B, A pixels (alpha 1) as the duplication delivers them.
struct FloatFrame {
    UINT width, height;
    std::vector<uint16_t> halfs;

    FloatFrame(UINT w, UINT h) : width(w), height(h), halfs((size_t)w * h * 4) {}
    void set(UINT x, UINT y, Rgb c)
    {
        uint16_t* p = &halfs[((size_t)y * width + x) * 4];
        p[0] = float_to_half(c.r);
        p[1] = float_to_half(c.g);
        p[2] = float_to_half(c.b);
        p[3] = 0x3C00;
    }
    void fill(Rgb c)
    {
        for (UINT y = 0; y < height; y++)
            for (UINT x = 0; x < width; x++) set(x, y, c);
    }
};

uint16_t word_at(const std::vector<uint8_t>& frame, size_t index)
{
    uint16_t w;
    memcpy(&w, &frame[index * 2], sizeof w);
    return w;
}

struct SdrRun {
    float white;
    int roll_off;
};

class HdrVideo : public ::testing::Test {
protected:
    ID3D11Device* device = nullptr;
    ID3D11DeviceContext* context = nullptr;
    ULONG device_refs = 0;

    void SetUp() override
    {
        HRESULT hr = D3D11CreateDevice(nullptr, D3D_DRIVER_TYPE_HARDWARE, nullptr, D3D11_CREATE_DEVICE_BGRA_SUPPORT,
                                       nullptr, 0, D3D11_SDK_VERSION, &device, nullptr, &context);
        ASSERT_TRUE(SUCCEEDED(hr)) << std::hex << hr;
        device_refs = test_refs_of(device);
    }

    void TearDown() override
    {
        if (device) EXPECT_EQ(test_refs_of(device), device_refs) << "a device object was left unreleased";
        if (context) context->Release();
        if (device) device->Release();
    }

    // The captured area's copy into the source, as the video source makes it each frame.
    void upload(HdrVideoConverter* converter, const FloatFrame& frame)
    {
        context->UpdateSubresource(hdr_converter_source(converter), 0, nullptr, frame.halfs.data(),
                                   frame.width * 8, 0);
    }

    std::vector<uint8_t> to_p010(HdrVideoConverter* converter, const FloatFrame& frame)
    {
        upload(converter, frame);
        std::vector<uint8_t> out((size_t)frame.width * frame.height * 3 + 16, 0xCD);
        EXPECT_TRUE(hdr_converter_to_p010(converter, out.data()));
        for (size_t i = out.size() - 16; i < out.size(); i++) EXPECT_EQ(out[i], 0xCD) << "wrote past the frame";
        out.resize(out.size() - 16);
        return out;
    }

    // One row of scRGB greys; with SDR white at 240 nits, 3.0 is SDR white.
    std::vector<uint8_t> sdr_row(HdrVideoConverter* converter, const std::vector<float>& greys, SdrRun run, UINT pitch)
    {
        FloatFrame f(converter->width, converter->height);
        for (UINT y = 0; y < f.height; y++)
            for (UINT x = 0; x < f.width; x++) {
                float v = greys[x % greys.size()];
                f.set(x, y, {v, v * 0.5f, v * 0.25f});
            }
        upload(converter, f);
        hdr_converter_set_sdr(converter, run.white, run.roll_off);
        std::vector<uint8_t> out((size_t)pitch * f.height, 0xCD);
        EXPECT_TRUE(hdr_converter_to_bgra(converter, out.data(), pitch));

        // The tone mapping of a still snip is the reference, within one level.
        std::vector<uint8_t> expected((size_t)f.width * 4 * f.height);
        tone_map_to_sdr(f.halfs.data(), (size_t)f.width * 4, expected.data(), (size_t)f.width * 4, f.width, f.height,
                        run.white, run.roll_off);
        for (UINT y = 0; y < f.height; y++) {
            for (UINT i = 0; i < f.width * 4; i++)
                EXPECT_NEAR(out[(size_t)y * pitch + i], expected[(size_t)y * f.width * 4 + i], 1)
                    << "pixel " << i / 4 << "," << y << " byte " << i % 4;
            for (UINT i = f.width * 4; i < pitch; i++) EXPECT_EQ(out[(size_t)y * pitch + i], 0xCD) << "row padding";
        }
        return std::vector<uint8_t>(out.begin(), out.begin() + f.width * 4);
    }
};

// 16 × 6: a row of edge values (80 and 100 nits, the PQ peak and beyond, black, a grey, negative
// light, a BT.2020 green, NaN), two rows of gradients, a 2 × 2 block of four different colours
// beside flat blocks, and two rows of a colour gradient.
FloatFrame test_frame()
{
    FloatFrame f(16, 6);
    const Rgb edges[16] = {{1, 1, 1},        {1.25f, 1.25f, 1.25f}, {125, 125, 125}, {60000, 60000, 60000},
                           {0, 0, 0},        {0.3f, 0.3f, 0.3f},    {-1, -1, -1},    {-0.4884f, 1.1246f, -0.0318f},
                           {1, 0, 0},        {0, 1, 0},             {0, 0, 1},       {NAN, 0.5f, 0.5f},
                           {0.01f, 0.01f, 0.01f}, {7, 7, 7},        {2, 0.5f, 0.1f}, {0.2f, 0.9f, 4}};
    for (UINT x = 0; x < 16; x++) f.set(x, 0, edges[x]);
    for (UINT x = 0; x < 16; x++) {
        float t = (float)x / 15.0f;
        f.set(x, 1, {t * t * 125, t * t * 125, t * t * 125});
        f.set(x, 2, {t * 2, 1 - t, 0.5f + t});
    }
    for (UINT x = 0; x < 16; x += 2) {
        const Rgb block[4] = {{1, 0.2f, 0.1f}, {0.1f, 1, 0.3f}, {0.2f, 0.3f, 3}, {6, 6, 0.5f}};
        const Rgb flat = {0.1f * (float)x, 0.5f, 0.25f};
        for (UINT i = 0; i < 4; i++) f.set(x + (i & 1), 3 + (i >> 1), x == 4 ? block[i] : flat);
    }
    for (UINT x = 0; x < 16; x++) f.set(x, 5, {(float)x / 3.0f, 0.5f, (float)(15 - x) / 5.0f});
    return f;
}

TEST_F(HdrVideo, P010EqualsTheReferenceWithinOneCode)
{
    HdrVideoConverter* converter = hdr_converter_create(device, context, 16, 6);
    ASSERT_NE(converter, nullptr);
    FloatFrame frames[2] = {test_frame(), FloatFrame(16, 6)};
    frames[1].fill({0.5f, 0.25f, 2});  // the next frame replaces the first entirely
    for (const FloatFrame& frame : frames) {
        std::vector<uint8_t> expected(16 * 6 * 3);
        p010_frame_from_scrgb(frame.halfs.data(), 16 * 4, 16, 6, expected.data());
        std::vector<uint8_t> got = to_p010(converter, frame);
        for (size_t i = 0; i < 16 * 6 * 3 / 2; i++) {
            bool luma = i < 16 * 6;
            SCOPED_TRACE(luma ? "Y at " + std::to_string(i % 16) + "," + std::to_string(i / 16)
                              : std::string(i % 2 ? "Cr" : "Cb") + " of block " + std::to_string((i - 96) / 2));
            EXPECT_NEAR(word_at(got, i), word_at(expected, i), 64);
        }
    }
    hdr_converter_destroy(converter);
}

// Peak and mean come from the PQ-coded luma words: a frame half at 100 nits and half black has
// the peak of 100 nits and the mean of the mean word, not of the mean light.
TEST_F(HdrVideo, PeakAndMeanLight)
{
    const struct {
        const char* what;
        Rgb left, right;  // each half of the frame
        uint16_t peak_word;
        double mean_word, peak_nits, mean_nits;
    } cases[] = {
        {"scRGB white", {1, 1, 1}, {1, 1, 1}, 31335, 31335, 80, 80},
        {"100 nits beside black", {1.25f, 1.25f, 1.25f}, {0, 0, 0}, 32581, (32581 + 4096) / 2.0, 100,
         pq_code_to_nits((32581 + 4096) / 2.0 / 64)},
        {"beyond the PQ peak", {1000, 1000, 1000}, {0, 0, 0}, 60160, (60160 + 4096) / 2.0, 10000,
         pq_code_to_nits((60160 + 4096) / 2.0 / 64)},
        {"black", {0, 0, 0}, {0, 0, 0}, 4096, 4096, 0, 0},
    };
    HdrVideoConverter* converter = hdr_converter_create(device, context, 8, 4);
    ASSERT_NE(converter, nullptr);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        FloatFrame f(8, 4);
        for (UINT y = 0; y < 4; y++)
            for (UINT x = 0; x < 8; x++) f.set(x, y, x < 4 ? c.left : c.right);
        to_p010(converter, f);
        EXPECT_NEAR(converter->peak_word, c.peak_word, 64);
        EXPECT_NEAR(converter->mean_word, c.mean_word, 64);
        double peak = -1, mean = -1;
        hdr_converter_light_levels(converter, &peak, &mean);
        // One code is about 1 % of the light around 100 nits.
        EXPECT_NEAR(peak, c.peak_nits, c.peak_nits * 0.02);
        EXPECT_NEAR(mean, c.mean_nits, c.mean_nits * 0.02);
    }
    hdr_converter_destroy(converter);
}

TEST_F(HdrVideo, EightBitFramesClipOrRollOff)
{
    // Red of each pixel: the shoulder starts at 0.75 × 3.0 = 2.25 and still rises at 4 × 3.0.
    const std::vector<float> greys = {0, 0.5f, 1, 2.25f, 2.4f, 3, 4.5f, 6, 9, 12, 30, 300};
    HdrVideoConverter* converter = hdr_converter_create(device, context, 12, 2);
    ASSERT_NE(converter, nullptr);
    EXPECT_EQ(converter->sdr_target, nullptr) << "8-bit objects before the first 8-bit frame";
    to_p010(converter, FloatFrame(12, 2));
    EXPECT_EQ(converter->constants, nullptr);

    std::vector<uint8_t> clip = sdr_row(converter, greys, {240, 0}, 12 * 4 + 12);
    for (size_t i = 0; i < greys.size(); i++) {
        if (greys[i] >= 3) {
            EXPECT_EQ(clip[i * 4 + 2], 255) << "red of " << greys[i];
        } else {
            EXPECT_LT(clip[i * 4 + 2], 255) << "red of " << greys[i];
        }
        EXPECT_EQ(clip[i * 4 + 3], 255) << "alpha";
    }
    std::vector<uint8_t> roll = sdr_row(converter, greys, {240, 1}, 12 * 4);
    for (size_t i = 4; i < greys.size() - 2; i++)
        EXPECT_GT(roll[i * 4 + 2], roll[(i - 1) * 4 + 2]) << "red of " << greys[i] << " is not above " << greys[i - 1];
    EXPECT_EQ(roll[2 * 4 + 2], clip[2 * 4 + 2]) << "below the knee both curves agree";
    hdr_converter_destroy(converter);
}

// An unknown SDR white (0) is 80 nits: scRGB 1.0 is full white, 0.5 the sRGB of a half.
TEST_F(HdrVideo, SdrWhiteZeroIsEighty)
{
    const std::vector<float> greys = {0.5f, 1, 2, 0.25f};
    HdrVideoConverter* converter = hdr_converter_create(device, context, 4, 2);
    ASSERT_NE(converter, nullptr);
    std::vector<uint8_t> unknown = sdr_row(converter, greys, {0, 0}, 16);
    std::vector<uint8_t> eighty = sdr_row(converter, greys, {80, 0}, 16);
    EXPECT_EQ(unknown, eighty);
    EXPECT_NEAR(unknown[0 * 4 + 2], 188, 1);
    EXPECT_EQ(unknown[1 * 4 + 2], 255);
    hdr_converter_destroy(converter);
}

TEST_F(HdrVideo, RefusedSizesAndNone)
{
    const struct {
        bool device, context;
        UINT width, height;
    } refused[] = {{true, true, 15, 6}, {true, true, 16, 7}, {true, true, 0, 6}, {true, true, 2, 0},
                   {true, true, 1, 1},  {false, true, 16, 6}, {true, false, 16, 6}};
    for (const auto& r : refused)
        EXPECT_EQ(hdr_converter_create(r.device ? device : nullptr, r.context ? context : nullptr, r.width, r.height),
                  nullptr)
            << r.width << "x" << r.height << (r.device ? "" : " without a device") << (r.context ? "" : " without a context");

    HdrVideoConverter* smallest = hdr_converter_create(device, context, 2, 2);
    EXPECT_NE(smallest, nullptr) << "2 x 2 is a valid frame";
    hdr_converter_destroy(smallest);

    hdr_converter_destroy(nullptr);
    EXPECT_EQ(hdr_converter_source(nullptr), nullptr);
    double peak = -1, mean = -1;
    hdr_converter_light_levels(nullptr, &peak, &mean);
    EXPECT_EQ(peak, 0);
    EXPECT_EQ(mean, 0);
    uint8_t buffer[64];
    EXPECT_FALSE(hdr_converter_to_p010(nullptr, buffer));
    EXPECT_FALSE(hdr_converter_to_bgra(nullptr, buffer, 16));
    HdrVideoConverter* converter = hdr_converter_create(device, context, 2, 2);
    ASSERT_NE(converter, nullptr);
    EXPECT_FALSE(hdr_converter_to_p010(converter, nullptr));
    EXPECT_FALSE(hdr_converter_to_bgra(converter, nullptr, 8));
    EXPECT_FALSE(hdr_converter_to_bgra(converter, buffer, 4)) << "a pitch shorter than a row";
    hdr_converter_destroy(converter);
}

// The compiler of the system, except that one entry point is handed text that cannot compile.
struct BrokenCompiler {
    pD3DCompile real;
    const char* broken_entry;
    int calls;
};
BrokenCompiler g_broken;

HRESULT WINAPI broken_compile(LPCVOID text, SIZE_T size, LPCSTR name, const D3D_SHADER_MACRO* defines,
                              ID3DInclude* include, LPCSTR entry, LPCSTR target, UINT flags, UINT effect_flags,
                              ID3DBlob** code, ID3DBlob** errors)
{
    static const char BROKEN[] = "float4 PSChroma() : SV_Target { return undefined_name; }";
    g_broken.calls++;
    if (g_broken.broken_entry && strcmp(entry, g_broken.broken_entry) == 0) {
        text = BROKEN;
        size = sizeof BROKEN - 1;
    }
    return g_broken.real(text, size, name, defines, include, entry, target, flags, effect_flags, code, errors);
}

// A compile failure after every texture was made: the compiler's message is logged, creation
// gives none, and everything made so far is released (the fixture checks the device's count).
TEST_F(HdrVideo, CompileFailureLogsAndReleasesEverything)
{
    std::wstring log_path = test_data_dir() + L"\\Vistrel.log";
    DeleteFileW(log_path.c_str());
    log_set_enabled(1);
    g_broken = {shader_compiler(), "PSChroma", 0};
    ASSERT_NE(g_broken.real, nullptr);
    shader_compiler_replace(broken_compile);

    EXPECT_EQ(hdr_converter_create(device, context, 16, 6), nullptr);
    EXPECT_EQ(g_broken.calls, 3) << "compiling stops at the first failure";
    g_broken.broken_entry = nullptr;
    HdrVideoConverter* converter = hdr_converter_create(device, context, 16, 6);
    EXPECT_NE(converter, nullptr) << "the next recording compiles again";
    hdr_converter_destroy(converter);

    shader_compiler_replace(nullptr);
    log_set_enabled(0);
    std::string log = test_read_file(log_path);
    EXPECT_NE(log.find("hdrvideo: shader compile said "), std::string::npos) << log;
    EXPECT_NE(log.find("undefined_name"), std::string::npos) << "the compiler's own text: " << log;
    DeleteFileW(log_path.c_str());
}

// A frame that lies turned in the source, as a turned display's surface holds it, converts to the
// frame the same picture gives upright: every turn, both conversions. The test frame's 2 × 2
// blocks differ, so a chroma pass that averaged the wrong four pixels would show.
TEST_F(HdrVideo, TurnedSourceConvertsUpright)
{
    const FloatFrame frame = test_frame();
    const std::vector<uint8_t> picture((const uint8_t*)frame.halfs.data(),
                                       (const uint8_t*)(frame.halfs.data() + frame.halfs.size()));
    HdrVideoConverter* upright = hdr_converter_create(device, context, 16, 6);
    HdrVideoConverter* turned = hdr_converter_create(device, context, 16, 6);
    ASSERT_TRUE(upright && turned);
    const std::vector<uint8_t> want_p010 = to_p010(upright, frame);
    std::vector<uint8_t> want_bgra(16 * 6 * 4);
    ASSERT_TRUE(hdr_converter_to_bgra(upright, want_bgra.data(), 16 * 4));
    EXPECT_EQ(hdr_converter_rotate(nullptr, VIDEO_TURN_90), 0);

    const struct {
        const char* what;
        DXGI_MODE_ROTATION rotation;
        uint32_t quarters;
    } cases[] = {
        {"upright", DXGI_MODE_ROTATION_IDENTITY, VIDEO_TURN_NONE},
        {"portrait", DXGI_MODE_ROTATION_ROTATE90, VIDEO_TURN_90},
        {"upside down", DXGI_MODE_ROTATION_ROTATE180, VIDEO_TURN_180},
        {"flipped portrait", DXGI_MODE_ROTATION_ROTATE270, VIDEO_TURN_270},
        {"upright again", DXGI_MODE_ROTATION_IDENTITY, VIDEO_TURN_NONE},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_EQ(hdr_converter_rotate(turned, c.quarters), 1);
        UINT sw = 0, sh = 0;
        std::vector<uint8_t> surface = fake_surface_of(picture, 16, 6, c.rotation, &sw, &sh, 8);
        D3D11_TEXTURE2D_DESC desc;
        hdr_converter_source(turned)->GetDesc(&desc);
        EXPECT_EQ(desc.Width, sw) << "the source has the surface's shape";
        EXPECT_EQ(desc.Height, sh);
        context->UpdateSubresource(hdr_converter_source(turned), 0, nullptr, surface.data(), sw * 8, 0);
        std::vector<uint8_t> p010(16 * 6 * 3), bgra(16 * 6 * 4);
        ASSERT_TRUE(hdr_converter_to_p010(turned, p010.data()));
        ASSERT_TRUE(hdr_converter_to_bgra(turned, bgra.data(), 16 * 4));
        EXPECT_EQ(p010, want_p010);
        EXPECT_EQ(bgra, want_bgra);
    }
    hdr_converter_destroy(turned);
    hdr_converter_destroy(upright);
}

} // namespace
