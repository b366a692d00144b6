// The imaging component's PNG encoder against our own (as the product calls it, strips on
// threads) on whole-screen pictures, under Wine or Windows: milliseconds (best of several runs)
// and bytes for each, side by side, and the chunk types each file carries. Then HDR pictures:
// our 16-bit HDR PNG beside the imaging component's JPEG XR (at the default quality and lossless)
// where this system has a JPEG XR encoder. Prints its tables; asserts nothing.
//   png_encode_timing [screenshot.bgra width height]   (raw BGRA rows, e.g. from ffmpeg x11grab)
#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <stdio.h>
#include <stdlib.h>

#include <string>
#include <vector>

#include "base/heap.h"
#include "snip/encode.h"
#include "tests/support/test_pictures.h"
#include "tests/support/wic_files.h"

namespace {

typedef uint8_t* (*Encoder)(const SnipImage*, uint64_t*);

double now_ms(void)
{
    LARGE_INTEGER t, f;
    QueryPerformanceCounter(&t);
    QueryPerformanceFrequency(&f);
    return (double)t.QuadPart * 1000.0 / (double)f.QuadPart;
}

// Best of runs; the last file image is kept in file.
double best_ms(Encoder encode, const SnipImage* image, int runs, std::string* file)
{
    double best = 1e30;
    for (int i = 0; i < runs; i++) {
        uint64_t size = 0;
        double start = now_ms();
        uint8_t* png = encode(image, &size);
        double ms = now_ms() - start;
        if (!png) return -1.0;
        if (ms < best) best = ms;
        file->assign((const char*)png, (size_t)size);
        heap_free(png);
    }
    return best;
}

std::string joined(const std::vector<std::string>& types)
{
    std::string s;
    for (const std::string& t : types) s += (s.empty() ? "" : " ") + t;
    return s;
}

// One row of the table; 0 when an encoder failed.
int compare(const char* name, const SnipImage* image)
{
    std::string wic, ours;
    double wic_ms = best_ms(encode_png_imaging, image, 2, &wic);
    double our_ms = best_ms(encode_png, image, 5, &ours);
    if (wic_ms < 0 || our_ms < 0) {
        printf("%-22s an encoder failed\n", name);
        return 0;
    }
    printf("%-22s %12.1f %12zu %12.1f %12zu %7.1f%%\n", name, wic_ms, wic.size(), our_ms, ours.size(),
           100.0 * (double)ours.size() / (double)wic.size());
    printf("%-22s chunks: imaging [%s], ours [%s]\n", "", joined(test_png_chunk_types(wic)).c_str(),
           joined(test_png_chunk_types(ours)).c_str());
    return 1;
}

int g_jxr_quality = 90;

uint8_t* jxr_at_quality(const SnipImage* image, uint64_t* size) { return encode_jxr(image, g_jxr_quality, size); }

// One HDR row: the 16-bit PNG and, where there is an encoder, JPEG XR at 90 and at 100.
int compare_hdr(const char* name, const SnipImage* image)
{
    std::string png, jxr;
    double png_ms = best_ms(encode_png_hdr, image, 5, &png);
    if (png_ms < 0) {
        printf("%-22s the HDR PNG failed\n", name);
        return 0;
    }
    printf("%-22s %12.1f %12zu  [%s]\n", name, png_ms, png.size(), joined(test_png_chunk_types(png)).c_str());
    for (int quality : {90, 100}) {
        g_jxr_quality = quality;
        double jxr_ms = best_ms(jxr_at_quality, image, 2, &jxr);
        if (jxr_ms < 0) printf("%-22s JPEG XR %d: no encoder on this system\n", "", quality);
        else printf("%-22s JPEG XR %3d: %9.1f ms %12zu B\n", "", quality, jxr_ms, jxr.size());
    }
    return 1;
}

} // namespace

int main(int argc, char** argv)
{
    CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE);
    if (!imaging_init()) {
        printf("no imaging component\n");
        return 1;
    }
    printf("%-22s %12s %12s %12s %12s %8s\n", "picture", "imaging ms", "imaging B", "ours ms", "ours B", "size");
    const uint32_t sizes[2][2] = {{1920, 1080}, {3840, 2160}};
    int failed = 0;
    for (const auto& wh : sizes)
        for (TestPictureKind kind : {TEST_PICTURE_PHOTO, TEST_PICTURE_TEXT, TEST_PICTURE_SOFT_EDGES}) {
            SnipImage image;
            if (!test_picture_make(&image, kind, wh[0], wh[1])) return 1;
            char name[64];
            snprintf(name, sizeof name, "%s %ux%u", test_picture_name(kind), wh[0], wh[1]);
            if (!compare(name, &image)) failed = 1;
            snip_image_free(&image);
        }
    printf("\n%-22s %12s %12s\n", "HDR picture", "16-bit ms", "16-bit B");
    for (const auto& wh : sizes) {
        SnipImage image;
        if (!test_picture_make_hdr(&image, TEST_PICTURE_PHOTO, wh[0], wh[1])) return 1;
        char name[64];
        snprintf(name, sizeof name, "hdr photo %ux%u", wh[0], wh[1]);
        if (!compare_hdr(name, &image)) failed = 1;
        snip_image_free(&image);
    }
    if (argc == 4) {
        SnipImage image;
        uint32_t width = (uint32_t)strtoul(argv[2], nullptr, 10), height = (uint32_t)strtoul(argv[3], nullptr, 10);
        if (!test_picture_load_raw(argv[1], width, height, &image)) {
            printf("cannot read %s as %ux%u BGRA\n", argv[1], width, height);
            return 1;
        }
        char name[64];
        snprintf(name, sizeof name, "screenshot %ux%u", width, height);
        if (!compare(name, &image)) failed = 1;
        snip_image_free(&image);
    }
    imaging_shutdown();
    CoUninitialize();
    return failed;
}
