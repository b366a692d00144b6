// Image encoding through the imaging component, into memory, and whole-file writing.
// imaging_init on the user-interface thread at start-up (it also registers the "PNG"
// clipboard format) and again at the start of each save job; imaging_shutdown at exit.
// The encoders return a process-heap buffer holding the complete file (heap_free it), or null
// with *size 0. They run on any thread that has initialised COM; they share only the factory,
// and each encode holds a reference of its own while it runs, so imaging_shutdown never
// takes it from under a save job.
#pragma once
#include <stdint.h>

#include "capture/snip_image.h"

int imaging_init(void);  // 1 when the factory exists; a failed creation is retried next call
void imaging_shutdown(void);
unsigned imaging_png_clipboard_format(void);  // 0 while "PNG" is not registered

// The encoders take premultiplied pictures and store straight colour, as the file formats
// define it: partly transparent pixels (freeform edges) are divided by their alpha on the way.
// encode_png: 8-bit BGRA through our own PNG writer (snip/png_writer.h), falling back to the
// imaging component when that fails. encode_png_imaging: the imaging component only, sub
// filter on every row.
uint8_t* encode_png(const SnipImage* image, uint64_t* size);
uint8_t* encode_png_imaging(const SnipImage* image, uint64_t* size);
// Half-float RGBA as a 16-bit PNG in BT.2020 and PQ that says so (png_write_hdr). No fallback:
// the imaging component writes no such file, and the snip's other files do not depend on it.
uint8_t* encode_png_hdr(const SnipImage* image, uint64_t* size);
// Half-float RGBA; quality 1..99 is lossy ("ImageQuality" quality / 100), 100 is lossless.
// Fails for an 8-bit picture, and wherever no JPEG XR encoder is installed.
uint8_t* encode_jxr(const SnipImage* image, int quality, uint64_t* size);

// Replaces or creates path with exactly these bytes. The bytes go to a temporary file in the
// same folder that then takes the name, so a failure never leaves a partial file and an
// existing file that cannot be replaced (read-only, in use) stays as it was. 1 on success.
int write_file_all(const wchar_t* path, const void* bytes, uint64_t size);

// Files that appear whole or not at all, under a name nobody else holds: the bytes go to a
// temporary file in the destination folder (written, flushed and closed), which then takes its
// name with a rename that never replaces. The caller deletes a temporary file it could not name.
// file_write_temp: 1 with the temporary file's path in temp (PATH_CAP characters).
int file_write_temp(const wchar_t* folder, const void* bytes, uint64_t size, wchar_t* temp);
// Names the temporary file path unless a file or folder of that name exists.
enum FileClaim { FILE_CLAIM_FAILED = 0, FILE_CLAIM_DONE = 1, FILE_CLAIM_TAKEN = 2 };
int file_claim(const wchar_t* temp, const wchar_t* path);

// imaging_init, encode_png, write_file_all: the overlay's debug dump. 1 on success.
int save_png_file(const SnipImage* image, const wchar_t* path);
