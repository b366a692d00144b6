// Writes every test picture of tests/support/test_pictures as a PNG from our writer, beside the
// raw straight-colour RGBA a viewer must show, for the checks by outside tools in
// scripts/png-check.sh:  png_pictures <folder>  (prints "name width height depth" per picture).
// The HDR pictures go through the 16-bit writer; their raw samples are little-endian, the order
// ImageMagick reads raw 16-bit samples in.
#include <stdio.h>
#include <string.h>

#include <string>

#include "base/heap.h"
#include "snip/hdr_png.h"
#include "snip/png_writer.h"
#include "snip/straight_alpha.h"
#include "tests/support/test_pictures.h"

namespace {

int write_all(const std::string& path, const void* data, size_t size)
{
    FILE* f = fopen(path.c_str(), "wb");
    if (!f) return 0;
    int ok = fwrite(data, 1, size, f) == size;
    return fclose(f) == 0 && ok;
}

// The HDR form of a test picture: the file, and the formula's 16-bit words of each pixel.
int write_hdr(const std::string& folder, const TestPictureCase& c, std::string* name)
{
    *name = std::string("hdr_") + test_picture_name(c.kind) + "_" + std::to_string(c.width) + "x" +
            std::to_string(c.height);
    SnipImage image;
    if (!test_picture_make_hdr(&image, c.kind, c.width, c.height)) return 0;
    std::string raw;
    for (uint32_t y = 0; y < c.height; y++)
        for (uint32_t x = 0; x < c.width; x++) {
            uint16_t words[4];
            double nits;
            hdr_png_pixel((const uint16_t*)(image.pixels + (size_t)y * image.stride) + (size_t)x * 4, words, &nits);
            if (!hdr_png_has_alpha(&image)) words[3] = 65535;
            for (uint16_t w : words) raw += {(char)(w & 0xFF), (char)(w >> 8)};
        }
    uint64_t size = 0;
    uint8_t* png = png_write_hdr(&image, &size, nullptr);
    std::string base = folder + "/" + *name;
    int ok = png && write_all(base + ".png", png, (size_t)size) && write_all(base + ".rgba", raw.data(), raw.size());
    heap_free(png);
    snip_image_free(&image);
    return ok;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        fprintf(stderr, "usage: png_pictures <folder>\n");
        return 2;
    }
    for (size_t i = 0; i < TEST_PICTURE_CASE_COUNT; i++) {
        const TestPictureCase& c = TEST_PICTURE_CASES[i];
        std::string name = std::string(test_picture_name(c.kind)) + "_" + std::to_string(c.width) + "x" +
                           std::to_string(c.height);
        SnipImage image, straight;
        if (!test_picture_make(&image, c.kind, c.width, c.height) || !snip_image_unpremultiply(&image, &straight)) {
            fprintf(stderr, "png_pictures: no memory for %s\n", name.c_str());
            return 1;
        }
        uint64_t size = 0;
        uint8_t* png = png_write(&image, &size, nullptr);
        // The expected pixels in R, G, B, A order.
        for (size_t p = 0; p < (size_t)straight.stride * straight.height; p += 4) {
            uint8_t b = straight.pixels[p];
            straight.pixels[p] = straight.pixels[p + 2];
            straight.pixels[p + 2] = b;
        }
        std::string base = std::string(argv[1]) + "/" + name;
        int ok = png && write_all(base + ".png", png, (size_t)size) &&
                 write_all(base + ".rgba", straight.pixels, (size_t)straight.stride * straight.height);
        heap_free(png);
        snip_image_free(&image);
        snip_image_free(&straight);
        if (!ok) {
            fprintf(stderr, "png_pictures: writing %s failed\n", name.c_str());
            return 1;
        }
        printf("%s %u %u 8\n", name.c_str(), c.width, c.height);
        // Every kind once as HDR, in the sizes that do not take long to check.
        if ((uint64_t)c.width * c.height > 200000) continue;
        if (!write_hdr(argv[1], c, &name)) {
            fprintf(stderr, "png_pictures: writing %s failed\n", name.c_str());
            return 1;
        }
        printf("%s %u %u 16\n", name.c_str(), c.width, c.height);
    }
    return 0;
}
