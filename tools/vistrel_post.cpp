// Acts on a running Vistrel as the tray icon and its menu would, for tests and scripts:
//   vistrel-post command <id>     posts WM_COMMAND with a tray menu id (262 = Exit)
//   vistrel-post trigger <kind>   posts WM_TRIGGER_SNIP (4 = whole screen)
//   vistrel-post tray <event>     posts WM_TRAYICON with a mouse event (0x0203 = double-click)
//   vistrel-post taskbar-created  broadcasts "TaskbarCreated", as a restarted shell does
//   vistrel-post has-tray-icon    exit 0 when the tray icon exists, 1 when it does not
//   vistrel-post dialog-text <id> prints the text of control <id> of the open settings dialog (0:
//                                 its caption) in UTF-8; exit 1 when no such dialog or control
//   vistrel-post dialog-close     closes the open settings dialog as Cancel would
// Exit code 0 when done, 1 when it failed, 2 for a usage error, 3 when no instance runs.
#define WIN32_LEAN_AND_MEAN
#include <windows.h>
#include <shellapi.h>
#include <stdio.h>
#include <wchar.h>

#include "app/messages.h"

namespace {

int usage(void)
{
    fwprintf(stderr, L"usage: vistrel-post command <id> | trigger <kind> | tray <event> | taskbar-created | "
                     L"has-tray-icon | dialog-text <id> | dialog-close\n");
    return 2;
}

// The shell identifies an icon by its window and id: modifying succeeds only when it exists.
int has_tray_icon(HWND host)
{
    NOTIFYICONDATAW nid = {};
    nid.cbSize = sizeof nid;
    nid.hWnd = host;
    nid.uID = TRAY_ICON_ID;
    return Shell_NotifyIconW(NIM_MODIFY, &nid) ? 0 : 1;
}

struct DialogSearch {
    DWORD process;
    HWND found;
};

BOOL CALLBACK dialog_of_process(HWND window, LPARAM param)
{
    DialogSearch* search = (DialogSearch*)param;
    DWORD process = 0;
    wchar_t cls[16];
    GetWindowThreadProcessId(window, &process);
    if (process != search->process || !IsWindowVisible(window) || !GetClassNameW(window, cls, 16) ||
        wcscmp(cls, L"#32770") != 0)
        return TRUE;
    search->found = window;
    return FALSE;
}

// The settings dialog: the program's one dialog-class window.
HWND settings_dialog(HWND host)
{
    DialogSearch search = {0, nullptr};
    GetWindowThreadProcessId(host, &search.process);
    EnumWindows(dialog_of_process, (LPARAM)&search);
    return search.found;
}

// Its texts in UTF-8 on stdout.
int dialog_text(HWND host, int id)
{
    HWND dialog = settings_dialog(host);
    if (!dialog) return 1;
    HWND control = id ? GetDlgItem(dialog, id) : dialog;
    if (!control) return 1;
    wchar_t text[512];
    GetWindowTextW(control, text, 512);
    char utf8[1536];
    int n = WideCharToMultiByte(CP_UTF8, 0, text, -1, utf8, (int)sizeof utf8, nullptr, nullptr);
    if (n <= 0) return 1;
    fwrite(utf8, 1, (size_t)n - 1, stdout);
    fputc('\n', stdout);
    return 0;
}

int post(HWND host, UINT message, WPARAM wparam, LPARAM lparam)
{
    return PostMessageW(host, message, wparam, lparam) ? 0 : 1;
}

} // namespace

int wmain(int argc, wchar_t** argv)
{
    if (argc < 2) return usage();
    const wchar_t* verb = argv[1];
    if (wcscmp(verb, L"taskbar-created") == 0) {
        UINT message = RegisterWindowMessageW(L"TaskbarCreated");
        return message && PostMessageW(HWND_BROADCAST, message, 0, 0) ? 0 : 1;
    }
    HWND host = FindWindowW(HOST_WINDOW_CLASS, nullptr);
    if (!host) {
        fwprintf(stderr, L"vistrel-post: no running instance\n");
        return 3;
    }
    if (wcscmp(verb, L"has-tray-icon") == 0) return has_tray_icon(host);
    if (wcscmp(verb, L"dialog-close") == 0) {
        HWND dialog = settings_dialog(host);
        return dialog && PostMessageW(dialog, WM_COMMAND, IDCANCEL, 0) ? 0 : 1;
    }
    if (argc < 3) return usage();
    unsigned long value = wcstoul(argv[2], nullptr, 0);
    if (wcscmp(verb, L"command") == 0) return post(host, WM_COMMAND, value, 0);
    if (wcscmp(verb, L"trigger") == 0) return post(host, WM_TRIGGER_SNIP, value, 0);
    if (wcscmp(verb, L"tray") == 0) return post(host, WM_TRAYICON, TRAY_ICON_ID, (LPARAM)value);
    if (wcscmp(verb, L"dialog-text") == 0) return dialog_text(host, (int)value);
    return usage();
}
