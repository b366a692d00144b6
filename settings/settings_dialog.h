// The tabbed settings dialog, run modally on the user-interface thread.
#pragma once
#define WIN32_LEAN_AND_MEAN
#include <windows.h>

// 1 when the dialog was closed with OK; 0 at once when it cannot be shown.
int settings_dialog_show(HWND owner);
// The open dialog's window, or null (tests drive it through this).
HWND settings_dialog_window(void);
