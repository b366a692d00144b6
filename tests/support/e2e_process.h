// Starting the real vistrel.exe and its driver from the end-to-end tests, and waiting for them.
// Both programs sit next to the test executable.
#pragma once
#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <stdio.h>

#include <string>

#include "app/messages.h"

inline std::wstring exe_dir()
{
    wchar_t path[MAX_PATH];
    GetModuleFileNameW(nullptr, path, MAX_PATH);
    std::wstring dir = path;
    return dir.substr(0, dir.find_last_of(L'\\'));
}

inline HWND host_window() { return FindWindowW(HOST_WINDOW_CLASS, nullptr); }

// The capture overlay as the user sees it: its window exists and is shown; null otherwise.
inline HWND shown_overlay()
{
    HWND overlay = FindWindowW(L"Vistrel.Overlay", nullptr);
    return overlay && IsWindowVisible(overlay) ? overlay : nullptr;
}

// Waits for `done` for up to `ms`, pumping this thread's messages meanwhile: X input meant for a
// window of the test reaches Wine (and a low-level hook in another process) only while the
// window's thread takes its messages.
template <typename F> bool wait_until(F done, DWORD ms = 30000)
{
    DWORD started = GetTickCount();
    while (!done()) {
        if (GetTickCount() - started >= ms) return done();
        MsgWaitForMultipleObjects(0, nullptr, FALSE, 50, QS_ALLINPUT);
        MSG msg;
        while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&msg);
    }
    return true;
}

// True once the window's thread answers a sent message, which it does only from a message loop
// (or while it waits on a message it sent itself).
inline bool window_responds(HWND window, DWORD ms = 30000)
{
    DWORD_PTR result = 0;
    return window && SendMessageTimeoutW(window, WM_NULL, 0, 0, SMTO_NORMAL, ms, &result) != 0;
}

// A topmost pop-up of the test's own with this title, painted by proc, at (x, y) with size
// w x h, shown without taking the focus. Each class is made once and then moved and shown
// again: Wine refuses to make such windows again after a few overlays came and went. Null on
// failure.
inline HWND test_topmost_window(const wchar_t* class_name, const wchar_t* title, WNDPROC proc, int x, int y, int w,
                               int h)
{
    HWND window = FindWindowW(class_name, nullptr);
    if (!window) {
        WNDCLASSW wc = {};
        wc.lpfnWndProc = proc;
        wc.hInstance = GetModuleHandleW(nullptr);
        wc.lpszClassName = class_name;
        RegisterClassW(&wc);
        window = CreateWindowExW(WS_EX_TOPMOST | WS_EX_TOOLWINDOW, class_name, title, WS_POPUP, x, y, w, h, nullptr,
                                 nullptr, wc.hInstance, nullptr);
        if (!window) return nullptr;
    }
    SetWindowPos(window, HWND_TOPMOST, x, y, w, h, SWP_SHOWWINDOW | SWP_NOACTIVATE);
    InvalidateRect(window, nullptr, TRUE);
    return window;
}

inline HANDLE start(const std::wstring& exe, const std::wstring& args = L"")
{
    std::wstring command = L"\"" + exe + L"\" " + args;
    STARTUPINFOW si = {};
    si.cb = sizeof si;
    PROCESS_INFORMATION pi = {};
    if (!CreateProcessW(exe.c_str(), &command[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi)) {
        // Seen once on a freshly made prefix under heavy load: the first start of the session
        // failed at once. Said aloud and tried once more, so a second failure is the program's.
        fprintf(stderr, "e2e: starting %ls failed (error %lu), trying once more\n", exe.c_str(), GetLastError());
        Sleep(1000);
        if (!CreateProcessW(exe.c_str(), &command[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi)) {
            fprintf(stderr, "e2e: starting %ls failed again (error %lu)\n", exe.c_str(), GetLastError());
            return nullptr;
        }
    }
    CloseHandle(pi.hThread);
    return pi.hProcess;
}

// The process's exit code, or STILL_ACTIVE when it has not ended within `ms`.
inline DWORD wait_exit(HANDLE process, DWORD ms = 30000)
{
    if (WaitForSingleObject(process, ms) != WAIT_OBJECT_0) return STILL_ACTIVE;
    DWORD code = STILL_ACTIVE;
    GetExitCodeProcess(process, &code);
    return code;
}

// The driver's exit code: 0 done, 1 failed, 3 no running instance.
inline DWORD post(const std::wstring& args)
{
    HANDLE p = start(exe_dir() + L"\\vistrel-post.exe", args);
    if (!p) return 99;
    DWORD code = wait_exit(p);
    CloseHandle(p);
    return code;
}

// Leaves no instance behind: one still running is asked to exit, and killed when it does not.
// Closes the handle.
inline void end_instance(HANDLE process)
{
    if (!process) return;
    if (wait_exit(process, 0) == STILL_ACTIVE) {
        HWND host = host_window();
        if (host) PostMessageW(host, WM_COMMAND, IDM_EXIT, 0);
        if (wait_exit(process) == STILL_ACTIVE) {
            TerminateProcess(process, 9);
            wait_exit(process);
        }
    }
    CloseHandle(process);
}
