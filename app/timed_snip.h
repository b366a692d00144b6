// A snip whose area is chosen first and taken a few seconds later from the live screen, so that
// menus, tooltips and hover states opened meanwhile are in it. While it counts down, the area is
// marked by the recording's red frame and a small label beside it shows the seconds left; both
// go from the screen before the grab. All on the user-interface thread: the countdown runs on a
// timer of that thread, which is otherwise free for the user's input and the keyboard hook.
#pragma once
#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include "base/gdi.h"
#include "overlay/overlay_result.h"

enum { TIMED_QUIET = -1 };  // a cancel without a balloon

// Starts the countdown of `chosen->delay` seconds for the choice made on `desktop` (the virtual
// desktop then); takes the outline (chosen->poly is null afterwards). An earlier countdown is
// cancelled. 0 when nothing could start: no delay, or a balloon has said why.
int timed_snip_start(OverlayResult* chosen, const RECT* desktop);
// Ends a countdown without taking anything, logged with `why`; `balloon_text` is the string
// shown to the user, or TIMED_QUIET. Nothing when no countdown runs.
void timed_snip_cancel(const wchar_t* why, int balloon_text);

// Waits, after the frame around `frame_rect` and the label at `label_rect` (screen; either may be
// null) have been destroyed, until the screen no longer shows them: the compositor has drawn a
// frame without them, and whatever lay beneath has painted itself again. Looks at just those
// pixels (the ring's red, the label's `face`), answering sent messages and painting this
// thread's windows between looks, until fewer than one in a hundred are still ours, for at most
// `wait_ms`: a window beneath whose program hangs must not hold the snip for ever. 1 when clear.
int timed_screen_clear_wait(const RECT* frame_rect, const RECT* label_rect, const GdiSurface* face, DWORD wait_ms);
// Seam: how those pixels are read (a GDI grab of the screen unless replaced): `shot` is the
// rectangle's size. 0 when they could not be read. Null restores.
typedef int (*TimedScreenRead)(const RECT* screen, GdiSurface* shot);
void timed_snip_set_screen_read(TimedScreenRead read);
