#include "snip/markup_text.h"

#define WIN32_LEAN_AND_MEAN
#include <windows.h>
#include <string.h>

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
    if (SystemParametersInfoW(SPI_GETNONCLIENTMETRICS, sizeof metrics, &metrics, 0)) font = metrics.lfMessageFont;
    else memcpy(font.lfFaceName, L"Segoe UI", sizeof L"Segoe UI");
    font.lfHeight = (LONG)pixel_height;  // positive: the cell, not the letters, is this high
    font.lfWidth = 0;
    font.lfWeight = FW_SEMIBOLD;
    font.lfQuality = ANTIALIASED_QUALITY;
    return CreateFontIndirectW(&font);
}

struct TextCanvas {
    HDC dc;
    HFONT font;
    HGDIOBJ old_font, old_bitmap;
    HBITMAP dib;
    uint8_t* bits;
};

void canvas_free(TextCanvas* c)
{
    if (c->old_bitmap) SelectObject(c->dc, c->old_bitmap);
    if (c->old_font) SelectObject(c->dc, c->old_font);
    if (c->dib) DeleteObject(c->dib);
    if (c->font) DeleteObject(c->font);
    if (c->dc) DeleteDC(c->dc);
}

} // namespace

int markup_text_render(void*, const wchar_t* text, uint32_t length, uint32_t pixel_height, MarkupTextMask* mask)
{
    if (!mask) return 0;
    memset(mask, 0, sizeof *mask);
    if (!text || length == 0 || pixel_height == 0 || pixel_height > TEXT_MAX_SIDE) return 0;
    TextCanvas c = {};
    SIZE extent = {};
    int ok = 0;
    c.dc = CreateCompatibleDC(nullptr);
    c.font = c.dc ? ui_font(pixel_height) : nullptr;
    if (!c.font) goto done;
    c.old_font = SelectObject(c.dc, c.font);
    if (!GetTextExtentPoint32W(c.dc, text, (int)length, &extent) || extent.cx <= 0 || extent.cy <= 0) goto done;
    if (extent.cx > TEXT_MAX_SIDE) extent.cx = TEXT_MAX_SIDE;
    {
        BITMAPINFO info = {};
        info.bmiHeader.biSize = sizeof info.bmiHeader;
        info.bmiHeader.biWidth = extent.cx;
        info.bmiHeader.biHeight = -extent.cy;  // top-down
        info.bmiHeader.biPlanes = 1;
        info.bmiHeader.biBitCount = 32;
        info.bmiHeader.biCompression = BI_RGB;
        void* bits = nullptr;
        c.dib = CreateDIBSection(c.dc, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
        if (!c.dib || !bits) goto done;
        c.bits = (uint8_t*)bits;
        c.old_bitmap = SelectObject(c.dc, c.dib);
        memset(c.bits, 0, (size_t)extent.cx * extent.cy * 4);
        SetBkMode(c.dc, TRANSPARENT);
        SetTextColor(c.dc, RGB(255, 255, 255));
        TextOutW(c.dc, 0, 0, text, (int)length);
        GdiFlush();  // the DIB's memory is read directly below
    }
    mask->coverage = (uint8_t*)heap_alloc((size_t)extent.cx * extent.cy);
    if (!mask->coverage) goto done;
    for (size_t i = 0, n = (size_t)extent.cx * extent.cy; i < n; i++) mask->coverage[i] = c.bits[i * 4 + 1];
    mask->width = (uint32_t)extent.cx;
    mask->height = (uint32_t)extent.cy;
    ok = 1;
done:
    if (!ok) log_write(L"markup: text of %u character(s) could not be drawn err=%lu", length, GetLastError());
    canvas_free(&c);
    return ok;
}
