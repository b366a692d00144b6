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

// The formats an offer announces, in the clipboard's order, as bits of ClipboardOffer::pending.
enum { OFFER_PNG = 1, OFFER_DIBV5 = 2, OFFER_DIB = 4 };

// The 8-bit picture of an offer. The job encodes from it while the clipboard's owner window may
// make a bitmap from it, so each holds a reference and the last one frees it.
struct OfferPicture {
    volatile LONG refs;
    SnipImage image;
};

// The snip offered on the clipboard. Written by save-job threads and the owner window's thread,
// always under the lock.
struct ClipboardOffer {
    SRWLOCK lock;
    HANDLE ready;         // manual-reset, set when the encode behind `ticket` has ended; lives for the run
    uint32_t ticket;      // the offer on the clipboard; 0: none
    uint32_t last_ticket;
    uint32_t pending;     // OFFER_ bits of the formats announced and not made yet
    DWORD sequence;       // the clipboard's sequence number after our last change to it
    HWND owner;           // borrowed: the window the offer was made for
    OfferPicture* picture;  // the offer's reference; null once no bitmap is pending
    uint8_t* png;         // own copy of the encoded bytes; null until ready, and after a failed encode
    uint64_t png_size;
};

ClipboardOffer g_clip;  // zero is an unlocked SRWLOCK
ClipboardWaitHook g_wait_hook;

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

void picture_release(OfferPicture* picture)
{
    if (!picture || InterlockedDecrement(&picture->refs) != 0) return;
    snip_image_free(&picture->image);
    heap_free(picture);
}

// Under the exclusive lock: drops what is no longer promised.
void offer_settle_formats(uint32_t made)
{
    g_clip.pending &= ~made;
    if (!(g_clip.pending & OFFER_PNG)) {
        heap_free(g_clip.png);
        g_clip.png = nullptr;
        g_clip.png_size = 0;
    }
    if (!(g_clip.pending & (OFFER_DIBV5 | OFFER_DIB))) {
        picture_release(g_clip.picture);
        g_clip.picture = nullptr;
    }
    if (!g_clip.pending) g_clip.ticket = 0;
}

// Under the exclusive lock.
void offer_clear(void) { offer_settle_formats(OFFER_PNG | OFFER_DIBV5 | OFFER_DIB); }

uint32_t offer_bit(UINT format)
{
    if (format == CF_DIBV5) return OFFER_DIBV5;
    if (format == CF_DIB) return OFFER_DIB;
    UINT png_format = imaging_png_clipboard_format();
    return png_format && format == png_format ? OFFER_PNG : 0;
}

// The clipboard still shows what the offer was made on: nobody emptied or added to it since.
bool offer_holds(HWND window, DWORD sequence)
{
    return GetClipboardOwner() == window && GetClipboardSequenceNumber() == sequence;
}

// Waits for the encode, answering messages sent to this thread meanwhile: a save job emptying
// the clipboard sends WM_DESTROYCLIPBOARD here, and the keyboard hook is called through this
// thread's queue too. Posted messages wait for the message loop. 1 when the encode has ended.
int encode_wait(HANDLE ready, DWORD ms)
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

// The PNG of offer `ticket` in a new block, once its encode has ended; null when it cannot be
// given (logged).
HGLOBAL png_block(uint32_t ticket, HANDLE ready, DWORD wait_ms)
{
    if (g_wait_hook && ready && WaitForSingleObject(ready, 0) != WAIT_OBJECT_0) g_wait_hook();
    if (!encode_wait(ready, wait_ms)) {
        log_write(L"save: clipboard PNG not ready after %lu ms, nothing given", (unsigned long)wait_ms);
        return nullptr;
    }
    HGLOBAL block = nullptr;
    int encoded = 0;
    AcquireSRWLockShared(&g_clip.lock);
    if (g_clip.ticket == ticket && g_clip.png) {
        encoded = 1;
        block = global_copy(g_clip.png, g_clip.png_size);
    }
    ReleaseSRWLockShared(&g_clip.lock);
    if (!block)
        log_write(encoded ? L"save: clipboard PNG block FAILED" : L"save: clipboard PNG not given, the encode failed");
    return block;
}

// One bitmap of offer `ticket`, made from the picture it keeps; null when it cannot be given.
HGLOBAL dib_block(uint32_t ticket, int v5)
{
    OfferPicture* picture = nullptr;
    AcquireSRWLockShared(&g_clip.lock);
    if (g_clip.ticket == ticket && g_clip.picture) {
        picture = g_clip.picture;
        InterlockedIncrement(&picture->refs);  // the bitmap is made outside the lock
    }
    ReleaseSRWLockShared(&g_clip.lock);
    HGLOBAL block = picture ? make_dib(&picture->image, v5) : nullptr;
    if (!block) log_write(L"save: clipboard bitmap FAILED");
    picture_release(picture);
    return block;
}

