#include "snip/clipboard.h"

#include <string.h>

#include "base/heap.h"
#include "base/log.h"
#include "snip/dib.h"
#include "snip/encode.h"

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

// The "PNG" promised on the clipboard. Written by save-job threads and the owner window's
// thread, always under the lock.
struct ClipboardPromise {
    SRWLOCK lock;
    HANDLE ready;         // manual-reset, set when the encode behind `ticket` has ended; lives for the run
    uint32_t ticket;      // the promise on the clipboard; 0: none pending
    uint32_t last_ticket;
    DWORD sequence;       // the clipboard's sequence number right after the promise was made
    HWND owner;           // borrowed: the window the promise was made for
    uint8_t* png;         // own copy of the encoded bytes; null until ready, and after a failed encode
    uint64_t png_size;
};

ClipboardPromise g_clip;  // zero is an unlocked SRWLOCK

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

// Under the exclusive lock.
void promise_clear(void)
{
    heap_free(g_clip.png);
    g_clip.png = nullptr;
    g_clip.png_size = 0;
    g_clip.ticket = 0;
}

// The clipboard still shows what the promise was made on: nobody emptied or added to it since.
bool promise_holds(HWND window, DWORD sequence)
{
    return GetClipboardOwner() == window && GetClipboardSequenceNumber() == sequence;
}

// Waits for the encode, answering messages sent to this thread meanwhile: a save job emptying
// the clipboard sends WM_DESTROYCLIPBOARD here, and the keyboard hook is called through this
// thread's queue too. Posted messages wait for the message loop. 1 when the encode has ended.
int promise_wait(HANDLE ready, DWORD ms)
{
    if (!ready) return 0;
    ULONGLONG give_up = GetTickCount64() + ms;
    for (;;) {
        ULONGLONG now = GetTickCount64();
        DWORD left = now < give_up ? (DWORD)(give_up - now) : 0;
        DWORD woke = MsgWaitForMultipleObjectsEx(1, &ready, left, QS_SENDMESSAGE, 0);
        if (woke == WAIT_OBJECT_0) return 1;
        if (woke != WAIT_OBJECT_0 + 1) return 0;  // timed out, or the wait failed
        MSG msg;
        PeekMessageW(&msg, nullptr, 0, 0, PM_NOREMOVE | PM_QS_SENDMESSAGE);
    }
}

// Keeps the promise on a clipboard that is open (by the asking program, or by us at exit).
void render_open(HWND window, UINT format, DWORD wait_ms)
{
    AcquireSRWLockShared(&g_clip.lock);
    uint32_t ticket = g_clip.ticket;
    DWORD sequence = g_clip.sequence;
    HANDLE ready = g_clip.ready;
    HWND owner = g_clip.owner;
    ReleaseSRWLockShared(&g_clip.lock);
    if (!ticket || owner != window || !promise_holds(window, sequence)) {
        log_write(L"save: clipboard asked for a PNG that is no longer ours");
        return;
    }
    if (!promise_wait(ready, wait_ms)) {
        log_write(L"save: clipboard PNG not ready after %lu ms, nothing given", (unsigned long)wait_ms);
        return;
    }
    HGLOBAL block = nullptr;
    int encoded = 0;
    AcquireSRWLockShared(&g_clip.lock);
    if (g_clip.ticket == ticket && g_clip.png) {
        encoded = 1;
        block = global_copy(g_clip.png, g_clip.png_size);
    }
    ReleaseSRWLockShared(&g_clip.lock);
    if (!block) {
        log_write(encoded ? L"save: clipboard PNG block FAILED" : L"save: clipboard PNG not given, the encode failed");
        return;
    }
    if (!promise_holds(window, sequence) || !SetClipboardData(format, block)) {
        log_write(L"save: clipboard PNG not taken err=%lu", GetLastError());
        GlobalFree(block);
        return;
    }
    // The clipboard holds the bytes now; the promise is kept.
    AcquireSRWLockExclusive(&g_clip.lock);
    if (g_clip.ticket == ticket) promise_clear();
    ReleaseSRWLockExclusive(&g_clip.lock);
}

// Opens and empties the clipboard for owner; 1 when it is ours to fill (and open).
int clipboard_take(HWND owner)
{
    BOOL open = OpenClipboard(owner);
    if (!open) {
        // Another program often holds the clipboard for a moment right after a copy.
        Sleep(CLIPBOARD_RETRY_MS);
        open = OpenClipboard(owner);
    }
    if (!open) {
        log_write(L"save: clipboard busy err=%lu", GetLastError());
        return 0;
    }
    // The previous owner (often our own window, for the last snip) hears WM_DESTROYCLIPBOARD
    // here and drops its promise before the new one is made.
    if (!EmptyClipboard()) {
        log_write(L"save: clipboard not emptied err=%lu", GetLastError());
        CloseClipboard();
        return 0;
    }
    return 1;
}

} // namespace

