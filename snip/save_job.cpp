#define WIN32_LEAN_AND_MEAN
#include <windows.h>
#include <objbase.h>
#include <shlobj.h>
#include <stddef.h>
#include <string.h>

#include "base/heap.h"
#include "base/log.h"
#include "base/text.h"
#include "capture/hdr.h"
#include "snip/dib.h"
#include "snip/encode.h"
#include "snip/save_job.h"

// The portable headers must be the platform's, byte for byte.
static_assert(sizeof(DibInfoHeader) == sizeof(BITMAPINFOHEADER), "BITMAPINFOHEADER layout");
static_assert(sizeof(DibV5Header) == sizeof(BITMAPV5HEADER), "BITMAPV5HEADER layout");
static_assert(offsetof(DibInfoHeader, size_image) == offsetof(BITMAPINFOHEADER, biSizeImage), "biSizeImage");
static_assert(offsetof(DibV5Header, red_mask) == offsetof(BITMAPV5HEADER, bV5RedMask), "bV5RedMask");
static_assert(offsetof(DibV5Header, colour_space) == offsetof(BITMAPV5HEADER, bV5CSType), "bV5CSType");
static_assert(offsetof(DibV5Header, gamma_red) == offsetof(BITMAPV5HEADER, bV5GammaRed), "bV5GammaRed");
static_assert(offsetof(DibV5Header, intent) == offsetof(BITMAPV5HEADER, bV5Intent), "bV5Intent");

namespace {

enum { CLIPBOARD_RETRY_MS = 60 };

struct SaveJob {
    HWND target;
    UINT message;
    SnipImage image;    // owned
    Settings settings;  // copied when the job starts; the UI thread may rewrite g_settings meanwhile
    SnipTime time;      // local time of the snip; names the files
};

struct SaveState {
    SaveJxrEncoder jxr_encoder;  // null: encode_jxr
};

SaveState g_save;

uint32_t ms_since(ULONGLONG start) { return (uint32_t)(GetTickCount64() - start); }

// The tone-mapped copy beside a JPEG XR. Its name was not part of the main file's claim, so a
// file already there (an 8-bit snip of the same second, or the user's own) is left alone.
int write_sidecar(const wchar_t* base, const uint8_t* png, uint64_t png_size)
{
    wchar_t name[PATH_CAP];
    if (!snip_name_sidecar(name, PATH_CAP, base)) {
        log_write(L"save: sidecar name of %s too long", base);
        return 0;
    }
    int rc = write_file_new(name, png, png_size);
    if (rc == WRITE_NEW_TAKEN) log_write(L"save: sidecar %s exists, left out", name);
    return rc == WRITE_NEW_DONE;
}

void save_files(const Settings* s, const SnipTime* time, const uint8_t* jxr, uint64_t jxr_size, const uint8_t* png,
                uint64_t png_size, SnipResult* r)
{
    wchar_t folder[PATH_CAP], base[PATH_CAP];
    if (!jxr && !png) return;
    if (!folder_pictures_of(s, folder, PATH_CAP)) {
        log_write(L"save: snips folder FAILED (%s)", s->SaveFolder);
        return;
    }
    if (jxr) {
        r->saved = make_snip_file(folder, time, L"jxr", jxr, jxr_size, r->path, PATH_CAP, base, PATH_CAP);
        if (r->saved && png && s->HdrSdrSidecar) r->sidecar = write_sidecar(base, png, png_size);
    } else {
        r->saved = make_snip_file(folder, time, L"png", png, png_size, r->path, PATH_CAP, nullptr, 0);
    }
}

HGLOBAL global_copy(const void* bytes, uint64_t size)
{
    HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, (SIZE_T)size);
    if (!block) return nullptr;
    void* p = GlobalLock(block);
    if (!p) {
        GlobalFree(block);
        return nullptr;
    }
    memcpy(p, bytes, (size_t)size);
    GlobalUnlock(block);
    return block;
}

DWORD WINAPI save_job_thread(void* param)
{
    SaveJob* job = (SaveJob*)param;
    HRESULT com = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE);
    SnipResult* result = (SnipResult*)heap_alloc_zero(sizeof *result);
    if (result) save_job_run(job->target, &job->image, &job->settings, &job->time, result);
    snip_image_free(&job->image);
    if (SUCCEEDED(com)) CoUninitialize();
    if (result && !PostMessageW(job->target, job->message, 0, (LPARAM)result)) {
        log_write(L"save: result not delivered err=%lu", GetLastError());
        heap_free(result);
    }
    heap_free(job);
    return 0;
}

} // namespace

int save_job_start(HWND target, UINT message, SnipImage* image)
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
    SYSTEMTIME now;
    GetLocalTime(&now);
    job->time = {now.wYear, now.wMonth, now.wDay, now.wHour, now.wMinute, now.wSecond};
    snip_image_move(&job->image, image);
    HANDLE thread = CreateThread(nullptr, 0, save_job_thread, job, 0, nullptr);
    if (!thread) {
        log_write(L"save: job thread FAILED err=%lu", GetLastError());
        snip_image_free(&job->image);
        heap_free(job);
        return 0;
    }
    CloseHandle(thread);  // nobody waits for a job; it frees itself
    return 1;
}

