// Tone mapping of a 4K float snip against copying the same bytes with memcpy: the mapping reads
// 8 bytes and writes 4 per pixel, so the copy of both amounts is the floor it is compared with.
// A kernel that gets a few hand-worked pixels wrong is not timed at all.
#include <benchmark/benchmark.h>

#include <string.h>

#include <vector>

#include "bench/memcpy_baseline.h"
#include "capture/half.h"
#include "capture/hdr.h"

namespace {

const uint32_t WIDTH = 3840;
const uint32_t HEIGHT = 2160;
const size_t PIXELS = (size_t)WIDTH * HEIGHT;
const float SDR_WHITE_NITS = 80.0f;

// A desktop-like picture: smooth gradients in SDR range, with a band of highlights up to eight
// times SDR white and a scatter of out-of-gamut negatives, all opaque as captures are.
std::vector<uint16_t> make_picture()
{
    std::vector<uint16_t> px(PIXELS * 4);
    for (uint32_t y = 0; y < HEIGHT; y++) {
        for (uint32_t x = 0; x < WIDTH; x++) {
            float fx = (float)x / WIDTH, fy = (float)y / HEIGHT;
            float r = fx, g = fy, b = 0.5f * (fx + fy);
            if (y % 270 < 40) {
                r *= 8.0f;
                g *= 4.0f;
                b *= 2.0f;
            }
            if ((x * 7 + y * 13) % 97 == 0) b = -0.05f;
            uint16_t* p = &px[((size_t)y * WIDTH + x) * 4];
            p[0] = float_to_half(r);
            p[1] = float_to_half(g);
            p[2] = float_to_half(b);
            p[3] = 0x3C00;
        }
    }
    return px;
}

const std::vector<uint16_t>& picture()
{
    static const std::vector<uint16_t> px = make_picture();
    return px;
}

// Linear scRGB in, sRGB bytes out, worked by hand: 1.055 * v^(1/2.4) - 0.055, times 255, rounded.
// 0.25 -> 137 and 0.5 -> 188; 1.0 and 2.0 clip to 255, or with the roll-off (knee 0.75, span 0.25,
// decay 13/12) become 0.8015 -> 231 and 0.9211 -> 246; negatives are black. The last pixel is
// premultiplied at half alpha: 0.25 straight -> 137, times 0.5 -> 69, alpha 128.
struct Worked {
    float r, g, b, a;
    uint8_t clip[4], roll_off[4];  // B, G, R, A
} const WORKED[] = {
    {0.25f, 1.0f, 2.0f, 1.0f, {255, 255, 137, 255}, {246, 231, 137, 255}},
    {-0.05f, 0.0f, 0.5f, 1.0f, {188, 0, 0, 255}, {188, 0, 0, 255}},
    {0.125f, 0.0f, 0.0f, 0.5f, {0, 0, 69, 128}, {0, 0, 69, 128}},
};

bool worked_pixels_match(int roll_off)
{
    const size_t n = sizeof WORKED / sizeof WORKED[0];
    std::vector<uint16_t> src(n * 4);
    std::vector<uint8_t> dst(n * 4);
    for (size_t i = 0; i < n; i++) {
        src[i * 4 + 0] = float_to_half(WORKED[i].r);
        src[i * 4 + 1] = float_to_half(WORKED[i].g);
        src[i * 4 + 2] = float_to_half(WORKED[i].b);
        src[i * 4 + 3] = float_to_half(WORKED[i].a);
    }
    tone_map_to_sdr(src.data(), n * 4, dst.data(), n * 4, (uint32_t)n, 1, SDR_WHITE_NITS, roll_off);
    for (size_t i = 0; i < n; i++) {
        const uint8_t* expected = roll_off ? WORKED[i].roll_off : WORKED[i].clip;
        if (memcmp(&dst[i * 4], expected, 4) != 0) return false;
    }
    return true;
}

void BM_ToneMap(benchmark::State& state, int roll_off)
{
    if (!worked_pixels_match(roll_off)) {
        state.SkipWithError("tone mapping gives wrong pixels: not timed");
        return;
    }
    const std::vector<uint16_t>& src = picture();
    std::vector<uint8_t> dst(PIXELS * 4);
    for (auto _ : state) {
        tone_map_to_sdr(src.data(), (size_t)WIDTH * 4, dst.data(), (size_t)WIDTH * 4, WIDTH, HEIGHT, SDR_WHITE_NITS,
                        roll_off);
        benchmark::DoNotOptimize(dst.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed((int64_t)state.iterations() * (int64_t)(PIXELS * 8 + PIXELS * 4));
}

} // namespace

BENCHMARK_CAPTURE(BM_Memcpy, ToneMap, PIXELS * 8, PIXELS * 4)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_ToneMap, clip, 0)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_ToneMap, roll_off, 1)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
