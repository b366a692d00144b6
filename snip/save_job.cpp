#define WIN32_LEAN_AND_MEAN
#include <windows.h>
#include <objbase.h>
#include <shlobj.h>
#include <string.h>

#include "base/handoff.h"
#include "base/heap.h"
#include "base/log.h"
#include "base/text.h"
#include "capture/hdr.h"
#include "snip/clipboard.h"
#include "snip/encode.h"
#include "snip/save_job.h"

namespace {

struct SaveJob {
    HWND target;
    UINT message;
    SnipImage image;    // owned
    Settings settings;  // copied when the job starts; the UI thread may rewrite g_settings meanwhile
    SnipTime time;      // local time of the snip; names the files
};

struct SaveState {
    SaveJxrEncoder jxr_encoder;      // null: encode_jxr
    SavePngEncoder png_encoder;      // null: encode_png
    SavePngEncoder hdr_png_encoder;  // null: encode_png_hdr
    volatile LONG running;           // jobs started whose threads have not finished
};

SaveState g_save;

uint32_t ms_since(ULONGLONG start) { return (uint32_t)(GetTickCount64() - start); }

// What a snip's encoders made; null where nothing was made (or asked for).
struct SnipBytes {
    uint8_t* png;      // the 8-bit picture, or the tone-mapped copy of an HDR one
    uint8_t* jxr;      // the HDR picture as JPEG XR
    uint8_t* hdr_png;  // the HDR picture as a 16-bit PNG
    uint64_t png_size, jxr_size, hdr_png_size;
};

// The files of one snip under one base name: the HDR files first (JPEG XR, then the HDR PNG) and
// the tone-mapped PNG beside them when the sidecar is asked for; without an HDR file the PNG is
// the snip. The first file that got its name is the main one.
void save_files(const Settings* s, const SnipTime* time, const SnipBytes* b, SnipResult* r)
{
    wchar_t folder[PATH_CAP];
    SnipFile files[3] = {};
    int count = 0;
    if (b->jxr) files[count++] = {L"jxr", L"", b->jxr, b->jxr_size, {0}, {0}};
    if (b->hdr_png) files[count++] = {L"png", L" (HDR)", b->hdr_png, b->hdr_png_size, {0}, {0}};
    int beside_hdr = count > 0;
    if (b->png && (!beside_hdr || s->HdrSdrSidecar)) files[count++] = {L"png", L"", b->png, b->png_size, {0}, {0}};
    if (count == 0) return;
    if (!folder_pictures_of(s, folder, PATH_CAP)) {
        log_write(L"save: snips folder FAILED (%s)", s->SaveFolder);
        return;
    }
    int named = save_snip_files(folder, time, files, count);
    int png_named = 0, hdr_named = 0;
    for (int i = 0; i < named; i++) {
        if (files[i].bytes == b->png) png_named = 1;
        else hdr_named = 1;
        if (files[i].bytes == b->hdr_png) r->hdr_png = 1;
    }
    r->sidecar = png_named && hdr_named;
    r->saved = named >= 1;
    if (r->saved) text_copy(r->path, PATH_CAP, files[0].path);
}

// The HDR files the settings ask of a float picture: HdrSaveJxr says whether it keeps its light
// in a file of its own, HdrFormat in which.
void hdr_files_wanted(const Settings* s, int* jxr, int* png)
{
    *jxr = *png = 0;
    if (!s->HdrSaveJxr || !s->SaveToDisk) return;
    int known = 1;
    int format = settings_hdr_format(s->HdrFormat, &known);
    if (!known) log_write(L"save: HdrFormat \"%s\" is not jxr, png or both; saving JPEG XR", s->HdrFormat);
    *jxr = format != HDR_FORMAT_PNG;
    *png = format != HDR_FORMAT_JXR;
}

DWORD WINAPI save_job_thread(void* param)
{
    SaveJob* job = (SaveJob*)param;
    HRESULT com = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE);
    SnipResult* result = (SnipResult*)heap_alloc_zero(sizeof *result);
    if (result) save_job_run(job->target, &job->image, &job->settings, &job->time, result);
    snip_image_free(&job->image);
    if (SUCCEEDED(com)) CoUninitialize();
    if (result && !handoff_post(job->target, job->message, 0, result)) {
        log_write(L"save: result not delivered err=%lu", GetLastError());
        heap_free(result);
    }
    heap_free(job);
    InterlockedDecrement(&g_save.running);  // the last thing the job does
    return 0;
}

} // namespace

int save_job_start(HWND target, UINT message, SnipImage* image)
{
    return save_job_start_for(target, message, image, SAVE_AS_SETTINGS);
}

