// The background save job: offers the snip on the clipboard, encodes a finished snip, writes it and posts
// WM_SNIP_SAVED with a SnipResult that the receiver frees with heap_free.
// The snip controller calls save_job_start with the final picture and returns at once; the
// job's thread does the rest with the settings and the time taken at that moment.
#pragma once
#include <stdint.h>

#include "base/types.h"

struct SnipResult {
    int copied;               // the clipboard was filled
    int saved;                // the main file was written
    int sidecar;              // a tone-mapped PNG was written beside a JPEG XR
    int hdr;                  // the picture was floating-point
    int hdr_png;              // a 16-bit PNG that carries the HDR was written
    int hdr_png_failed;       // one was asked for and could not be made or written
    wchar_t path[PATH_CAP];   // the main file; empty unless saved
    uint32_t encode_ms;       // encoding only, not writing or the clipboard
};

#ifdef _WIN32
#include "capture/snip_image.h"
#include "settings/settings.h"
#include "snip/snip_name.h"

// Moves the picture into a new job together with a copy of the settings and the local time,
// and starts the job's thread; 1 when it runs, and then the caller's picture is empty.
// 0 for a picture without pixels (left as it is), or when the job or its thread cannot be
// made (the picture is freed). The thread posts `message` (wParam 0, lParam SnipResult*) to
// target through handoff_post when done, so the receiver checks it with handoff_take; a result
// that cannot be posted is freed by the job.
int save_job_start(HWND target, UINT message, SnipImage* image);
// The same with the outputs chosen by the caller rather than by the settings: a pinned snip's
// Copy and Save. Everything else (folder, formats) is as the settings say.
enum SaveOutputs { SAVE_AS_SETTINGS, SAVE_COPY_ONLY, SAVE_FILE_ONLY };
int save_job_start_for(HWND target, UINT message, SnipImage* image, SaveOutputs outputs);

// The job's work, on the calling thread (COM initialised): offers the picture on the clipboard
// for target (see snip/clipboard.h: target's window procedure must answer the clipboard's
// messages), encodes, writes the files named after `time` into the snips folder of `settings`.
// An 8-bit picture moves into the clipboard's keeping when it is offered there (image is then
// left empty); whatever is left stays the caller's. Reads settings only from the record given.
// Zeroes result first; 1 when something was saved or copied.
int save_job_run(HWND target, SnipImage* image, const Settings* settings, const SnipTime* time, SnipResult* result);

// One file of a snip: what it holds, and once written the temporary file and the final path.
struct SnipFile {
    const wchar_t* ext;  // "png" or "jxr"
    const wchar_t* tag;  // between the name and the extension: "" or " (HDR)", never null
    const uint8_t* bytes;
    uint64_t size;
    wchar_t temp[PATH_CAP];
    wchar_t path[PATH_CAP];  // empty unless the file got its name
};

// Writes the files of one snip (the main file first, then the others of an HDR snip) under the
// first base name for `time` in folder that is free for all of them: the plain name, then " (2)"
// to " (99)". Each file is written whole to a temporary file first and then takes its name with a
// rename that never replaces, so jobs of the same second and other programs never overwrite each
// other, and no partial file ever carries a snip's name. A file that cannot be written (a full
// disk) costs none of the others: the files that were written move to the front, in their order,
// and the first of them is the main file. Returns how many files got their names, files[0] on
// (0: nothing saved); no temporary file is left behind.
int save_snip_files(const wchar_t* folder, const SnipTime* time, SnipFile* files, int count);

// Save jobs whose threads have not ended yet. save_jobs_wait lets them finish before the
// program goes (exit, log-off): it pumps this thread's messages while it waits, since a job
// may need the host window (its clipboard work and its result), and gives up after `ms`.
// 1 when none is left.
int save_jobs_running(void);
int save_jobs_wait(DWORD ms);

// Seam for the JPEG XR encoder the jobs use (encode_jxr unless replaced), so the logic around
// it can run where no encoder is installed. Set it only while no job runs; null restores.
typedef uint8_t* (*SaveJxrEncoder)(const SnipImage* image, int quality, uint64_t* size);
void save_job_set_jxr_encoder(SaveJxrEncoder encoder);
// Seam for the PNG encoder the jobs use (encode_png unless replaced), so a test can hold a job
// in the middle of its encode. Same rules.
typedef uint8_t* (*SavePngEncoder)(const SnipImage* image, uint64_t* size);
void save_job_set_png_encoder(SavePngEncoder encoder);
// Seam for the HDR PNG encoder (encode_png_hdr unless replaced), so a test can make it fail.
void save_job_set_hdr_png_encoder(SavePngEncoder encoder);
#endif
