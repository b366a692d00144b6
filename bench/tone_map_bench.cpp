// Tone mapping of a 4K float snip against copying the same bytes with memcpy: the mapping reads
// 8 bytes and writes 4 per pixel, so the copy of both amounts is the floor it is compared with.
#include <benchmark/benchmark.h>

#include <string.h>

#include <vector>

#include "capture/half.h"
#include "capture/hdr.h"

namespace {

const uint32_t WIDTH = 3840;
const uint32_t HEIGHT = 2160;
const size_t PIXELS = (size_t)WIDTH * HEIGHT;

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

void report_bytes(benchmark::State& state)
{
    state.SetBytesProcessed((int64_t)state.iterations() * (int64_t)(PIXELS * 8 + PIXELS * 4));
}

void tone_map(benchmark::State& state, int roll_off)
{
    const std::vector<uint16_t>& src = picture();
    std::vector<uint8_t> dst(PIXELS * 4);
    for (auto _ : state) {
        tone_map_to_sdr(src.data(), (size_t)WIDTH * 4, dst.data(), (size_t)WIDTH * 4, WIDTH, HEIGHT, 80.0f, roll_off);
        benchmark::DoNotOptimize(dst.data());
        benchmark::ClobberMemory();
    }
    report_bytes(state);
}

void BM_ToneMap(benchmark::State& state) { tone_map(state, 0); }
void BM_ToneMapRollOff(benchmark::State& state) { tone_map(state, 1); }

void BM_MemcpySameBytes(benchmark::State& state)
{
    const std::vector<uint16_t>& src = picture();
    std::vector<uint8_t> src_copy(PIXELS * 8);
    std::vector<uint8_t> dst(PIXELS * 4, 0x55);
    std::vector<uint8_t> dst_copy(PIXELS * 4);
    for (auto _ : state) {
        memcpy(src_copy.data(), src.data(), PIXELS * 8);
        memcpy(dst_copy.data(), dst.data(), PIXELS * 4);
        benchmark::DoNotOptimize(src_copy.data());
        benchmark::DoNotOptimize(dst_copy.data());
        benchmark::ClobberMemory();
    }
    report_bytes(state);
}

} // namespace

BENCHMARK(BM_MemcpySameBytes)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ToneMap)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ToneMapRollOff)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
