// The settings dialog's tab strip: a child window of class TAB_STRIP_CLASS that draws a row of
// flat text tabs with an accent bar under the selected one and tells its parent when a tab is
// chosen (WM_COMMAND, notification code TAB_STRIP_CHANGED). tab_strip_register before the window
// is created (by a dialog template or CreateWindow), then tab_strip_set_labels; the window frees
// its own record when it is destroyed. A click on a tab leaves the keyboard focus to the parent
// (it stays where it was unless the parent moves it); a click beside the tabs takes it.
#pragma once
#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#define TAB_STRIP_CLASS L"HgrabTabs"
enum { TAB_STRIP_CHANGED = 1 };

// 1 when the class is registered (also when it already was).
int tab_strip_register(void);
// Up to 8 labels (a null label is empty text), each cut to 63 characters. A current tab beyond
// the new count becomes 0. Notifies nothing.
void tab_strip_set_labels(HWND strip, const wchar_t* const* labels, int count);
// Makes `index` current and notifies the parent, also when it already was current. An index
// outside the tabs is ignored and notifies nothing.
void tab_strip_select(HWND strip, int index);
// The current tab; 0 for a window that is not a tab strip.
int tab_strip_current(HWND strip);
