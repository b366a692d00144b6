// Deterministic 8-bit pictures for the PNG writer's tests, fuzzing and benchmarks: the kinds of
// content snips hold (flat areas, text, photographs, gradients, transparency, soft freeform
// edges), premultiplied BGRA like every 8-bit snip.
#pragma once
#include <stddef.h>
#include <stdint.h>

#include <string>

#include "capture/snip_image.h"

enum TestPictureKind {
    TEST_PICTURE_FLAT,        // one opaque colour
    TEST_PICTURE_TEXT,        // dark glyph-like marks with anti-aliased edges on white
    TEST_PICTURE_PHOTO,       // smooth gradients plus noise
    TEST_PICTURE_GRADIENT,    // opaque ramps across and down
    TEST_PICTURE_CLEAR,       // every pixel fully transparent
    TEST_PICTURE_SOFT_EDGES,  // a freeform cut-out: opaque inside, soft premultiplied edge, clear outside
};

const char* test_picture_name(TestPictureKind kind);

// Allocates and fills image (empty on entry); 0 when the allocation fails.
int test_picture_make(SnipImage* image, TestPictureKind kind, uint32_t width, uint32_t height);
// The same content as an HDR snip: half-float scRGB, premultiplied like every float snip, its
// light spread from deep shadow to about 3 000 nits by position, with some colours outside
// Rec.709 (negative channels); 0 when the allocation fails.
int test_picture_make_hdr(SnipImage* image, TestPictureKind kind, uint32_t width, uint32_t height);
// Lays the picture's rows out again with pad bytes after each (stride width * 4 + pad), as a
// mapped texture's rows are; the padding holds a marker that must never reach a file. 0 (the
// picture unchanged) when the memory is not there.
int test_picture_pad(SnipImage* image, uint32_t pad);  // any picture: the pad follows each row of pixels
// A screenshot kept as raw BGRA rows (ffmpeg -f x11grab ... -pix_fmt bgra -f rawvideo), opaque
// as the screen is; 1 when the file held that many bytes.
int test_picture_load_raw(const char* path, uint32_t width, uint32_t height, SnipImage* image);

struct TestPictureCase {
    TestPictureKind kind;
    uint32_t width, height;
};

// "photo 1920x1080": what a failing case is called.
inline std::string test_picture_label(const TestPictureCase& c)
{
    return std::string(test_picture_name(c.kind)) + " " + std::to_string(c.width) + "x" + std::to_string(c.height);
}

// Every kind, and the sizes that trip row handling: 1x1, one row, one column, a row whose byte
// count is not a multiple of 16, a row too long for deflate's window, and pictures the PNG writer
// packs in several strips.
extern const TestPictureCase TEST_PICTURE_CASES[];
extern const size_t TEST_PICTURE_CASE_COUNT;
