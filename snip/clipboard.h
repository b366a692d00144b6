// A snip on the clipboard before anything of it is made. The save job's thread offers the snip
// as soon as its 8-bit picture exists: "PNG", CF_DIBV5 and CF_DIB are announced at once without
// data (delayed rendering), so the clipboard changes a few milliseconds after the grab and the
// PNG encode starts right after, instead of waiting while tens of megabytes of bitmaps are
// copied into the clipboard first. The clipboard's owner window makes a format when a program
// asks for it: the bitmaps from the picture the offer keeps, the PNG from the bytes the job
// hands over with clipboard_png_ready (waiting for the encode when it is still running).
// The owner window's procedure answers the clipboard: clipboard_render on WM_RENDERFORMAT,
// clipboard_render_all on WM_RENDERALLFORMATS (exit: the window goes, every format still
// promised is made first, so nothing is lost), clipboard_drop on WM_DESTROYCLIPBOARD.
// clipboard_release at exit. One offer is on the clipboard at a time: the latest snip.
#pragma once
#define WIN32_LEAN_AND_MEAN
#include <windows.h>
#include <stdint.h>

#include "capture/snip_image.h"

// How long the owner window waits for an encode still running when the clipboard asks for it.
enum { CLIPBOARD_RENDER_WAIT_MS = 10000 };

// Empties the clipboard and announces "PNG" (when the format is registered), CF_DIBV5 and CF_DIB,
// in that order, with owner as the clipboard owner. A busy clipboard is tried once more after
// 60 ms. 1 when any format was announced: the 8-bit picture then moves into the offer (picture
// is left empty) and *ticket names the offer. The job keeps reading the picture through *kept
// until it settles the offer with clipboard_png_ready, which it must do exactly once; only then,
// and once the clipboard no longer needs it, is the picture freed. 0: nothing announced, the
// picture stays the caller's, *ticket is 0 and *kept null.
int clipboard_offer_snip(HWND owner, SnipImage* picture, uint32_t* ticket, const SnipImage** kept);

// The encode behind an offer has ended: png (copied here; the caller keeps its buffer) or null
// when it failed. `kept` is the picture clipboard_offer_snip lent; the caller stops reading it
// here. Only the loan ends when the offer is no longer the clipboard's.
void clipboard_png_ready(uint32_t ticket, const SnipImage* kept, const uint8_t* png, uint64_t size);

// WM_RENDERFORMAT for window: when the offer is still this window's on an unchanged clipboard,
// makes the format and sets it on the clipboard the asking program holds open; for "PNG" it waits
// up to wait_ms for the encode, answering messages sent to this thread meanwhile.
void clipboard_render(HWND window, UINT format, DWORD wait_ms);
// WM_RENDERALLFORMATS: opens the clipboard itself and makes every format still promised there.
void clipboard_render_all(HWND window, DWORD wait_ms);
// WM_DESTROYCLIPBOARD: the clipboard moved on; the offer's picture and bytes go.
void clipboard_drop(void);
void clipboard_release(void);

// Seam: called on the owner window's thread whenever a request for the PNG starts waiting for
// an encode that is still running (null: nothing), so a test can end the encode exactly while
// the clipboard is held waiting for it.
typedef void (*ClipboardWaitHook)(void);
void clipboard_set_wait_hook(ClipboardWaitHook hook);

// One clipboard bitmap of an 8-bit picture in a movable global block (V5 or plain), or null.
HGLOBAL make_dib(const SnipImage* image, int v5);