int clipboard_put_snip(HWND owner, const SnipImage* image, uint32_t* ticket)
{
    *ticket = 0;
    UINT png_format = imaging_png_clipboard_format();
    HGLOBAL plain = make_dib(image, 0);
    HGLOBAL v5 = make_dib(image, 1);
    if (!plain && !v5 && !png_format) return 0;

    if (!clipboard_take(owner)) {
        if (v5) GlobalFree(v5);
        if (plain) GlobalFree(plain);
        return 0;
    }
    int accepted = 0, promised = 0;
    // Without data: the owner window renders it when asked. The call answers null either
    // way, so the clipboard itself says whether the promise went in.
    if (png_format) {
        SetClipboardData(png_format, nullptr);
        promised = IsClipboardFormatAvailable(png_format);
        accepted += promised;
    }
    // An accepted block belongs to the clipboard from then on.
    if (v5 && SetClipboardData(CF_DIBV5, v5)) {
        v5 = nullptr;
        accepted++;
    }
    if (plain && SetClipboardData(CF_DIB, plain)) {
        plain = nullptr;
        accepted++;
    }
    // Nobody can ask for the promise before the close, and the owner window reads it only
    // under the lock, so it is whole when first read. The sequence number is read after the
    // close, which adds the formats the system derives and counts as a change. Holding the
    // lock across the close is safe: closing only notifies clipboard viewers, it never waits
    // for another thread.
    AcquireSRWLockExclusive(&g_clip.lock);
    promise_clear();
    if (promised && !g_clip.ready) g_clip.ready = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    if (promised && g_clip.ready) {
        if (++g_clip.last_ticket == 0) g_clip.last_ticket = 1;
        g_clip.ticket = g_clip.last_ticket;
        ResetEvent(g_clip.ready);
    } else if (promised) {
        log_write(L"save: clipboard event FAILED err=%lu", GetLastError());
    }
    CloseClipboard();
    g_clip.sequence = GetClipboardSequenceNumber();
    g_clip.owner = owner;
    *ticket = g_clip.ticket;
    ReleaseSRWLockExclusive(&g_clip.lock);
    if (v5) GlobalFree(v5);
    if (plain) GlobalFree(plain);
    return accepted > 0;
}

void clipboard_png_ready(uint32_t ticket, const uint8_t* png, uint64_t size)
{
    if (!ticket) return;
    AcquireSRWLockExclusive(&g_clip.lock);
    if (g_clip.ticket == ticket) {
        if (png && size) {
            g_clip.png = (uint8_t*)heap_alloc((size_t)size);
            if (g_clip.png) {
                memcpy(g_clip.png, png, (size_t)size);
                g_clip.png_size = size;
            } else {
                log_write(L"save: clipboard PNG copy FAILED (%llu bytes)", (unsigned long long)size);
            }
        }
        SetEvent(g_clip.ready);
    }
    ReleaseSRWLockExclusive(&g_clip.lock);
}

void clipboard_render_png(HWND window, UINT format, DWORD wait_ms)
{
    UINT png_format = imaging_png_clipboard_format();
    if (png_format && format == png_format) render_open(window, format, wait_ms);
}

void clipboard_render_all(HWND window, DWORD wait_ms)
{
    AcquireSRWLockShared(&g_clip.lock);
    int pending = g_clip.ticket != 0 && g_clip.owner == window;
    ReleaseSRWLockShared(&g_clip.lock);
    if (!pending || GetClipboardOwner() != window) return;
    if (!OpenClipboard(window)) {
        log_write(L"save: clipboard busy at exit err=%lu", GetLastError());
        return;
    }
    render_open(window, imaging_png_clipboard_format(), wait_ms);
    CloseClipboard();
}

void clipboard_drop_png(void)
{
    AcquireSRWLockExclusive(&g_clip.lock);
    promise_clear();
    ReleaseSRWLockExclusive(&g_clip.lock);
}

void clipboard_release(void)
{
    AcquireSRWLockExclusive(&g_clip.lock);
    promise_clear();
    if (g_clip.ready) CloseHandle(g_clip.ready);
    g_clip.ready = nullptr;
    g_clip.owner = nullptr;
    ReleaseSRWLockExclusive(&g_clip.lock);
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
