// The CPU side of a P010 frame: the two read-back planes copied into the encoder's buffer while
// the luma's peak and sum are taken, against copying the same bytes with memcpy. The source rows
// come at a staging pitch, as a mapped texture gives them. A kernel whose peak or sum is wrong on
// a small worked frame is not timed at all.
#include <benchmark/benchmark.h>

#include <string.h>

#include <vector>

#include "bench/memcpy_baseline.h"
#include "record/p010.h"

namespace {

size_t staging_pitch(uint32_t width) { return ((size_t)width * 2 + 255) / 256 * 256; }

// 4 × 2 words, pitch 16 bytes with padding that holds the largest word: peak 60160, sum 4096 × 7
// + 60160.
bool worked_frame_measures()
{
    std::vector<uint16_t> src(8 * 2, 0xFFFF);
    for (int i = 0; i < 4; i++) src[i] = src[8 + i] = 4096;
    src[8 + 3] = 60160;
    uint8_t dst[16];
    P010LumaStats stats = p010_luma_copy((const uint8_t*)src.data(), 16, 4, 2, dst);
    return stats.peak == 60160 && stats.sum == 4096u * 7 + 60160;
}

void BM_P010Frame(benchmark::State& state, uint32_t width, uint32_t height)
{
    if (!worked_frame_measures()) {
        state.SkipWithError("the luma copy measures wrongly: not timed");
        return;
    }
    const size_t pitch = staging_pitch(width);
    // A desktop-like luma: mostly one level with a ramp, so the peak moves now and then.
    std::vector<uint16_t> luma(pitch / 2 * height);
    for (size_t i = 0; i < luma.size(); i++) luma[i] = (uint16_t)(4096 + (i % 977) * 57);
    std::vector<uint16_t> chroma(pitch / 2 * (height / 2), 32768);
    std::vector<uint8_t> frame((size_t)width * height * 3);
    for (auto _ : state) {
        P010LumaStats stats = p010_luma_copy((const uint8_t*)luma.data(), pitch, width, height, frame.data());
        p010_rows_copy((const uint8_t*)chroma.data(), pitch, frame.data() + (size_t)width * height * 2,
                       (size_t)width * 2, (size_t)width * 2, height / 2);
        benchmark::DoNotOptimize(stats);
        benchmark::DoNotOptimize(frame.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed((int64_t)state.iterations() * (int64_t)frame.size());
}

// One kernel name per size, so that each is read against the memcpy of its own bytes.
void BM_P010Frame1080p(benchmark::State& state) { BM_P010Frame(state, 1920, 1080); }
void BM_P010Frame2160p(benchmark::State& state) { BM_P010Frame(state, 3840, 2160); }

const size_t HD = (size_t)1920 * 1080, UHD = (size_t)3840 * 2160;

} // namespace

BENCHMARK_CAPTURE(BM_Memcpy, P010Frame1080p, HD * 2, HD)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_P010Frame1080p)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Memcpy, P010Frame2160p, UHD * 2, UHD)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_P010Frame2160p)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
