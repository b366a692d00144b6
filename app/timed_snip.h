// A snip whose area is chosen first and taken a few seconds later from the live screen, so that
// menus, tooltips and hover states opened meanwhile are in it. While it counts down, the area is
// marked by the recording's red frame and a small label beside it shows the seconds left; both
// go from the screen before the grab. All on the user-interface thread: the countdown runs on a
// timer of that thread, which is otherwise free for the user's input and the keyboard hook.
#pragma once
#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include "overlay/overlay_result.h"

enum { TIMED_QUIET = -1 };  // a cancel without a balloon

// Starts the countdown of `chosen->delay` seconds for the choice made on `desktop` (the virtual
// desktop then); takes the outline (chosen->poly is null afterwards). An earlier countdown is
// cancelled. 0 when nothing could start (then a balloon has said why).
int timed_snip_start(OverlayResult* chosen, const RECT* desktop);
int timed_snip_active(void);
// Ends a countdown without taking anything, logged with `why`; `balloon_text` is the string
// shown to the user, or TIMED_QUIET. Nothing when no countdown runs.
void timed_snip_cancel(const wchar_t* why, int balloon_text);
