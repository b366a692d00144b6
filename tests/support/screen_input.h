// What a user sees and does on the test's screen: a part of the screen read back as pixels, and
// the mouse and keys sent with SendInput as real input. Header-only for the Windows tests.
#pragma once
#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <stdint.h>
#include <stdio.h>

#include <string>
#include <vector>

// Dispatches this thread's messages for `ms` milliseconds.
inline void test_pump(DWORD ms)
{
    for (ULONGLONG end = GetTickCount64() + ms; GetTickCount64() < end;) {
        MSG msg;
        while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
            TranslateMessage(&msg);
            DispatchMessageW(&msg);
        }
        Sleep(10);
    }
}

// A colour as "(r, g, b)", so that a failed comparison of two pixels reads as colours.
inline std::string test_colour_text(COLORREF c)
{
    char text[32];
    snprintf(text, sizeof text, "(%d, %d, %d)", GetRValue(c), GetGValue(c), GetBValue(c));
    return text;
}

// A part of the screen as 0x00RRGGBB pixels, read with BitBlt from the screen DC.
struct TestShot {
    RECT at;
    std::vector<uint32_t> px;

    COLORREF pixel(long x, long y) const  // screen coordinates
    {
        uint32_t v = px[(size_t)(y - at.top) * (size_t)(at.right - at.left) + (size_t)(x - at.left)];
        return RGB((v >> 16) & 255, (v >> 8) & 255, v & 255);
    }
};

// w x h pixels (0x00RRGGBB, top row first) copied from a device context at (x, y), white where
// the copy failed.
inline std::vector<uint32_t> test_copy_pixels(HDC source, int x, int y, int w, int h, DWORD rop)
{
    std::vector<uint32_t> px;
    BITMAPINFO info = {};
    info.bmiHeader.biSize = sizeof info.bmiHeader;
    info.bmiHeader.biWidth = w;
    info.bmiHeader.biHeight = -h;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    void* bits = nullptr;
    HDC memory = CreateCompatibleDC(source);
    HBITMAP dib = CreateDIBSection(source, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    if (dib && bits) {
        HGDIOBJ old = SelectObject(memory, dib);
        BitBlt(memory, 0, 0, w, h, source, x, y, rop);
        GdiFlush();
        px.assign((uint32_t*)bits, (uint32_t*)bits + (size_t)w * h);
        SelectObject(memory, old);
        DeleteObject(dib);
    }
    DeleteDC(memory);
    if (px.empty()) px.assign((size_t)w * h, 0xFFFFFFFFu);
    return px;
}

inline TestShot test_shoot(const RECT& at)
{
    HDC screen = GetDC(nullptr);
    TestShot shot = {at, test_copy_pixels(screen, at.left, at.top, (int)(at.right - at.left),
                                          (int)(at.bottom - at.top), SRCCOPY | CAPTUREBLT)};
    ReleaseDC(nullptr, screen);
    return shot;
}

inline INPUT test_mouse_move_input(POINT screen)
{
    INPUT input = {};
    input.type = INPUT_MOUSE;
    int vx = GetSystemMetrics(SM_XVIRTUALSCREEN), vy = GetSystemMetrics(SM_YVIRTUALSCREEN);
    int vw = GetSystemMetrics(SM_CXVIRTUALSCREEN), vh = GetSystemMetrics(SM_CYVIRTUALSCREEN);
    input.mi.dx = (LONG)(((screen.x - vx) * 65535LL + (vw - 1) / 2) / (vw - 1));
    input.mi.dy = (LONG)(((screen.y - vy) * 65535LL + (vh - 1) / 2) / (vh - 1));
    input.mi.dwFlags = MOUSEEVENTF_MOVE | MOUSEEVENTF_ABSOLUTE | MOUSEEVENTF_VIRTUALDESK;
    return input;
}

inline void test_mouse_to(POINT screen)
{
    INPUT input = test_mouse_move_input(screen);
    SendInput(1, &input, sizeof input);
}

// A left click at a screen point: move, press, release.
// The press goes only once the pointer is there: under Wine the move reaches the pointer through
// the X server, and a press sent with it can land where the pointer still was.
inline void test_click(POINT screen)
{
    test_mouse_to(screen);
    POINT at = {};
    for (int i = 0; i < 200 && !(GetCursorPos(&at) && at.x == screen.x && at.y == screen.y); i++) Sleep(10);
    INPUT inputs[2] = {};
    inputs[0].type = inputs[1].type = INPUT_MOUSE;
    inputs[0].mi.dwFlags = MOUSEEVENTF_LEFTDOWN;
    inputs[1].mi.dwFlags = MOUSEEVENTF_LEFTUP;
    SendInput(2, inputs, sizeof(INPUT));
}

// A key pressed and released.
inline void test_key(WORD vk)
{
    INPUT inputs[2] = {};
    inputs[0].type = inputs[1].type = INPUT_KEYBOARD;
    inputs[0].ki.wVk = inputs[1].ki.wVk = vk;
    inputs[1].ki.dwFlags = KEYEVENTF_KEYUP;
    SendInput(2, inputs, sizeof(INPUT));
}
