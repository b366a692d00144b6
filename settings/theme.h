// Light and dark theming of the program's windows, following the system's app preference.
// theme_init once at start-up, then theme_set_dark(theme_system_prefers_dark()); again
// theme_set_dark on a colour change (theme_is_colour_change), after which each open window
// re-applies its treatments (theme_window, theme_edit, ...) or calls theme_apply_all.
// theme_release at exit. User-interface thread only.
#pragma once
#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include "settings/theme_paint.h"

// ---- mode ----
int theme_init(void);                 // 1 when dark mode is available; detects on the first call only
int theme_system_prefers_dark(void);  // the user's app mode; a missing key or value reads as light
void theme_set_dark(int dark);        // never dark when not available; drops both brushes
int theme_is_dark(void);
int theme_is_colour_change(unsigned message, const wchar_t* text);
void theme_release(void);             // the brushes and the libraries; may run twice

// ---- colours ----
// Dark mode uses fixed colours; light mode the system colour named.
COLORREF theme_face_colour(void);       // button face: dialog and tab strip background, labels
COLORREF theme_text_colour(void);       // window text: normal text
COLORREF theme_grey_text_colour(void);  // grey text: secondary text, unselected tabs
COLORREF theme_shadow_colour(void);     // button shadow: the tab strip's bottom line
COLORREF theme_field_colour(void);      // window: edit and drop-down backgrounds
COLORREF theme_accent_colour(void);     // the accent bar under the current tab
// Cached solid brushes of the face and field colours, made on first use after theme_set_dark.
// Borrowed: callers never delete them.
HBRUSH theme_face_brush(void);
HBRUSH theme_field_brush(void);

// A tab strip paints with: background theme_face_colour; bottom line theme_shadow_colour;
// the current and the hot tab's label theme_text_colour, the others theme_grey_text_colour;
// the bar under the current tab theme_accent_colour; the focus rectangle with DrawFocusRect,
// text colour theme_text_colour over background theme_face_colour.

// Answers a WM_CTLCOLOR* message of a dialog in dark mode: sets the DC's colours and returns
// the brush to hand back. Edits and drop-down lists (WM_CTLCOLOREDIT, WM_CTLCOLORLISTBOX)
// take the field colours, labels and disabled edits (WM_CTLCOLORSTATIC) theme text on a
// transparent background, buttons and the dialog (WM_CTLCOLORBTN, WM_CTLCOLORDLG) the face
// brush. Returns null in light mode and for other messages: then leave them to the system.
// A caller wanting another text colour (a secondary line) calls SetTextColor afterwards.
HBRUSH theme_control_colours(UINT message, HDC dc);

// ---- treatments ----
// Each takes a window (null is ignored), prepares it for the current mode, and may be called
// again after a mode change.
void theme_window(HWND window);     // a dialog or other top-level window: title bar, frame
void theme_edit(HWND edit);         // dark visual style, no sunken edge while dark
void theme_button(HWND button);     // push buttons: painted by us while dark (face, frame, text, focus)
void theme_checkbox(HWND checkbox); // check boxes, also three-state: painted by us while dark
void theme_drop_down(HWND combo);   // drop-down lists: dark visual style for the box and its list
// The theme switch of an open window: theme_window on it, the treatment that fits each child
// (theme_treatment_for), then the whole window and its children repainted.
void theme_apply_all(HWND top);

// ---- the system's optional entry points ----
// Found by theme_init in the system's theme and window-manager libraries; each may be
// missing. A test hands in its own through theme_use_system to reach dark mode where the
// system lacks them.
struct ThemeSystem {
    unsigned build;                                        // the system's build number
    bool(WINAPI* allow_dark_window)(HWND, bool);           // ordinal 133
    int(WINAPI* set_app_mode)(int);                        // ordinal 135 from build 18362: 2 dark, 3 light
    bool(WINAPI* allow_dark_app)(bool);                    // ordinal 135 before build 18362
    void(WINAPI* refresh_policy)(void);                    // ordinal 104
    void(WINAPI* flush_menus)(void);                       // ordinal 136
    bool(WINAPI* window_check)(HWND);                      // ordinal 106, result unused
    HRESULT(WINAPI* set_window_attribute)(HWND, DWORD, LPCVOID, DWORD);  // DwmSetWindowAttribute
};
// Takes these entry points in place of any found before (theme_init passes what it found),
// and returns whether dark mode is now available (ordinal 133 and one form of ordinal 135).
// The current mode is kept: call theme_set_dark next.
int theme_use_system(const ThemeSystem* system);
