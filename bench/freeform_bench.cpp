// The freeform mask of a long hand-drawn outline over a 4K area, by the straightforward
// rasteriser the tests use as their yardstick and by the product's, then the time to apply such
// a mask to a 4K crop (8-bit and float). The product's label says how many times faster it ran
// than the reference in the same run. Each kernel has a memcpy baseline of the buffers it
// touches: the 1-byte mask for the rasterisers, the picture and the mask for applying it.
// A kernel whose result is wrong is not timed.
#include <benchmark/benchmark.h>

#include <math.h>
#include <stdio.h>
#include <string.h>
#include <time.h>

#include <random>
#include <vector>

#include "bench/memcpy_baseline.h"
#include "capture/half.h"
#include "capture/snip_image.h"
#include "overlay/freeform_raster.h"
#include "snip/crop.h"
#include "tests/support/freeform_reference.h"

namespace {

const long WIDTH = 3840;
const long HEIGHT = 2160;
const size_t PIXELS = (size_t)WIDTH * HEIGHT;
const int OUTLINE_POINTS = 8192;

// A mouse-drawn loop around most of the screen: an ellipse whose radius drifts, with a pixel or
// two of hand shake on every point (about 3 px apart), which makes many small self-crossings.
std::vector<POINT> make_outline()
{
    std::mt19937 rng(20240611);
    std::uniform_real_distribution<double> shake(-2.5, 2.5), drift(-1.5, 1.5);
    std::vector<POINT> points(OUTLINE_POINTS);
    double wander = 0;
    for (int i = 0; i < OUTLINE_POINTS; i++) {
        double a = 6.283185307179586 * i / OUTLINE_POINTS;
        wander = fmax(-60.0, fmin(60.0, wander + drift(rng)));
        double rx = 1700 + wander, ry = 950 + wander;
        points[i].x = (long)lround(1920 + rx * cos(a) + shake(rng));
        points[i].y = (long)lround(1080 + ry * sin(a) + shake(rng));
    }
    return points;
}

const std::vector<POINT>& outline()
{
    static const std::vector<POINT> points = make_outline();
    return points;
}

const RECT AREA = {0, 0, WIDTH, HEIGHT};

// CPU seconds per run of the reference, for the product's ratio; 0 until the reference has run.
double g_reference_seconds = 0;

void BM_RasterReference(benchmark::State& state)
{
    const std::vector<POINT>& points = outline();
    std::vector<uint8_t> mask(PIXELS);
    clock_t start = clock();
    for (auto _ : state) {
        reference_poly_mask_rasterize(points.data(), (int)points.size(), &AREA, mask.data(), (size_t)WIDTH);
        benchmark::DoNotOptimize(mask.data());
        benchmark::ClobberMemory();
    }
    g_reference_seconds = (double)(clock() - start) / CLOCKS_PER_SEC / (double)state.iterations();
    state.SetBytesProcessed((int64_t)state.iterations() * (int64_t)PIXELS);
}

void BM_RasterProduct(benchmark::State& state)
{
    const std::vector<POINT>& points = outline();
    std::vector<uint8_t> mask(PIXELS), expected(PIXELS);
    // A faster mask is only worth timing if it is the same mask.
    reference_poly_mask_rasterize(points.data(), (int)points.size(), &AREA, expected.data(), (size_t)WIDTH);
    poly_mask_rasterize(points.data(), (int)points.size(), &AREA, mask.data(), (size_t)WIDTH);
    if (mask != expected) {
        state.SkipWithError("the mask differs from the reference's");
        return;
    }
    clock_t start = clock();
    for (auto _ : state) {
        poly_mask_rasterize(points.data(), (int)points.size(), &AREA, mask.data(), (size_t)WIDTH);
        benchmark::DoNotOptimize(mask.data());
        benchmark::ClobberMemory();
    }
    double seconds = (double)(clock() - start) / CLOCKS_PER_SEC / (double)state.iterations();
    // A label, not a counter: the CSV output wants the same counters on every benchmark.
    if (g_reference_seconds > 0 && seconds > 0) {
        char label[64];
        snprintf(label, sizeof label, "%.1fx faster than the reference", g_reference_seconds / seconds);
        state.SetLabel(label);
    }
    state.SetBytesProcessed((int64_t)state.iterations() * (int64_t)PIXELS);
}

const std::vector<uint8_t>& mask()
{
    static std::vector<uint8_t> m;
    if (m.empty()) {
        m.resize(PIXELS);
        poly_mask_rasterize(outline().data(), OUTLINE_POINTS, &AREA, m.data(), (size_t)WIDTH);
    }
    return m;
}

// A desktop-like picture: gradients, opaque, with some highlights above SDR white in the float one.
SnipImage make_picture(int is_float)
{
    SnipImage image;
    if (!snip_image_alloc(&image, (uint32_t)WIDTH, (uint32_t)HEIGHT, is_float)) return image;
    for (long y = 0; y < HEIGHT; y++) {
        for (long x = 0; x < WIDTH; x++) {
            float fx = (float)x / WIDTH, fy = (float)y / HEIGHT;
            if (is_float) {
                uint16_t* p = (uint16_t*)(image.pixels + (size_t)y * image.stride) + x * 4;
                float boost = y % 270 < 40 ? 6.0f : 1.0f;
                p[0] = float_to_half(fx * boost);
                p[1] = float_to_half(fy);
                p[2] = float_to_half(0.5f * (fx + fy));
                p[3] = float_to_half(1.0f);
            } else {
                uint8_t* p = image.pixels + (size_t)y * image.stride + x * 4;
                p[0] = (uint8_t)(fx * 255);
                p[1] = (uint8_t)(fy * 255);
                p[2] = (uint8_t)((x ^ y) & 255);
                p[3] = 255;
            }
        }
    }
    return image;
}

// A few pixels of the applied mask against its definition (outside 0, inside unchanged, on the
// edge 8-bit B, G, R scaled to floor(v * m / 255) and A = m; float alpha m / 255), one of each
// kind found in the mask.
bool coverage_applied(const SnipImage& original, const SnipImage& work, const std::vector<uint8_t>& m)
{
    size_t probes[3] = {PIXELS, PIXELS, PIXELS};  // outside, inside, edge
    for (size_t i = 0; i < PIXELS; i++) {
        int kind = m[i] == 0 ? 0 : m[i] == 255 ? 1 : 2;
        if (probes[kind] == PIXELS) probes[kind] = i;
    }
    for (size_t i : probes) {
        if (i == PIXELS) return false;  // the outline left no pixel of this kind
        size_t at = (i / WIDTH) * original.stride;
        if (original.is_float) {
            const uint16_t* before = (const uint16_t*)(original.pixels + at) + (i % WIDTH) * 4;
            const uint16_t* after = (const uint16_t*)(work.pixels + at) + (i % WIDTH) * 4;
            float alpha = half_to_float(after[3]), expected = m[i] / 255.0f;
            if (alpha < expected - 0.001f || alpha > expected + 0.001f) return false;
            if (m[i] == 0 && (after[0] | after[1] | after[2])) return false;
            if (m[i] == 255 && memcmp(before, after, 6) != 0) return false;
        } else {
            const uint8_t* before = original.pixels + at + (i % WIDTH) * 4;
            const uint8_t* after = work.pixels + at + (i % WIDTH) * 4;
            for (int c = 0; c < 3; c++)
                if (after[c] != before[c] * m[i] / 255) return false;
            if (after[3] != m[i]) return false;
        }
    }
    return true;
}

// The picture is put back untimed before every run: applying a mask changes it in place.
void apply_coverage(benchmark::State& state, int is_float)
{
    SnipImage original = make_picture(is_float), work = make_picture(is_float);
    if (!original.pixels || !work.pixels) {
        state.SkipWithError("no memory for the picture");
        snip_image_free(&original);
        snip_image_free(&work);
        return;
    }
    const std::vector<uint8_t>& m = mask();
    size_t bytes = (size_t)original.stride * original.height;
    snip_apply_coverage(&work, m.data(), (size_t)WIDTH);
    if (!coverage_applied(original, work, m)) {
        state.SkipWithError("the applied mask gives wrong pixels: not timed");
        snip_image_free(&original);
        snip_image_free(&work);
        return;
    }
    for (auto _ : state) {
        state.PauseTiming();
        memcpy(work.pixels, original.pixels, bytes);
        state.ResumeTiming();
        snip_apply_coverage(&work, m.data(), (size_t)WIDTH);
        benchmark::DoNotOptimize(work.pixels);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed((int64_t)state.iterations() * (int64_t)(bytes + PIXELS));
    snip_image_free(&original);
    snip_image_free(&work);
}

void BM_ApplyMask8bit(benchmark::State& state) { apply_coverage(state, 0); }
void BM_ApplyMaskFloat(benchmark::State& state) { apply_coverage(state, 1); }

} // namespace

BENCHMARK_CAPTURE(BM_Memcpy, Raster, PIXELS)->Unit(benchmark::kMillisecond);
// The reference first: the product's ratio reads its time.
BENCHMARK(BM_RasterReference)->Name("BM_Raster/reference")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RasterProduct)->Name("BM_Raster/product")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Memcpy, ApplyMask8bit, PIXELS * 4, PIXELS)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ApplyMask8bit)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Memcpy, ApplyMaskFloat, PIXELS * 8, PIXELS)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ApplyMaskFloat)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
