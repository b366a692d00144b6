// Pinned snips: borderless topmost windows that float the picture of a snip over the desktop
// where it was taken. Drag to move, wheel to zoom around the pointer, Ctrl+wheel for opacity,
// double-click or Escape to close, right-click for Copy, Save and Close. Any number may be open;
// everything here runs on the user-interface thread.
#pragma once
#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <stdint.h>

#include "capture/snip_image.h"

// Takes the picture (the caller's record is empty afterwards, whatever happens) and shows it
// with its top-left pixel at `at` (virtual-desktop physical pixels), one picture pixel a screen
// pixel. 1 when the pin is open; 0 (the picture freed, the reason logged) when it cannot be.
int pin_open(SnipImage* picture, POINT at);
// Closes every pin and frees its picture: at exit.
void pin_close_all(void);
// Brings every pin that no longer shows on a work area back onto the nearest one.
void pin_displays_changed(void);
int pin_count(void);
// The window of the index-th open pin, oldest first; null past the end.
HWND pin_window(int index);

// What a pin shows, read back for the tests.
struct PinState {
    int zoom;         // percent
    int opacity;      // percent
    uint8_t alpha;    // the constant alpha the window was last drawn with
    uint32_t picture_width, picture_height;
    int is_float;     // the pin keeps a float picture (and shows its tone-mapped copy)
};
// 1 and the state filled when `window` is an open pin, else 0.
int pin_state(HWND window, PinState* state);

// The right-click menu's commands, also reachable without the menu.
enum PinCommand { PIN_COMMAND_COPY = 1, PIN_COMMAND_SAVE = 2, PIN_COMMAND_CLOSE = 3 };
// Carries out a command on the pin of `window`: Copy and Save hand a copy of the whole picture
// (the float one of an HDR pin) to a save job that reports to the host window, as a snip does.
// 0 when `window` is no pin or the command could not be started.
int pin_command(HWND window, int command);