int save_job_start_for(HWND target, UINT message, SnipImage* image, SaveOutputs outputs)
{
    if (!image || !image->pixels) return 0;
    SaveJob* job = (SaveJob*)heap_alloc_zero(sizeof *job);
    if (!job) {
        log_write(L"save: job record FAILED");
        snip_image_free(image);
        return 0;
    }
    job->target = target;
    job->message = message;
    settings_snapshot(&job->settings);
    if (outputs != SAVE_AS_SETTINGS) {
        job->settings.CopyToClipboard = outputs == SAVE_COPY_ONLY;
        job->settings.SaveToDisk = outputs == SAVE_FILE_ONLY;
    }
    SYSTEMTIME now;
    GetLocalTime(&now);
    job->time = {now.wYear, now.wMonth, now.wDay, now.wHour, now.wMinute, now.wSecond};
    snip_image_move(&job->image, image);
    InterlockedIncrement(&g_save.running);
    HANDLE thread = CreateThread(nullptr, 0, save_job_thread, job, 0, nullptr);
    if (!thread) {
        log_write(L"save: job thread FAILED err=%lu", GetLastError());
        InterlockedDecrement(&g_save.running);
        snip_image_free(&job->image);
        heap_free(job);
        return 0;
    }
    CloseHandle(thread);  // nobody waits for a job; it frees itself
    return 1;
}

int save_job_run(HWND target, SnipImage* image, const Settings* s, const SnipTime* time, SnipResult* r)
{
    memset(r, 0, sizeof *r);
    if (!image || !image->pixels || !s || !time || !imaging_init()) return 0;

    ULONGLONG start = GetTickCount64();
    SnipImage mapped = {};
    SnipImage* sdr = image;  // the 8-bit picture: PNG, bitmaps
    SnipBytes made = {};
    uint32_t map_ms = 0;
    r->hdr = image->is_float ? 1 : 0;

    if (image->is_float) {
        // PNG and clipboard always get the tone-mapped copy, whatever else is switched on.
        ULONGLONG map_start = GetTickCount64();
        sdr = nullptr;
        if (snip_image_alloc_8bit(&mapped, image->width, image->height)) {
            tone_map_to_sdr((const uint16_t*)image->pixels, image->stride / 2, mapped.pixels, mapped.stride,
                            image->width, image->height, image->sdr_white_nits, s->HdrSdrRollOff);
            sdr = &mapped;
        }
        map_ms = ms_since(map_start);
    }
    // The clipboard gets the snip before anything is made of it: its formats are announced and
    // made when a program asks, so a paste right after the snip finds this snip, and the file
    // does not wait for bitmaps to be copied into the clipboard.
    uint32_t ticket = 0, clip_ms = 0;
    const SnipImage* source = sdr;
    if (s->CopyToClipboard && sdr) {
        ULONGLONG clip_start = GetTickCount64();
        r->copied = clipboard_offer_snip(target, sdr, &ticket, &source);
        clip_ms = ms_since(clip_start);
        if (r->copied) log_write(L"save: clipboard announced in %lu ms", (unsigned long)clip_ms);
        else source = sdr;  // still ours
    }
    // The PNG before the JPEG XR: a paste may be waiting for it.
    if (source && (s->SaveToDisk || s->CopyToClipboard)) {
        ULONGLONG png_start = GetTickCount64();
        SavePngEncoder encode = g_save.png_encoder ? g_save.png_encoder : encode_png;
        made.png = encode(source, &made.png_size);
        log_write(L"save: png %lu ms", (unsigned long)ms_since(png_start));
    }
    // The same bytes as the file, or the failure; the picture lent to the clipboard is not read after this.
    clipboard_png_ready(ticket, ticket ? source : nullptr, made.png, made.png_size);
    int want_jxr = 0, want_hdr_png = 0;
    if (image->is_float) hdr_files_wanted(s, &want_jxr, &want_hdr_png);
    if (want_hdr_png) {
        ULONGLONG hdr_start = GetTickCount64();
        SavePngEncoder encode = g_save.hdr_png_encoder ? g_save.hdr_png_encoder : encode_png_hdr;
        made.hdr_png = encode(image, &made.hdr_png_size);
        log_write(L"save: hdr png %lu ms", (unsigned long)ms_since(hdr_start));
    }
    if (image->is_float) {
        ULONGLONG jxr_start = GetTickCount64();
        if (want_jxr) {
            SaveJxrEncoder encode = g_save.jxr_encoder ? g_save.jxr_encoder : encode_jxr;
            made.jxr = encode(image, s->HdrJxrQuality, &made.jxr_size);
            if (!made.jxr) log_write(L"save: JPEG XR encode failed, falling back to PNG");
        }
        log_write(L"save: jxr %lu ms, tonemap %lu ms", (unsigned long)ms_since(jxr_start), (unsigned long)map_ms);
    }
    r->encode_ms = ms_since(start) - clip_ms;

    if (s->SaveToDisk) save_files(s, time, &made, r);
    if (!r->saved) r->path[0] = 0;
    // Asked for and not on disk, whether the encode or the write failed: the balloon says so.
    r->hdr_png_failed = want_hdr_png && !r->hdr_png;

    heap_free(made.png);
    heap_free(made.jxr);
    heap_free(made.hdr_png);
    snip_image_free(&mapped);
    return r->saved || r->copied;
}

