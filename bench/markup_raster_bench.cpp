// A marked-up 4K snip: 50 assorted marks (arrows, rectangles, highlighter strokes of 200 points,
// numbered steps, texts through a fake renderer, a few pixelated areas) drawn into a 3840 x 2160
// 8-bit picture, as the save does once before encoding. The baseline copies the picture once.
// The picture is put back untimed before every run, since the marks change it in place.
#include <benchmark/benchmark.h>

#include <math.h>
#include <string.h>

#include <random>
#include <vector>

#include "bench/memcpy_baseline.h"
#include "capture/snip_image.h"
#include "snip/markup_raster.h"
#include "tests/support/markup_sketch.h"

namespace {

const uint32_t WIDTH = 3840;
const uint32_t HEIGHT = 2160;
const size_t PICTURE_BYTES = (size_t)WIDTH * HEIGHT * 4;
const int STROKE_POINTS = 200;

MarkPoint random_point(std::mt19937& rng)
{
    std::uniform_int_distribution<int32_t> x(0, WIDTH - 1), y(0, HEIGHT - 1);
    return {x(rng), y(rng)};
}

// A hand-drawn stroke: a wandering path of short steps (about 6 px, as the mouse reports them).
std::vector<MarkPoint> make_stroke(std::mt19937& rng)
{
    std::uniform_real_distribution<double> turn(-0.35, 0.35);
    MarkPoint start = random_point(rng);
    double x = start.x, y = start.y, heading = std::uniform_real_distribution<double>(0, 6.283)(rng);
    std::vector<MarkPoint> points;
    for (int i = 0; i < STROKE_POINTS; i++) {
        points.push_back({(int32_t)lround(x), (int32_t)lround(y)});
        heading += turn(rng);
        x += 6 * cos(heading);
        y += 6 * sin(heading);
    }
    return points;
}

// Ten arrows, ten strokes, ten texts or steps, sixteen rectangles and four pixelated areas, mixed;
// sizes as people draw them (arrows of 100..800 px, rectangles up to a third of the screen across,
// pixelated areas of a few hundred pixels).
std::vector<SketchMark> make_marks()
{
    std::mt19937 rng(20240612);
    std::uniform_int_distribution<int> span(100, 800), side(60, 1200), small(80, 400), colour(0, MARK_COLOURS - 1),
        width(0, MARK_WIDTHS - 1);
    static const wchar_t* const texts[] = {L"Click here", L"Wrong value", L"See the log", L"OK"};
    std::vector<SketchMark> marks;
    for (int i = 0; i < 50; i++) {
        uint8_t c = (uint8_t)colour(rng), w = (uint8_t)width(rng);
        MarkPoint a = random_point(rng);
        switch (i % 5 == 4 && i < 20 ? 5 : i % 5) {
        case 0: {
            double angle = std::uniform_real_distribution<double>(0, 6.283)(rng), length = span(rng);
            MarkPoint b = {a.x + (int32_t)lround(length * cos(angle)), a.y + (int32_t)lround(length * sin(angle))};
            marks.push_back(sketch_arrow(c, w, a, b));
            break;
        }
        case 1: marks.push_back(sketch_rect(c, w, a, {a.x + side(rng), a.y + side(rng) / 2})); break;
        case 2: marks.push_back(sketch_highlight(c, w, make_stroke(rng))); break;
        case 3:
            marks.push_back(i % 2 ? sketch_text(c, w, a, texts[i % 4]) : sketch_step(c, w, a, (uint32_t)i / 5 + 1));
            break;
        case 4: marks.push_back(sketch_rect(c, w, a, {a.x + side(rng), a.y + side(rng) / 2})); break;
        case 5: marks.push_back(sketch_pixelate(a, {a.x + small(rng), a.y + small(rng)})); break;
        }
    }
    return marks;
}

// A desktop-like opaque picture: gradients and a pattern, so pixelation has something to average.
void fill_picture(SnipImage* image)
{
    for (uint32_t y = 0; y < HEIGHT; y++) {
        uint8_t* p = image->pixels + (size_t)y * image->stride;
        for (uint32_t x = 0; x < WIDTH; x++, p += 4) {
            p[0] = (uint8_t)(x * 255 / WIDTH);
            p[1] = (uint8_t)(y * 255 / HEIGHT);
            p[2] = (uint8_t)((x ^ y) & 255);
            p[3] = 255;
        }
    }
}

void BM_Markup(benchmark::State& state)
{
    SnipImage original = {}, work = {};
    if (!snip_image_alloc_8bit(&original, WIDTH, HEIGHT) || !snip_image_alloc_8bit(&work, WIDTH, HEIGHT)) {
        state.SkipWithError("no memory for the picture");
        snip_image_free(&original);
        snip_image_free(&work);
        return;
    }
    fill_picture(&original);
    MarkupSketch sketch;
    sketch_make(&sketch, make_marks());
    FakeFont font = {};
    MarkupRenderParams params = {144, fake_text_render, &font};
    // Marks that drew nothing would make a quick, meaningless time.
    memcpy(work.pixels, original.pixels, PICTURE_BYTES);
    if (!markup_render(&work, &sketch.markup, &params) || memcmp(work.pixels, original.pixels, PICTURE_BYTES) == 0) {
        state.SkipWithError("the marks were not drawn: not timed");
    } else {
        for (auto _ : state) {
            state.PauseTiming();
            memcpy(work.pixels, original.pixels, PICTURE_BYTES);
            state.ResumeTiming();
            markup_render(&work, &sketch.markup, &params);
            benchmark::DoNotOptimize(work.pixels);
            benchmark::ClobberMemory();
        }
        state.SetBytesProcessed((int64_t)state.iterations() * (int64_t)PICTURE_BYTES);
    }
    snip_image_free(&original);
    snip_image_free(&work);
}

} // namespace

BENCHMARK_CAPTURE(BM_Memcpy, Markup, PICTURE_BYTES)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Markup)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
