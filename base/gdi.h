// Small drawing and input helpers of the program's own painted windows (the record bar, the tab
// strip, the themed controls).
#pragma once
#define WIN32_LEAN_AND_MEAN
#include <windows.h>
#include <windowsx.h>
#include <stdint.h>
#include <string.h>

// Solid colour through the DC's own brush: nothing to create or delete per call.
inline void gdi_fill(HDC dc, const RECT* r, COLORREF colour)
{
    SetDCBrushColor(dc, colour);
    FillRect(dc, r, (HBRUSH)GetStockObject(DC_BRUSH));
}

inline void gdi_frame(HDC dc, const RECT* r, COLORREF colour)
{
    SetDCBrushColor(dc, colour);
    FrameRect(dc, r, (HBRUSH)GetStockObject(DC_BRUSH));
}

// The client point of a mouse message; signed, since a captured mouse can be left of or above
// the window.
inline POINT point_from_lparam(LPARAM lp) { return {GET_X_LPARAM(lp), GET_Y_LPARAM(lp)}; }

// A top-down 32-bit DIB selected into a memory DC of its own: what GDI draws lands in `bits`,
// width * 4 bytes a row, for code that reads or hands on the pixels.
struct GdiSurface {
    HDC dc;
    HBITMAP bitmap;
    HGDIOBJ previous;  // the bitmap the fresh DC held
    uint8_t* bits;
    long width, height;
};

inline void gdi_surface_free(GdiSurface* s)
{
    if (s->dc && s->previous) SelectObject(s->dc, s->previous);
    if (s->dc) DeleteDC(s->dc);
    if (s->bitmap) DeleteObject(s->bitmap);
    memset(s, 0, sizeof *s);
}

// 0 (nothing left behind) when GDI refuses.
inline int gdi_surface_make(GdiSurface* s, long width, long height)
{
    memset(s, 0, sizeof *s);
    BITMAPINFO info = {};
    info.bmiHeader.biSize = sizeof info.bmiHeader;
    info.bmiHeader.biWidth = width;
    info.bmiHeader.biHeight = -height;  // top-down
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    void* bits = nullptr;
    s->dc = CreateCompatibleDC(nullptr);
    if (s->dc) s->bitmap = CreateDIBSection(s->dc, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    if (!s->bitmap || !bits) {
        gdi_surface_free(s);
        return 0;
    }
    s->bits = (uint8_t*)bits;
    s->previous = SelectObject(s->dc, s->bitmap);
    s->width = width;
    s->height = height;
    return 1;
}
