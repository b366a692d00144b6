// PNG files of snips, 8-bit and HDR, written by our own encoder: a whole picture in, the complete file
// image out, in one call on any thread. The imaging component's encoder stays as the fallback
// (snip/encode.cpp), so this one may fail on anything unusual without losing a snip.
#pragma once
#include <stddef.h>
#include <stdint.h>

#include "capture/snip_image.h"

// The picture is packed in strips of whole rows, each at least this many bytes of filtered rows
// (the last may hold fewer); a strip is one task.
enum { PNG_STRIP_BYTES = 1 << 20 };

// Runs task(context, i) once for every i from 0 to count - 1, in any order and on any threads,
// and returns when all have finished. A runner that could not run some (no threads to be had)
// may leave them: png_write runs what is left in the calling thread.
typedef void (*PngRunner)(int count, void (*task)(void* context, int index), void* context);

// Premultiplied BGRA in (every 8-bit SnipImage), straight colour in the file: RGB when every
// pixel is opaque, RGBA otherwise. The picture is packed in strips of rows handed to runner
// (null: one after another in the calling thread); the file is the same whichever runs them.
// Rows may be padded (stride above width * 4). Returns a process-heap buffer (heap_free it) and
// its size, or null with *size 0 for a float or empty picture, sizes that contradict one another
// or exceed what a PNG file holds, or when the memory is not there.
uint8_t* png_write(const SnipImage* image, uint64_t* size, PngRunner runner);

// The same for a float picture (premultiplied half-float scRGB): a 16-bit PNG in BT.2020 and PQ
// (snip/hdr_png.h) that says so in cICP, with the display's mastering volume in mDCV when the
// picture carries one and the picture's own light levels in cLLI, all before IDAT. RGB when every
// pixel is opaque, RGBA otherwise. Null with *size 0 for an 8-bit picture and the failures above.
uint8_t* png_write_hdr(const SnipImage* image, uint64_t* size, PngRunner runner);

// Seam: where each strip's working memory comes from (heap_alloc unless replaced; null restores),
// so a test can make one strip of a picture run out of memory. The replacement hands out
// heap_alloc blocks or null, from any of the runner's threads at once. Set it only while no
// write runs.
typedef void* (*PngStripAlloc)(size_t bytes);
void png_write_set_strip_alloc(PngStripAlloc alloc);
