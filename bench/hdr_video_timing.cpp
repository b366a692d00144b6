// One-off measurement, not a test: the whole conversion of a 1920 × 1080 float frame (draws,
// copies to staging, read-back into memory) on the device the program gets, under Wine the
// software rasteriser. Prints the median time per frame of the P010 and the 8-bit path.
//   scripts/wine-env.sh run build/host/wine build/win/hdr_video_timing.exe
#define WIN32_LEAN_AND_MEAN
#include <windows.h>
#include <d3d11.h>

#include <stdio.h>

#include <algorithm>
#include <vector>

#include "capture/half.h"
#include "record/hdr_video.h"

namespace {

const UINT W = 1920, H = 1080;
const int RUNS = 15;

double now_ms()
{
    LARGE_INTEGER count, frequency;
    QueryPerformanceCounter(&count);
    QueryPerformanceFrequency(&frequency);
    return (double)count.QuadPart * 1000.0 / (double)frequency.QuadPart;
}

template <typename Convert> double median_ms(Convert convert)
{
    std::vector<double> times;
    convert();  // the first frame pays for driver set-up
    for (int i = 0; i < RUNS; i++) {
        double start = now_ms();
        if (!convert()) return -1;
        times.push_back(now_ms() - start);
    }
    std::sort(times.begin(), times.end());
    return times[times.size() / 2];
}

} // namespace

int main()
{
    ID3D11Device* device = nullptr;
    ID3D11DeviceContext* context = nullptr;
    if (FAILED(D3D11CreateDevice(nullptr, D3D_DRIVER_TYPE_HARDWARE, nullptr, 0, nullptr, 0, D3D11_SDK_VERSION, &device,
                                 nullptr, &context))) {
        fprintf(stderr, "no Direct3D 11 device\n");
        return 1;
    }
    HdrVideoConverter* converter = hdr_converter_create(device, context, W, H);
    if (!converter) {
        fprintf(stderr, "no converter\n");
        return 1;
    }
    // A desktop-like frame: gradients in SDR range with a band of highlights.
    std::vector<uint16_t> frame((size_t)W * H * 4);
    for (UINT y = 0; y < H; y++)
        for (UINT x = 0; x < W; x++) {
            uint16_t* p = &frame[((size_t)y * W + x) * 4];
            float k = y % 270 < 40 ? 6.0f : 1.0f;
            p[0] = float_to_half(k * (float)x / W);
            p[1] = float_to_half(k * (float)y / H);
            p[2] = float_to_half(0.5f);
            p[3] = float_to_half(1.0f);
        }
    context->UpdateSubresource(hdr_converter_source(converter), 0, nullptr, frame.data(), W * 8, 0);

    std::vector<uint8_t> p010((size_t)W * H * 3), bgra((size_t)W * H * 4);
    double p010_ms = median_ms([&] { return hdr_converter_to_p010(converter, p010.data()); });
    hdr_converter_set_sdr(converter, 240.0f, 1);
    double bgra_ms = median_ms([&] { return hdr_converter_to_bgra(converter, bgra.data(), W * 4); });
    printf("%ux%u, median of %d frames: P010 %.1f ms, 8-bit %.1f ms\n", W, H, RUNS, p010_ms, bgra_ms);

    hdr_converter_destroy(converter);
    context->Release();
    device->Release();
    return p010_ms < 0 || bgra_ms < 0;
}
