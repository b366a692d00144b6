// Pixel sizes at the monitor's DPI. Layout code states sizes at 96 DPI and scales them with
// dpi_scale; the Windows shells ask the system for the DPI with dpi_of_monitor / dpi_of_window,
// whose entry points are missing on older systems and are looked up once, on first use.
#pragma once

// n pixels at 96 DPI scaled to dpi, rounded to nearest as the platform's MulDiv does.
int dpi_scale(int n, int dpi);

#ifdef _WIN32
#define WIN32_LEAN_AND_MEAN
#include <windows.h>

// Effective DPI of a monitor (x value); 96 when the system cannot tell or says 0.
UINT dpi_of_monitor(HMONITOR monitor);
// DPI of a window; 96 when the system cannot tell or says 0. Painting code asks this rather than
// a DC's LOGPIXELSX, which answers the system DPI even on a monitor of another scale.
UINT dpi_of_window(HWND window);
// The DPI of the monitor nearest `area` (screen), and that monitor's work area in `work` (the
// area itself when the system cannot tell).
UINT dpi_of_area(const RECT* area, RECT* work);
// Puts a stand-in in place of the system's GetDpiForWindow (null puts the system's back): the
// seam through which a test gives a window another DPI than the system's, which Wine cannot.
typedef UINT(WINAPI* DpiOfWindowFn)(HWND);
void dpi_use_window_query(DpiOfWindowFn query);
#endif