// Keeps the promise of one format on a clipboard that is open (by the asking program, or by us
// at exit).
void render_open(HWND window, UINT format, DWORD wait_ms)
{
    uint32_t bit = offer_bit(format);
    if (!bit) return;
    AcquireSRWLockShared(&g_clip.lock);
    uint32_t ticket = g_clip.ticket;
    int pending = (g_clip.pending & bit) != 0;
    DWORD sequence = g_clip.sequence;
    HANDLE ready = g_clip.ready;
    HWND owner = g_clip.owner;
    ReleaseSRWLockShared(&g_clip.lock);
    if (!ticket || !pending || owner != window || !offer_holds(window, sequence)) {
        log_write(L"save: clipboard asked for format %u that is no longer ours", format);
        return;
    }
    HGLOBAL block = bit == OFFER_PNG ? png_block(ticket, ready, wait_ms) : dib_block(ticket, bit == OFFER_DIBV5);
    if (!block) return;
    if (!offer_holds(window, sequence) || !SetClipboardData(format, block)) {
        log_write(L"save: clipboard format %u not taken err=%lu", format, GetLastError());
        GlobalFree(block);
        return;
    }
    // The clipboard holds the bytes now; what was kept for them can go.
    AcquireSRWLockExclusive(&g_clip.lock);
    if (g_clip.ticket == ticket) {
        g_clip.sequence = GetClipboardSequenceNumber();  // our own change does not count
        offer_settle_formats(bit);
    }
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
    // here and drops its offer before the new one is made.
    if (!EmptyClipboard()) {
        log_write(L"save: clipboard not emptied err=%lu", GetLastError());
        CloseClipboard();
        return 0;
    }
    return 1;
}

// Announces each format without data; the owner window makes it when asked. The call answers
// null either way, so the clipboard itself says whether the promise went in.
uint32_t announce_formats(void)
{
    const UINT formats[3] = {imaging_png_clipboard_format(), CF_DIBV5, CF_DIB};
    const uint32_t bits[3] = {OFFER_PNG, OFFER_DIBV5, OFFER_DIB};
    uint32_t announced = 0;
    for (int i = 0; i < 3; i++) {
        if (!formats[i]) continue;  // "PNG" could not be registered
        SetClipboardData(formats[i], nullptr);
        if (IsClipboardFormatAvailable(formats[i])) announced |= bits[i];
    }
    return announced;
}

} // namespace

int clipboard_offer_snip(HWND owner, SnipImage* picture, uint32_t* ticket, const SnipImage** kept)
{
    *ticket = 0;
    *kept = nullptr;
    if (!picture || !picture->pixels || picture->is_float) return 0;
    OfferPicture* shared = (OfferPicture*)heap_alloc_zero(sizeof *shared);
    if (!shared) {
        log_write(L"save: clipboard offer FAILED");
        return 0;
    }
    AcquireSRWLockExclusive(&g_clip.lock);
    if (!g_clip.ready) g_clip.ready = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    int have_event = g_clip.ready != nullptr;
    ReleaseSRWLockExclusive(&g_clip.lock);
    if (!have_event) log_write(L"save: clipboard event FAILED err=%lu", GetLastError());
    if (!have_event || !clipboard_take(owner)) {
        heap_free(shared);
        return 0;
    }
    uint32_t announced = announce_formats();
    // Nobody can ask for a format before the close, and the owner window reads the offer only
    // under the lock, so it is whole when first read. The sequence number is read after the
    // close, which counts as a change. Holding the lock across the close is safe: closing only
    // notifies clipboard viewers, it never waits for another thread.
    AcquireSRWLockExclusive(&g_clip.lock);
    offer_clear();
    if (announced) {
        if (++g_clip.last_ticket == 0) g_clip.last_ticket = 1;
        g_clip.ticket = g_clip.last_ticket;
        g_clip.pending = announced;
        ResetEvent(g_clip.ready);
        shared->refs = 2;  // the job's and the offer's
        snip_image_move(&shared->image, picture);
        g_clip.picture = shared;
        *ticket = g_clip.ticket;
        *kept = &shared->image;
    }
    CloseClipboard();
    g_clip.sequence = GetClipboardSequenceNumber();
    g_clip.owner = owner;
    ReleaseSRWLockExclusive(&g_clip.lock);
    if (!announced) {
        log_write(L"save: clipboard took no format");
        heap_free(shared);
    }
    return announced != 0;
}

void clipboard_png_ready(uint32_t ticket, const SnipImage* kept, const uint8_t* png, uint64_t size)
{
    if (!ticket) return;
    AcquireSRWLockExclusive(&g_clip.lock);
    if (g_clip.ticket == ticket && (g_clip.pending & OFFER_PNG)) {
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
    if (kept) picture_release(CONTAINING_RECORD(kept, OfferPicture, image));  // the job's reference
}

void clipboard_render(HWND window, UINT format, DWORD wait_ms) { render_open(window, format, wait_ms); }

void clipboard_render_all(HWND window, DWORD wait_ms)
{
    AcquireSRWLockShared(&g_clip.lock);
    uint32_t pending = g_clip.ticket != 0 && g_clip.owner == window ? g_clip.pending : 0;
    ReleaseSRWLockShared(&g_clip.lock);
    if (!pending || GetClipboardOwner() != window) return;
    if (!OpenClipboard(window)) {
        log_write(L"save: clipboard busy at exit err=%lu", GetLastError());
        return;
    }
    // The bitmaps first: they never wait, so a PNG whose encode outlasts the wait costs only itself.
    if (pending & OFFER_DIBV5) render_open(window, CF_DIBV5, wait_ms);
    if (pending & OFFER_DIB) render_open(window, CF_DIB, wait_ms);
    if (pending & OFFER_PNG) render_open(window, imaging_png_clipboard_format(), wait_ms);
    CloseClipboard();
}

void clipboard_drop(void)
{
    AcquireSRWLockExclusive(&g_clip.lock);
    offer_clear();
    ReleaseSRWLockExclusive(&g_clip.lock);
}

void clipboard_release(void)
{
    AcquireSRWLockExclusive(&g_clip.lock);
    offer_clear();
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

void clipboard_set_wait_hook(ClipboardWaitHook hook) { g_wait_hook = hook; }
