// The CPU side of an 8-bit recording frame: the mapped staging texture's rows (at the driver's
// row pitch, wider than the frame) packed into a fresh media buffer. Read against memcpy of the
// same bytes; a copy that gets the rows wrong is not timed.
#include <benchmark/benchmark.h>

#include <string.h>

#include <vector>

#include "bench/memcpy_baseline.h"
#include "record/record_clock.h"

namespace {

// Drivers pad staging rows; 256-byte alignment is a common pitch.
size_t pitch_of(uint32_t width) { return ((size_t)width * 4 + 255) / 256 * 256 + 256; }

void record_rows(benchmark::State& state, uint32_t width, uint32_t height)
{
    size_t row = (size_t)width * 4, pitch = pitch_of(width);
    std::vector<uint8_t> mapped(pitch * height);
    for (size_t i = 0; i < mapped.size(); i++) mapped[i] = (uint8_t)(i * 7);
    std::vector<uint8_t> packed(row * height, 0);
    record_copy_rows(packed.data(), mapped.data(), pitch, row, height);
    for (uint32_t y : {0u, height / 2, height - 1}) {
        if (memcmp(&packed[y * row], &mapped[y * pitch], row) != 0) {
            state.SkipWithError("rows packed wrongly");
            return;
        }
    }
    for (auto _ : state) {
        record_copy_rows(packed.data(), mapped.data(), pitch, row, height);
        benchmark::DoNotOptimize(packed.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed((int64_t)state.iterations() * (int64_t)(row * height));
}

void BM_RecordRows1080p(benchmark::State& state) { record_rows(state, 1920, 1080); }
void BM_RecordRows2160p(benchmark::State& state) { record_rows(state, 3840, 2160); }

}  // namespace

BENCHMARK_CAPTURE(BM_Memcpy, RecordRows1080p, (size_t)1920 * 1080 * 4)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RecordRows1080p)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Memcpy, RecordRows2160p, (size_t)3840 * 2160 * 4)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RecordRows2160p)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
