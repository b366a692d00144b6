// The low-level keyboard hook that takes Win+Shift+S and PrtScn away from the system and posts
// WM_TRIGGER_SNIP to the host window. hotkey_hook_install at start-up, hotkey_hook_refresh every
// HOOK_REFRESH_MS (the system drops hooks that were slow once), hotkey_hook_remove at exit.
#pragma once
#define WIN32_LEAN_AND_MEAN
#include <windows.h>

// Our own injected key events carry this in their extra information so the hook lets them by.
#define INJECT_MARKER ((ULONG_PTR)0x56535452u)

int hotkey_hook_install(HWND target);  // 1 when a hook is in place afterwards
void hotkey_hook_refresh(void);
void hotkey_hook_remove(void);
void hotkey_set_overlay_up(int up);
// While a timed snip counts down, Escape goes to the host window as WM_TIMED_ESCAPE, swallowed.
void hotkey_set_countdown(int on);
int held_key_note(unsigned key);
LRESULT CALLBACK hotkey_hook_proc(int code, WPARAM message, LPARAM event);
