// The PNG writer on whole-screen snips: 1920x1080 and 3840x2160, photo-like and text-like, and
// a real screenshot when one is given as raw BGRA after the benchmark flags:
//   png_bench [--benchmark_... flags] [screenshot.bgra width height]
// Each picture is written serially and with a runner of one thread per processor ("_threads",
// timed in wall-clock time, since the work is spread over threads).
// The label gives the file size and its ratio to the raw pixels. Each size is read against
// memcpy of its pixels (BM_Memcpy/PngWrite<height>). The photo-like pictures are written once
// more as HDR snips (half-float scRGB up to about 3 000 nits) into 16-bit PNG
// (BM_PngWriteHdr<height>, against memcpy of their 8-byte pixels).
#include <benchmark/benchmark.h>

#include <stdio.h>
#include <stdlib.h>

#include <algorithm>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "base/heap.h"
#include "bench/memcpy_baseline.h"
#include "snip/png_writer.h"
#include "tests/support/test_pictures.h"

namespace {

// Strips handed out one at a time to one thread per processor, the caller among them.
void run_on_threads(int count, void (*task)(void*, int), void* context)
{
    std::atomic<int> next(0);
    auto work = [&]() {
        for (int i; (i = next++) < count;) task(context, i);
    };
    int helpers = std::min<int>((int)std::thread::hardware_concurrency(), count) - 1;
    std::vector<std::thread> threads;
    for (int i = 0; i < helpers; i++) threads.emplace_back(work);
    work();
    for (std::thread& t : threads) t.join();
}

void bench_png(benchmark::State& state, const SnipImage* image, PngRunner runner)
{
    uint64_t size = 0;
    for (auto _ : state) {
        uint8_t* png = image->is_float ? png_write_hdr(image, &size, runner) : png_write(image, &size, runner);
        if (!png) {
            state.SkipWithError("png_write failed");
            return;
        }
        benchmark::DoNotOptimize(png);
        heap_free(png);
    }
    double raw = (double)image->width * image->height * image->bytes_per_pixel;
    char label[96];
    snprintf(label, sizeof label, "%llu bytes, %.1f%% of the pixels", (unsigned long long)size, 100.0 * size / raw);
    state.SetLabel(label);
    state.SetBytesProcessed((int64_t)state.iterations() * (int64_t)raw);
}

} // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    std::vector<SnipImage> images;
    const uint32_t sizes[2][2] = {{1920, 1080}, {3840, 2160}};
    images.reserve(12);
    for (const auto& wh : sizes) {
        std::string kernel = "PngWrite" + std::to_string(wh[1]);
        for (TestPictureKind kind : {TEST_PICTURE_PHOTO, TEST_PICTURE_TEXT}) {
            SnipImage image;
            if (!test_picture_make(&image, kind, wh[0], wh[1])) return 1;
            images.push_back(image);
            std::string name = "BM_" + kernel + "/" + test_picture_name(kind);
            benchmark::RegisterBenchmark(name.c_str(), bench_png, &images.back(), nullptr)
                ->Unit(benchmark::kMillisecond);
            benchmark::RegisterBenchmark((name + "_threads").c_str(), bench_png, &images.back(), run_on_threads)
                ->Unit(benchmark::kMillisecond)
                ->UseRealTime();
        }
        benchmark::RegisterBenchmark(("BM_Memcpy/" + kernel).c_str(), BM_Memcpy<size_t>,
                                     (size_t)wh[0] * wh[1] * 4)->Unit(benchmark::kMillisecond);
        std::string hdr_kernel = "PngWriteHdr" + std::to_string(wh[1]);
        SnipImage hdr;
        if (!test_picture_make_hdr(&hdr, TEST_PICTURE_PHOTO, wh[0], wh[1])) return 1;
        images.push_back(hdr);
        std::string name = "BM_" + hdr_kernel + "/photo";
        benchmark::RegisterBenchmark(name.c_str(), bench_png, &images.back(), nullptr)->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark((name + "_threads").c_str(), bench_png, &images.back(), run_on_threads)
            ->Unit(benchmark::kMillisecond)
            ->UseRealTime();
        benchmark::RegisterBenchmark(("BM_Memcpy/" + hdr_kernel).c_str(), BM_Memcpy<size_t>,
                                     (size_t)wh[0] * wh[1] * 8)->Unit(benchmark::kMillisecond);
    }
    if (argc == 4) {
        SnipImage image;
        uint32_t width = (uint32_t)strtoul(argv[2], nullptr, 10), height = (uint32_t)strtoul(argv[3], nullptr, 10);
        if (!test_picture_load_raw(argv[1], width, height, &image)) {
            fprintf(stderr, "png_bench: cannot read %s as %ux%u BGRA\n", argv[1], width, height);
            return 1;
        }
        images.push_back(image);
        benchmark::RegisterBenchmark("BM_PngWriteScreenshot/file", bench_png, &images.back(), nullptr)
            ->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark("BM_PngWriteScreenshot/file_threads", bench_png, &images.back(), run_on_threads)
            ->Unit(benchmark::kMillisecond)
            ->UseRealTime();
        benchmark::RegisterBenchmark("BM_Memcpy/PngWriteScreenshot", BM_Memcpy<size_t>, (size_t)image.stride * height)
            ->Unit(benchmark::kMillisecond);
    } else if (argc != 1) {
        fprintf(stderr, "usage: png_bench [benchmark flags] [screenshot.bgra width height]\n");
        return 2;
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    for (SnipImage& image : images) snip_image_free(&image);
    return 0;
}
