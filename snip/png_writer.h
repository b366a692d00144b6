// PNG files of 8-bit snips, written by our own encoder: a whole picture in, the complete file
// image out, in one call on any thread. The imaging component's encoder stays as the fallback
// (snip/encode.cpp), so this one may fail on anything unusual without losing a snip.
#pragma once
#include <stdint.h>

#include "capture/snip_image.h"

// Premultiplied BGRA in (every 8-bit SnipImage), straight colour in the file: RGB when every
// pixel is opaque, RGBA otherwise. Returns a process-heap buffer (heap_free it) and its size,
// or null with *size 0 for a float or empty picture or when the memory is not there.
uint8_t* png_write(const SnipImage* image, uint64_t* size);
