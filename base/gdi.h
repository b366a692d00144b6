// Small drawing and input helpers of the program's own painted windows (the record bar, the tab
// strip, the themed controls).
#pragma once
#define WIN32_LEAN_AND_MEAN
#include <windows.h>
#include <windowsx.h>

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
