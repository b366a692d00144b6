// Image encoding through the imaging component, into memory, and whole-file writing.
// imaging_init on the user-interface thread at start-up (it also registers the "PNG"
// clipboard format) and again at the start of each save job; imaging_shutdown at exit.
// The encoders return a process-heap buffer holding the complete file (heap_free it), or null
// with *size 0. They run on any thread that has initialised COM; they share only the factory.
#pragma once
#include <stdint.h>

#include "capture/snip_image.h"

int imaging_init(void);  // 1 when the factory exists; a failed creation is retried next call
void imaging_shutdown(void);
unsigned imaging_png_clipboard_format(void);  // 0 while "PNG" is not registered

// The encoders take premultiplied pictures and store straight colour, as the file formats
// define it: partly transparent pixels (freeform edges) are divided by their alpha on the way.
// 8-bit BGRA, sub filter on every row.
uint8_t* encode_png(const SnipImage* image, uint64_t* size);
// Half-float RGBA; quality 1..99 is lossy ("ImageQuality" quality / 100), 100 is lossless.
// Fails for an 8-bit picture, and wherever no JPEG XR encoder is installed.
uint8_t* encode_jxr(const SnipImage* image, int quality, uint64_t* size);

// Replaces or creates path with exactly these bytes. The bytes go to a temporary file in the
// same folder that then takes the name, so a failure never leaves a partial file and an
// existing file that cannot be replaced (read-only, in use) stays as it was. 1 on success.
int write_file_all(const wchar_t* path, const void* bytes, uint64_t size);

// Creates path only when no file of that name exists and writes the bytes into it; a failed
// write deletes the file again. Used to claim snip names: creation decides, no check first.
enum WriteNewResult { WRITE_NEW_FAILED = 0, WRITE_NEW_DONE = 1, WRITE_NEW_TAKEN = 2 };
int write_file_new(const wchar_t* path, const void* bytes, uint64_t size);

// imaging_init, encode_png, write_file_all: the overlay's debug dump. 1 on success.
int save_png_file(const SnipImage* image, const wchar_t* path);
