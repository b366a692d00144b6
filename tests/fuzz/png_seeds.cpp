// Writes the seed inputs of the PNG fuzz target (tests/fixtures/png_corpus): each kind of test
// picture at a small size, and pictures whose rows, repeated, fill several strips, with padded
// rows and every runner. Each seed keeps its pixels small; the header makes the picture larger.
//   png_seeds FOLDER
#include <stdio.h>
#include <string.h>

#include <string>
#include <vector>

#include "capture/snip_image.h"
#include "tests/fuzz/png_fuzz_one.h"
#include "tests/support/test_pictures.h"

namespace {

struct Seed {
    TestPictureKind kind;
    uint32_t width, height;  // of the pixels kept in the file
    uint32_t as_width, as_height;  // of the picture the fuzz target makes of them
    int pad_step;
    PngFuzzRunner runner;
    int opaque;
};

const Seed SEEDS[] = {
    {TEST_PICTURE_FLAT, 16, 8, 16, 8, 0, PNG_FUZZ_SERIAL, 1},
    {TEST_PICTURE_TEXT, 40, 28, 40, 28, 1, PNG_FUZZ_THREADS, 1},
    {TEST_PICTURE_PHOTO, 32, 24, 32, 24, 2, PNG_FUZZ_REVERSED, 1},
    {TEST_PICTURE_GRADIENT, 13, 9, 13, 9, 3, PNG_FUZZ_NONE, 1},
    {TEST_PICTURE_CLEAR, 7, 5, 7, 5, 0, PNG_FUZZ_SERIAL, 0},
    {TEST_PICTURE_SOFT_EDGES, 24, 24, 24, 24, 1, PNG_FUZZ_THREADS, 0},
    // Several strips of 1 MB: 768 rows of 1024 RGB pixels make three, 512 rows of 1024 RGBA
    // pixels two, 400 rows of 1000 RGB pixels two (the last short).
    {TEST_PICTURE_TEXT, 32, 24, 1024, 768, 1, PNG_FUZZ_THREADS, 1},
    {TEST_PICTURE_SOFT_EDGES, 32, 32, 1024, 512, 2, PNG_FUZZ_THREADS, 0},
    {TEST_PICTURE_PHOTO, 25, 20, 1000, 400, 3, PNG_FUZZ_REVERSED, 1},
};

} // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        fprintf(stderr, "usage: png_seeds FOLDER\n");
        return 2;
    }
    for (const Seed& s : SEEDS) {
        SnipImage image = {};
        if (!test_picture_make(&image, s.kind, s.width, s.height)) return 1;
        std::vector<uint8_t> bytes(PNG_FUZZ_HEADER);
        png_fuzz_header(bytes.data(), s.as_width, s.as_height, s.pad_step, s.runner, s.opaque);
        bytes.insert(bytes.end(), image.pixels, image.pixels + (size_t)image.stride * image.height);
        snip_image_free(&image);
        std::string name = std::string(argv[1]) + "/" + test_picture_name(s.kind) + "_" + std::to_string(s.as_width) +
                           "x" + std::to_string(s.as_height) + ".bin";
        FILE* f = fopen(name.c_str(), "wb");
        if (!f || fwrite(bytes.data(), 1, bytes.size(), f) != bytes.size() || fclose(f) != 0) {
            fprintf(stderr, "png_seeds: cannot write %s\n", name.c_str());
            return 1;
        }
    }
    return 0;
}