int save_job_run(HWND target, const SnipImage* image, const Settings* s, const SnipTime* time, SnipResult* r)
{
    memset(r, 0, sizeof *r);
    if (!image || !image->pixels || !s || !time || !imaging_init()) return 0;

    ULONGLONG start = GetTickCount64();
    SnipImage mapped = {};
    const SnipImage* source = image;
    uint8_t* jxr = nullptr;
    uint8_t* png = nullptr;
    uint64_t jxr_size = 0, png_size = 0;

    if (image->is_float) {
        ULONGLONG jxr_start = GetTickCount64();
        if (s->HdrSaveJxr && s->SaveToDisk) {
            SaveJxrEncoder encode = g_save.jxr_encoder ? g_save.jxr_encoder : encode_jxr;
            jxr = encode(image, s->HdrJxrQuality, &jxr_size);
            if (!jxr) log_write(L"save: JPEG XR encode failed, falling back to PNG");
        }
        uint32_t jxr_ms = ms_since(jxr_start);
        // PNG and clipboard always get the tone-mapped copy, whatever else is switched on.
        ULONGLONG map_start = GetTickCount64();
        source = nullptr;
        if (snip_image_alloc_8bit(&mapped, image->width, image->height)) {
            tone_map_to_sdr((const uint16_t*)image->pixels, image->stride / 2, mapped.pixels, mapped.stride,
                            image->width, image->height, image->sdr_white_nits, s->HdrSdrRollOff);
            source = &mapped;
        }
        log_write(L"save: jxr %lu ms, tonemap %lu ms", (unsigned long)jxr_ms, (unsigned long)ms_since(map_start));
    }
    if (source && (s->SaveToDisk || s->CopyToClipboard)) {
        ULONGLONG png_start = GetTickCount64();
        png = encode_png(source, &png_size);
        log_write(L"save: png %lu ms", (unsigned long)ms_since(png_start));
    }
    r->encode_ms = ms_since(start);
    r->hdr = image->is_float ? 1 : 0;

    if (s->SaveToDisk) save_files(s, time, jxr, jxr_size, png, png_size, r);
    if (!r->saved) r->path[0] = 0;
    if (s->CopyToClipboard && source) r->copied = clipboard_put_snip(target, source, png, png_size);

    heap_free(png);
    heap_free(jxr);
    snip_image_free(&mapped);
    return r->saved || r->copied;
}

int make_snip_file(const wchar_t* folder, const SnipTime* time, const wchar_t* ext, const void* bytes, uint64_t size,
                   wchar_t* path, size_t path_cap, wchar_t* base, size_t base_cap)
{
    wchar_t candidate[PATH_CAP];
    if (!path || path_cap == 0) return 0;
    path[0] = 0;
    for (int i = SNIP_NAME_FIRST; i <= SNIP_NAME_LAST; i++) {
        if (!snip_name_base(candidate, PATH_CAP, folder, time, i) || !snip_name_path(path, path_cap, candidate, ext)) {
            log_write(L"save: no file name fits in %s", folder);
            return 0;
        }
        int rc = write_file_new(path, bytes, size);
        if (rc == WRITE_NEW_TAKEN) continue;
        if (rc == WRITE_NEW_DONE) {
            if (base && base_cap) text_copy(base, base_cap, candidate);
            return 1;
        }
        path[0] = 0;  // write_file_new logged why
        return 0;
    }
    log_write(L"save: no free name in %s", folder);
    path[0] = 0;
    return 0;
}

int clipboard_put_snip(HWND owner, const SnipImage* image, const uint8_t* png, uint64_t png_size)
{
    UINT png_format = imaging_png_clipboard_format();
    HGLOBAL plain = make_dib(image, 0);
    HGLOBAL v5 = make_dib(image, 1);
    HGLOBAL png_block = png && png_size && png_format ? global_copy(png, png_size) : nullptr;
    if (!plain && !v5 && !png_block) return 0;

    int accepted = 0;
    BOOL open = OpenClipboard(owner);
    if (!open) {
        // Another program often holds the clipboard for a moment right after a copy.
        Sleep(CLIPBOARD_RETRY_MS);
        open = OpenClipboard(owner);
    }
    if (open) {
        EmptyClipboard();
        // An accepted block belongs to the clipboard from then on.
        if (png_block && SetClipboardData(png_format, png_block)) {
            png_block = nullptr;
            accepted++;
        }
        if (v5 && SetClipboardData(CF_DIBV5, v5)) {
            v5 = nullptr;
            accepted++;
        }
        if (plain && SetClipboardData(CF_DIB, plain)) {
            plain = nullptr;
            accepted++;
        }
        CloseClipboard();
    } else {
        log_write(L"save: clipboard busy err=%lu", GetLastError());
    }
    if (png_block) GlobalFree(png_block);
    if (v5) GlobalFree(v5);
    if (plain) GlobalFree(plain);
    return accepted > 0;
}

HGLOBAL make_dib(const SnipImage* image, int v5)
{
    size_t bytes = dib_size(image, v5);
    if (bytes == 0) return nullptr;
    HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, bytes);
    if (!block) return nullptr;
    uint8_t* p = (uint8_t*)GlobalLock(block);
    if (!p) {
        GlobalFree(block);
        return nullptr;
    }
    dib_build(p, bytes, image, v5);
    GlobalUnlock(block);
    return block;
}

void save_job_set_jxr_encoder(SaveJxrEncoder encoder) { g_save.jxr_encoder = encoder; }
