// The program's entry and its hidden host window: single instance, start-up and shut-down
// order, the tray icon with its menu and balloons, and the message table through which hooks,
// worker threads, a second start and the shell reach the program.
#pragma once
#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include "app/messages.h"
#include "base/types.h"

extern HWND g_host_hwnd;
extern wchar_t g_last_saved_path[PATH_CAP];  // last file a snip or recording saved; "" when none

int host_main(HINSTANCE instance);  // the process exit code
LRESULT CALLBACK host_wnd_proc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam);
void tray_icon_add(void);
void tray_tip_refresh(void);  // the tip again, in the current language
void tray_balloon(const wchar_t* title, const wchar_t* text);  // only with a tray icon and ShowToast on
void tray_menu_show(void);
void open_pictures_folder(void);
void show_about(void);
