// The numbers through which other threads, other processes and the shell talk to the host
// window. They are fixed: a second start of the program and the test driver post them too.
#pragma once

#include "version.h"

enum HostMessage {
    WM_TRAYICON = 0x8000 + 1,         // the shell, for the tray icon; lParam low word = event
    WM_TRIGGER_SNIP = 0x8000 + 2,     // wParam = TriggerKind
    WM_SNIP_SAVED = 0x8000 + 3,       // lParam = SnipResult* from the process heap, freed by the host
    WM_RECORD_FINISHED = 0x8000 + 4,  // lParam = RecordResult* from the process heap, or 0
    WM_RECORD_STOP = 0x8000 + 5,      // the record bar's Stop button
    WM_OVERLAY_WARM = 0x8000 + 6,     // wParam = generation, lParam = the overlay's objects made ahead
    WM_TIMED_ESCAPE = 0x8000 + 7,     // the keyboard hook saw Escape during a timed snip's countdown
};

enum TriggerKind {
    TRIGGER_HOTKEY_SNIP = 0,
    TRIGGER_HOTKEY_PRTSCN = 1,
    TRIGGER_TRAY = 2,
    TRIGGER_SECOND_INSTANCE = 3,
    TRIGGER_FULLSCREEN = 4,
    TRIGGER_DELAYED = 5,  // the tray's one-off timed snip
};

// Tray menu command ids, delivered as WM_COMMAND; anything outside this range is ignored.
enum HostCommand {
    IDM_NEW_SNIP = 256,
    IDM_FULLSCREEN = 257,
    IDM_OPEN_FOLDER = 258,
    IDM_AUTOSTART = 259,
    IDM_SETTINGS = 260,
    IDM_ABOUT = 261,
    IDM_EXIT = 262,
    IDM_SNIP_DELAYED = 263,
};

enum { TRAY_ICON_ID = 1, TIMER_HOOK_REFRESH = 1, HOOK_REFRESH_MS = 10000 };

#define HOST_WINDOW_CLASS L"Vistrel.Host"
#define SINGLE_INSTANCE_MUTEX L"Local\\Vistrel.SingleInstance"
#define APP_NAME L"Vistrel"
#define APP_VERSION VISTREL_VERSION_WIDE
