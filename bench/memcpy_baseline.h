// The floor a kernel's time is read against: memcpy of the same buffers the kernel touches, each
// once. A kernel that reads an 8-byte-per-pixel picture and writes a 4-byte one is compared with
// copying both; one that writes a 1-byte mask, with copying the mask. scripts/bench.sh pairs
// BM_<Kernel> and BM_<Kernel>/<variant> with BM_Memcpy/<Kernel> of the same program, registered
// as BENCHMARK_CAPTURE(BM_Memcpy, <Kernel>, bytes of each buffer...).
#pragma once
#include <benchmark/benchmark.h>

#include <string.h>

#include <initializer_list>
#include <vector>

template <typename... Sizes> void BM_Memcpy(benchmark::State& state, Sizes... sizes)
{
    std::vector<std::vector<unsigned char>> from, to;
    int64_t bytes = 0;
    for (size_t size : {(size_t)sizes...}) {
        // Filled, so every page is mapped before the timing starts.
        from.emplace_back(size, 0x55);
        to.emplace_back(size, 0xAA);
        bytes += (int64_t)size;
    }
    for (auto _ : state) {
        for (size_t i = 0; i < from.size(); i++) memcpy(to[i].data(), from[i].data(), from[i].size());
        for (std::vector<unsigned char>& buffer : to) benchmark::DoNotOptimize(buffer.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed((int64_t)state.iterations() * bytes);
}
