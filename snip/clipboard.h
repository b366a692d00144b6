// A snip on the clipboard before its PNG exists. The save job's thread calls clipboard_put_snip
// as soon as it has the 8-bit picture: the two bitmaps go on at once, "PNG" is promised (delayed
// rendering) and the job later hands the encoded bytes, or the failure, to clipboard_png_ready.
// The owner window's procedure answers the clipboard for the promise: clipboard_render_png on
// WM_RENDERFORMAT, clipboard_render_all on WM_RENDERALLFORMATS (exit: the window goes, its
// promise must be kept first), clipboard_drop_png on WM_DESTROYCLIPBOARD. clipboard_release at
// exit. One promise is held at a time: the latest snip put on the clipboard.
#pragma once
#define WIN32_LEAN_AND_MEAN
#include <windows.h>
#include <stdint.h>

#include "capture/snip_image.h"

// How long the owner window waits for an encode still running when the clipboard asks for it.
enum { CLIPBOARD_RENDER_WAIT_MS = 10000 };

// Empties the clipboard and sets "PNG" (delayed, when the format is registered), CF_DIBV5 and
// CF_DIB, in that order, with owner as the clipboard owner. A busy clipboard is tried once
// more after 60 ms. 1 when any entry was set; *ticket then names the "PNG" promise (0 when
// none was made), which the caller must settle with clipboard_png_ready.
int clipboard_put_snip(HWND owner, const SnipImage* image, uint32_t* ticket);

// The encode behind a promise has ended: png (copied here; the caller keeps its buffer) or
// null when it failed. Nothing happens when the promise is no longer the clipboard's.
void clipboard_png_ready(uint32_t ticket, const uint8_t* png, uint64_t size);

// WM_RENDERFORMAT for window: when format is "PNG" and the promise is still this window's on an
// unchanged clipboard, waits up to wait_ms for the encode (answering messages sent to this
// thread meanwhile) and sets the bytes on the clipboard the asking program holds open.
void clipboard_render_png(HWND window, UINT format, DWORD wait_ms);
// WM_RENDERALLFORMATS: opens the clipboard itself and renders a promise still pending there.
void clipboard_render_all(HWND window, DWORD wait_ms);
// WM_DESTROYCLIPBOARD: the clipboard moved on; the pending bytes go.
void clipboard_drop_png(void);
void clipboard_release(void);

// One clipboard bitmap of an 8-bit picture in a movable global block (V5 or plain), or null.
HGLOBAL make_dib(const SnipImage* image, int v5);
