// One fuzz input through the PNG writer and its deflate. The input is a picture: byte 0 and the
// low bits of byte 2 give the width (1..1024), byte 1 the height (1..256, or eight times that
// when byte 2 asks for a tall one, enough for several strips), byte 2 also the row padding, the
// runner of the strips (one after another, threads, last strip first, none) and whether the
// picture is opaque; the rest is premultiplied BGRA, repeated to fill. The file must read back by
// zlib and the test reader with the pixels in straight colour exactly, and be byte for byte the
// file of the same picture unpadded and written one strip after another. The whole input also
// goes through deflate and back through zlib, once whole and once in two parts packed apart and
// joined. The same bytes, read as half floats, go through the HDR writer as well, whose 16-bit
// samples must be the formula's words of every pixel.
// Shared by the fuzz target and the corpus replay test; aborts on a broken rule.
#pragma once
#include <stddef.h>
#include <stdint.h>

void png_fuzz_one(const uint8_t* data, size_t size);

// A runner of png_write's strips on threads of the standard library, like the program's own:
// a few threads and the caller each take the next strip not yet taken.
void png_fuzz_run_threads(int count, void (*task)(void* context, int index), void* context);

enum PngFuzzRunner { PNG_FUZZ_SERIAL, PNG_FUZZ_THREADS, PNG_FUZZ_REVERSED, PNG_FUZZ_NONE };
enum { PNG_FUZZ_HEADER = 3 };  // bytes in front of the pixels

// The header of an input, for the programs that make seed inputs: width 1..1024; height 1..256,
// or a multiple of 8 up to 2048; pad_step 0..3 for 0, 4, 16 or 60 bytes after each row.
void png_fuzz_header(uint8_t* header, uint32_t width, uint32_t height, int pad_step, PngFuzzRunner runner,
                     int opaque);
