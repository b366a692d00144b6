// The CPU side of an 8-bit frame of a turned display: the mapped capture texture, which holds
// the frame as the display's surface does (turned, at the driver's padded row pitch), packed
// upright into the media buffer. Read against memcpy of the same bytes, like the upright copy; a
// packing that puts a pixel in the wrong place is not timed.
#include <benchmark/benchmark.h>

#include <string.h>

#include <vector>

#include "bench/memcpy_baseline.h"
#include "record/video_plan.h"

namespace {

// Drivers pad staging rows; 256-byte alignment is a common pitch.
size_t pitch_of(uint32_t width) { return ((size_t)width * 4 + 255) / 256 * 256 + 256; }

// Pixel (x, y) of the upright frame, wherever the turn put it.
bool pixel_right(const std::vector<uint8_t>& packed, const std::vector<uint8_t>& capture, size_t pitch,
                 uint32_t width, uint32_t height, uint32_t quarters, uint32_t x, uint32_t y)
{
    VideoTurn t = video_turn(quarters, width, height);
    size_t sx = (size_t)(t.origin_x + (int32_t)x * t.right_x + (int32_t)y * t.down_x);
    size_t sy = (size_t)(t.origin_y + (int32_t)x * t.right_y + (int32_t)y * t.down_y);
    return memcmp(&packed[((size_t)y * width + x) * 4], &capture[sy * pitch + sx * 4], 4) == 0;
}

void video_pack(benchmark::State& state, uint32_t width, uint32_t height, uint32_t quarters)
{
    uint32_t capture_width, capture_height;
    video_turned_size(quarters, width, height, &capture_width, &capture_height);
    size_t pitch = pitch_of(capture_width);
    std::vector<uint8_t> capture(pitch * capture_height);
    for (size_t i = 0; i < capture.size(); i++) capture[i] = (uint8_t)(i * 7 + i / 4093);
    std::vector<uint8_t> packed((size_t)width * height * 4, 0);
    video_pack_turned(packed.data(), capture.data(), pitch, width, height, quarters);
    for (uint32_t y : {0u, height / 3, height - 1})
        for (uint32_t x : {0u, width / 2 + 1, width - 1})
            if (!pixel_right(packed, capture, pitch, width, height, quarters, x, y)) {
                state.SkipWithError("frame packed wrongly");
                return;
            }
    for (auto _ : state) {
        video_pack_turned(packed.data(), capture.data(), pitch, width, height, quarters);
        benchmark::DoNotOptimize(packed.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed((int64_t)state.iterations() * (int64_t)packed.size());
}

// A whole display: a portrait one (turned a quarter either way) gives a portrait frame.
void whole_display(benchmark::State& state, uint32_t long_side, uint32_t short_side, uint32_t quarters)
{
    if (quarters & 1) video_pack(state, short_side, long_side, quarters);
    else video_pack(state, long_side, short_side, quarters);
}
void BM_VideoPack1080p(benchmark::State& state, uint32_t quarters) { whole_display(state, 1920, 1080, quarters); }
void BM_VideoPack2160p(benchmark::State& state, uint32_t quarters) { whole_display(state, 3840, 2160, quarters); }

}  // namespace

BENCHMARK_CAPTURE(BM_Memcpy, VideoPack1080p, (size_t)1920 * 1080 * 4)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_VideoPack1080p, upright, (uint32_t)VIDEO_TURN_NONE)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_VideoPack1080p, portrait, (uint32_t)VIDEO_TURN_90)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_VideoPack1080p, upside_down, (uint32_t)VIDEO_TURN_180)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_VideoPack1080p, portrait_flipped, (uint32_t)VIDEO_TURN_270)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Memcpy, VideoPack2160p, (size_t)3840 * 2160 * 4)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_VideoPack2160p, upright, (uint32_t)VIDEO_TURN_NONE)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_VideoPack2160p, portrait, (uint32_t)VIDEO_TURN_90)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_VideoPack2160p, upside_down, (uint32_t)VIDEO_TURN_180)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_VideoPack2160p, portrait_flipped, (uint32_t)VIDEO_TURN_270)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
