/*
 * Turns a string into a coverage mask by drawing it with GDI, white on black, and keeping one byte
 * per pixel. The font is made first, the text is measured with it, and the measured size fixes
 * both the 32-bit surface and the mask. The surface and font are released on success and failure
 * alike, while the mask's buffer is left to the caller.
 */
#include "snip/markup_text.h"

#define WIN32_LEAN_AND_MEAN
#include <windows.h>
#include <string.h>

#include "base/gdi.h"
#include "base/heap.h"
#include "base/log.h"

namespace {

enum { TEXT_MAX_SIDE = 8192 };

// The face the system uses for its message boxes, at a cell of `pixel_height` pixels.
HFONT ui_font(uint32_t pixel_height)
{
    NONCLIENTMETRICSW metrics = {};
    metrics.cbSize = sizeof metrics;
    LOGFONTW font = {};
    // If the system metrics can't be read, the zeroed font gets just a face name, and the fields
    // below are set either way.
    if (SystemParametersInfoW(SPI_GETNONCLIENTMETRICS, sizeof metrics, &metrics, 0)) font = metrics.lfMessageFont;
    else memcpy(font.lfFaceName, L"Segoe UI", sizeof L"Segoe UI");
    font.lfHeight = (LONG)pixel_height;  // positive: the cell, not the letters, is this high
    font.lfWidth = 0;
    font.lfWeight = FW_SEMIBOLD;
    font.lfQuality = ANTIALIASED_QUALITY;
    return CreateFontIndirectW(&font);
}

// How big `text` comes out in `font`; 0 when it cannot be told or is empty.
int text_extent(HFONT font, const wchar_t* text, uint32_t length, SIZE* extent)
{
    HDC dc = CreateCompatibleDC(nullptr);
    if (!dc) return 0;
    HGDIOBJ old = SelectObject(dc, font);
    int ok = GetTextExtentPoint32W(dc, text, (int)length, extent) && extent->cx > 0 && extent->cy > 0;
    SelectObject(dc, old);
    DeleteDC(dc);
    // A wider text is cut off at the right, not shrunk: an extent of 9000 becomes 8192.
    if (extent->cx > TEXT_MAX_SIDE) extent->cx = TEXT_MAX_SIDE;
    return ok;
}

} // namespace

int markup_text_render(void*, const wchar_t* text, uint32_t length, uint32_t pixel_height, MarkupTextMask* mask)
{
    if (!mask) return 0;
    memset(mask, 0, sizeof *mask);
    if (!text || length == 0 || pixel_height == 0 || pixel_height > TEXT_MAX_SIDE) return 0;
    HFONT font = ui_font(pixel_height);
    SIZE extent = {};
    GdiSurface surface = {};
    int ok = font && text_extent(font, text, length, &extent) && gdi_surface_make(&surface, extent.cx, extent.cy);
    size_t pixels = (size_t)extent.cx * extent.cy;
    if (ok) {
        HGDIOBJ old = SelectObject(surface.dc, font);
        // Pixels the text doesn't touch must read as coverage 0.
        memset(surface.bits, 0, pixels * 4);
        SetBkMode(surface.dc, TRANSPARENT);
        SetTextColor(surface.dc, RGB(255, 255, 255));
        TextOutW(surface.dc, 0, 0, text, (int)length);
        GdiFlush();  // the DIB's memory is read directly below
        // GDI won't delete a font still selected into a DC, so it comes out before DeleteObject
        // below.
        SelectObject(surface.dc, old);
        mask->coverage = (uint8_t*)heap_alloc(pixels);
        ok = mask->coverage != nullptr;
    }
    if (ok) {
        // White on black with grey smoothing leaves the channels equal, so green alone gives the
        // coverage.
        for (size_t i = 0; i < pixels; i++) mask->coverage[i] = surface.bits[i * 4 + 1];
        mask->width = (uint32_t)extent.cx;
        mask->height = (uint32_t)extent.cy;
    } else {
        log_write(L"markup: text of %u character(s) could not be drawn err=%lu", length, GetLastError());
    }
    gdi_surface_free(&surface);
    if (font) DeleteObject(font);
    return ok;
}
