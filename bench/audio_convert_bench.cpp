// One second of captured sound, float stereo at 48 kHz, converted to 16-bit in the 10 ms packets
// the capture thread sees, against copying the same input bytes with memcpy. A conversion that
// gets a small worked packet wrong is not timed at all.
#include <benchmark/benchmark.h>

#include <math.h>

#include <vector>

#include "bench/memcpy_baseline.h"
#include "record/audio_convert.h"

namespace {

const AudioMixFormat FLOAT_STEREO = {AUDIO_TAG_EXTENSIBLE, AUDIO_SUB_FLOAT, 2, 32, 32};
const uint32_t RATE = 48000, PACKET = 480;

bool worked_packet_converts()
{
    const float in[6] = {0.5f, -0.5f, 1.5f, -1.5f, 0.0f, 1.0f};
    int16_t out[6];
    audio_convert(&FLOAT_STEREO, (const uint8_t*)in, 3, 0, out, 2);
    const int16_t want[6] = {16384, -16384, 32767, -32768, 0, 32767};
    for (int i = 0; i < 6; i++)
        if (out[i] != want[i]) return false;
    return true;
}

void BM_AudioConvert(benchmark::State& state)
{
    if (!worked_packet_converts()) {
        state.SkipWithError("the conversion is wrong: not timed");
        return;
    }
    // A 1 kHz tone at half scale with a little of everything a real signal has.
    std::vector<float> in((size_t)RATE * 2);
    for (size_t i = 0; i < in.size(); i++) in[i] = 0.5f * sinf((float)(i / 2) * 6.2831853f * 1000.0f / RATE);
    std::vector<int16_t> out((size_t)PACKET * 2);
    for (auto _ : state) {
        for (uint32_t f = 0; f < RATE; f += PACKET) {
            audio_convert(&FLOAT_STEREO, (const uint8_t*)(in.data() + (size_t)f * 2), PACKET, 0, out.data(), 2);
            benchmark::DoNotOptimize(out.data());
        }
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed((int64_t)state.iterations() * (int64_t)(in.size() * sizeof(float)));
}

}  // namespace

BENCHMARK_CAPTURE(BM_Memcpy, AudioConvert, (size_t)RATE * 2 * sizeof(float))->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_AudioConvert)->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();