namespace {

// Gives every file the name of candidate `index`, in order. On FILE_CLAIM_TAKEN (a name is
// held by someone else) the files named before it go back to their temporary names, so the
// set moves on to the next number together. On FILE_CLAIM_FAILED what was named keeps its
// name: a main file without its sidecar is still the user's snip.
int snip_files_claim(const wchar_t* folder, const SnipTime* time, int index, SnipFile* files, int count, int* named)
{
    wchar_t base[PATH_CAP];
    *named = 0;
    int fits = snip_name_base(base, PATH_CAP, folder, time, index);
    for (int i = 0; fits && i < count; i++)
        fits = snip_name_path_tagged(files[i].path, PATH_CAP, base, files[i].tag, files[i].ext);
    if (!fits) {
        log_write(L"save: no file name fits in %s", folder);
        return FILE_CLAIM_FAILED;
    }
    int rc = FILE_CLAIM_DONE;
    while (*named < count && rc == FILE_CLAIM_DONE) {
        rc = file_claim(files[*named].temp, files[*named].path);
        if (rc == FILE_CLAIM_DONE) (*named)++;
    }
    while (rc == FILE_CLAIM_TAKEN && *named > 0) {
        SnipFile* f = &files[*named - 1];
        if (!MoveFileExW(f->path, f->temp, 0)) {
            log_write(L"save: giving back %s FAILED err=%lu", f->path, GetLastError());
            return FILE_CLAIM_FAILED;
        }
        (*named)--;
    }
    return rc;
}

} // namespace

int save_snip_files(const wchar_t* folder, const SnipTime* time, SnipFile* files, int count)
{
    int named = 0, ready = 0;
    for (int i = 0; i < count; i++) files[i].temp[0] = files[i].path[0] = 0;
    // A file that cannot be written (a full disk) costs none of the others: those written move
    // up, in their order, over the ones that failed.
    for (int i = 0; i < count; i++) {
        if (!file_write_temp(folder, files[i].bytes, files[i].size, files[i].temp)) {
            log_write(L"save: a .%s file%s could not be written", files[i].ext, files[i].tag);
            continue;
        }
        SnipFile written = files[i];
        for (int j = i; j > ready; j--) files[j] = files[j - 1];
        files[ready++] = written;
    }
    for (int index = SNIP_NAME_FIRST; ready > 0 && index <= SNIP_NAME_LAST; index++) {
        int rc = snip_files_claim(folder, time, index, files, ready, &named);
        if (rc != FILE_CLAIM_TAKEN) break;
        if (index == SNIP_NAME_LAST) log_write(L"save: no free name in %s", folder);
    }
    // Named files are finished; whatever is still temporary goes.
    for (int i = 0; i < count; i++) {
        if (i < named) continue;
        if (files[i].temp[0]) DeleteFileW(files[i].temp);
        files[i].temp[0] = files[i].path[0] = 0;
    }
    if (named > 0 && named < count) log_write(L"save: only %d of %d files of %s saved", named, count, files[0].path);
    return named;
}

int save_jobs_running(void) { return (int)InterlockedCompareExchange(&g_save.running, 0, 0); }

int save_jobs_wait(DWORD ms)
{
    ULONGLONG give_up = GetTickCount64() + ms;
    int quit = -1;  // a quit request met on the way, handed on to the loop it was meant for
    while (save_jobs_running() > 0 && GetTickCount64() < give_up) {
        ULONGLONG left = give_up - GetTickCount64();
        // Sent messages (the clipboard asking its owner) are handled inside the wait itself.
        MsgWaitForMultipleObjects(0, nullptr, FALSE, left < 50 ? (DWORD)left : 50, QS_ALLINPUT);
        MSG msg;
        while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
            if (msg.message == WM_QUIT) {
                quit = (int)msg.wParam;
                continue;
            }
            TranslateMessage(&msg);
            DispatchMessageW(&msg);
        }
    }
    if (quit >= 0) PostQuitMessage(quit);
    return save_jobs_running() == 0;
}

void save_job_set_jxr_encoder(SaveJxrEncoder encoder) { g_save.jxr_encoder = encoder; }
void save_job_set_png_encoder(SavePngEncoder encoder) { g_save.png_encoder = encoder; }
void save_job_set_hdr_png_encoder(SavePngEncoder encoder) { g_save.hdr_png_encoder = encoder; }
