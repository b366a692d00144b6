// Dark mode for the settings dialog: detection once at start-up, the mode set app-wide, the
// treatments of each window and control, and our own painting of push buttons and check boxes
// while dark. The theme library's dark-mode functions have no names, only ordinals, and may
// be missing (older systems, Wine): then everything stays light and standard, silently.
#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <commctrl.h>

#include "base/dpi.h"
#include "base/gdi.h"
#include "base/text.h"
#include "settings/theme.h"

namespace {

// The zeroed state means light, not yet detected and nothing loaded; theme_release returns to it.
// The dark flag is nonzero only while available is, so painting code needs to test dark alone.
struct ThemeState {
    int initialised;
    int available;
    int dark;
    ThemeSystem system;
    HRESULT(WINAPI* set_window_theme)(HWND, LPCWSTR, LPCWSTR);  // documented, found by name
    HMODULE uxtheme;
    HMODULE dwmapi;
    // Both brushes are owned here and made lazily. Null means not made since the last mode change.
    HBRUSH face_brush;
    HBRUSH field_brush;
};
ThemeState g_theme;

// The id tells control_proc which painter to run, and together with that procedure it identifies
// the subclass when it is replaced or removed.
enum { SUBCLASS_BUTTON = 4, SUBCLASS_CHECKBOX = 6 };
enum { MODE_DARK = 2, MODE_LIGHT = 3 };
enum { ATTRIBUTE_DARK_TITLE = 20, ATTRIBUTE_DARK_TITLE_OLD = 19 };

typedef LONG(WINAPI* RtlGetVersionFn)(OSVERSIONINFOW*);

// An ordinal travels in the name argument as a small integer. A missing export leaves null in the
// pointer, so each one is tested before it is called.
template <typename T> void find_ordinal(T* out, HMODULE module, WORD ordinal)
{
    *out = (T)(void*)GetProcAddress(module, MAKEINTRESOURCEA(ordinal));
}

// The real version: GetVersionEx answers what the manifest declares, not what runs.
unsigned system_build(unsigned* major)
{
    *major = 0;
    HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
    RtlGetVersionFn get = ntdll ? (RtlGetVersionFn)(void*)GetProcAddress(ntdll, "RtlGetVersion") : nullptr;
    OSVERSIONINFOW info = {};
    info.dwOSVersionInfoSize = sizeof info;
    // A failed query yields major 0 and build 0, which theme_version_allows_dark refuses, so an
    // unknown system stays light.
    if (!get || get(&info) != 0) return 0;
    *major = info.dwMajorVersion;
    return info.dwBuildNumber;
}

// Expects a zeroed structure and g_theme.uxtheme already loaded. On an early return only the build
// is filled in and the entry points stay null.
void find_system(ThemeSystem* found)
{
    unsigned major;
    found->build = system_build(&major);
    // An ordinal says nothing about the function behind it, so none is looked up unless the build
    // is known to be new enough.
    if (!theme_version_allows_dark(major, found->build) || !g_theme.uxtheme) return;
    find_ordinal(&found->refresh_policy, g_theme.uxtheme, 104);
    find_ordinal(&found->window_check, g_theme.uxtheme, 106);
    find_ordinal(&found->allow_dark_window, g_theme.uxtheme, 133);
    find_ordinal(&found->flush_menus, g_theme.uxtheme, 136);
    // One ordinal has two signatures, one taking a mode number and one a bool. Build 17763 fills
    // allow_dark_app and build 18362 fills set_app_mode; calling through the wrong type would pass
    // the wrong argument.
    if (theme_build_has_app_mode(found->build)) find_ordinal(&found->set_app_mode, g_theme.uxtheme, 135);
    else find_ordinal(&found->allow_dark_app, g_theme.uxtheme, 135);
    // Searched for in the system directory only. The handle is kept because set_window_attribute
    // points into this library, so it must stay loaded until theme_release.
    g_theme.dwmapi = LoadLibraryExW(L"dwmapi.dll", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
    if (g_theme.dwmapi)
        found->set_window_attribute = (HRESULT(WINAPI*)(HWND, DWORD, LPCVOID, DWORD))(void*)GetProcAddress(
            g_theme.dwmapi, "DwmSetWindowAttribute");
}

// Clearing the handles makes the next request create new brushes, and lets this run again without
// deleting twice.
void delete_brushes(void)
{
    if (g_theme.face_brush) DeleteObject(g_theme.face_brush);
    if (g_theme.field_brush) DeleteObject(g_theme.field_brush);
    g_theme.face_brush = nullptr;
    g_theme.field_brush = nullptr;
}

COLORREF role_colour(ThemeRole role, int system_colour)
{
    return g_theme.dark ? (COLORREF)theme_dark_colour(role) : GetSysColor(system_colour);
}

// Passes the current mode rather than a fixed true, so treating a window again after a switch to
// light takes the permission back.
void allow_dark(HWND window)
{
    if (g_theme.available && g_theme.system.allow_dark_window) g_theme.system.allow_dark_window(window, g_theme.dark != 0);
}

// A null name removes an earlier override and gives the control its standard style back.
void set_visual_style(HWND window, const wchar_t* name)
{
    if (g_theme.set_window_theme) g_theme.set_window_theme(window, name, nullptr);
}

// ---- owner painting (dark only) ----

void focus_rect(HDC dc, const RECT* r, COLORREF text, COLORREF back)
{
    // DrawFocusRect takes its pattern from the DC's colours, so they are set first. They stay
    // changed afterwards, which is why the painters draw the focus last.
    SetTextColor(dc, text);
    SetBkColor(dc, back);
    DrawFocusRect(dc, r);
}

// Reads the text, font and state from the control at each paint, so no copy can go stale; only the
// hot flag comes from the subclass data. The fill comes first because it covers the whole client
// area.
void paint_button(HWND button, HDC dc, int hot)
{
    RECT client;
    GetClientRect(button, &client);
    HFONT font = (HFONT)SendMessageW(button, WM_GETFONT, 0, 0);
    // A control without a font of its own answers null. The DC then keeps its current font and
    // there is nothing to restore.
    HGDIOBJ old_font = font ? SelectObject(dc, font) : nullptr;
    int enabled = IsWindowEnabled(button);
    int pushed = (SendMessageW(button, BM_GETSTATE, 0, 0) & BST_PUSHED) != 0;
    ThemeLook look = theme_button_look(enabled, pushed, enabled && hot);

    gdi_fill(dc, &client, look.face);
    gdi_frame(dc, &client, look.border);
    wchar_t text[129];
    GetWindowTextW(button, text, 129);
    RECT at = theme_button_text_rect(client, pushed);
    SetBkMode(dc, TRANSPARENT);
    SetTextColor(dc, look.text);
    // Vertical centring works only together with DT_SINGLELINE. DT_HIDEPREFIX drops the ampersand
    // of a mnemonic without underlining the letter after it.
    DrawTextW(dc, text, -1, &at, DT_CENTER | DT_VCENTER | DT_SINGLELINE | DT_END_ELLIPSIS | DT_HIDEPREFIX);
    if (enabled && GetFocus() == button) {
        RECT f = theme_button_focus(client);
        focus_rect(dc, &f, theme_dark_colour(THEME_TEXT), look.face);
    }
    if (old_font) SelectObject(dc, old_font);
}

void paint_checkbox(HWND box, HDC dc, int hot)
{
    RECT client;
    GetClientRect(box, &client);
    HFONT font = (HFONT)SendMessageW(box, WM_GETFONT, 0, 0);
    HGDIOBJ old_font = font ? SelectObject(dc, font) : nullptr;
    int enabled = IsWindowEnabled(box);
    int pushed = (SendMessageW(box, BM_GETSTATE, 0, 0) & BST_PUSHED) != 0;
    LRESULT check = SendMessageW(box, BM_GETCHECK, 0, 0);
    ThemeLook look = theme_checkbox_look(enabled, pushed, enabled && hot);
    // The box's own DPI: the DC's LOGPIXELSX is the system's, wrong on a monitor of another scale.
    ThemeCheckLayout at = theme_checkbox_layout(client, (int)dpi_of_window(box));

    // The whole client area is filled, not just the square, because WM_ERASEBKGND erases nothing
    // while dark and an old label would show through.
    gdi_fill(dc, &client, THEME_CONTROL_BACK);
    gdi_fill(dc, &at.square, look.face);
    gdi_frame(dc, &at.square, look.border);
    if (check == BST_CHECKED) {
        HPEN pen = CreatePen(PS_SOLID, at.pen, look.mark);
        HGDIOBJ old_pen = SelectObject(dc, pen);
        Polyline(dc, at.mark, 3);
        // The pen must be out of the DC before it is deleted, as GDI does not delete a selected
        // pen properly.
        SelectObject(dc, old_pen);
        DeleteObject(pen);
    }

    wchar_t text[161];
    int length = GetWindowTextW(box, text, 161);
    SetBkMode(dc, TRANSPARENT);
    SetTextColor(dc, look.text);
    DrawTextW(dc, text, length, &at.text,
              DT_LEFT | DT_VCENTER | DT_SINGLELINE | DT_END_ELLIPSIS | DT_HIDEPREFIX);
    if (enabled && GetFocus() == box) {
        RECT extent = {};
        // Measures without drawing. The result is the full width of the text even where the label
        // was cut with an ellipsis, so theme_checkbox_focus limits it to the client area.
        DrawTextW(dc, text, length, &extent, DT_CALCRECT | DT_SINGLELINE | DT_HIDEPREFIX);
        RECT f = theme_checkbox_focus(client, at.text.left, extent.right - extent.left, extent.bottom - extent.top);
        focus_rect(dc, &f, theme_dark_colour(THEME_TEXT), THEME_CONTROL_BACK);
    }
    if (old_font) SelectObject(dc, old_font);
}

// BeginPaint also validates the update region; without it Windows would keep sending WM_PAINT.
void on_paint(HWND window, UINT_PTR id, int hot)
{
    PAINTSTRUCT ps;
    HDC dc = BeginPaint(window, &ps);
    if (dc) {
        if (id == SUBCLASS_BUTTON) paint_button(window, dc, hot);
        else paint_checkbox(window, dc, hot);
    }
    EndPaint(window, &ps);
}

// Declared ahead because control_proc and set_hot refer to each other.
void set_hot(HWND window, UINT_PTR id, DWORD_PTR hot);

// Serves push buttons and check boxes alike. The subclass stays installed in light mode, where it
// passes messages on, so a mode change needs no removal.
LRESULT CALLBACK control_proc(HWND window, UINT msg, WPARAM wp, LPARAM lp, UINT_PTR id, DWORD_PTR hot)
{
    if (msg == WM_NCDESTROY) {
        // The window is going away, so the subclass is taken off before the last message travels
        // on to the standard procedure.
        RemoveWindowSubclass(window, control_proc, id);
        return DefSubclassProc(window, msg, wp, lp);
    }
    // Stands before the dark test so that a control left after a switch to light still loses its
    // hot flag.
    if (msg == WM_MOUSELEAVE && hot) set_hot(window, id, 0);
    if (!g_theme.dark) return DefSubclassProc(window, msg, wp, lp);

    switch (msg) {
    // The standard control paints itself at once on these; our painting follows over it.
    // Default-button and keyboard-cue changes repaint it too.
    case WM_SETFOCUS:
    case WM_KILLFOCUS:
    case WM_ENABLE:
    case WM_SETTEXT:
    case BM_SETCHECK:
    case BM_SETSTATE:
    case BM_SETSTYLE:
    case WM_UPDATEUISTATE: {
        // The standard handling goes first because it stores the new text, check or pushed state
        // that our painting then reads back.
        LRESULT r = DefSubclassProc(window, msg, wp, lp);
        InvalidateRect(window, nullptr, FALSE);
        return r;
    }
    case WM_ERASEBKGND: return 1;
    // Not passed on: the standard procedure would paint its light control.
    case WM_PAINT: on_paint(window, id, (int)hot); return 0;
    case WM_MOUSEMOVE:
        if (!hot) {
            // A leave request serves once, so it is made again each time the pointer enters, which
            // the hot flag detects.
            TRACKMOUSEEVENT track = {sizeof track, TME_LEAVE, window, 0};
            TrackMouseEvent(&track);
            set_hot(window, id, 1);
        }
        // The standard procedure still needs the moves, for instance to follow a held button in
        // and out of the control.
        break;
    }
    return DefSubclassProc(window, msg, wp, lp);
}

// The hot flag is the subclass's own data: installing again with the same id replaces it.
void set_hot(HWND window, UINT_PTR id, DWORD_PTR hot)
{
    SetWindowSubclass(window, control_proc, id, hot);
    InvalidateRect(window, nullptr, FALSE);
}

void theme_painted(HWND control, UINT_PTR id)
{
    if (!control) return;
    allow_dark(control);
    // Standard style in both modes: while dark our painting replaces the control's look, and in
    // light mode this is the look wanted.
    set_visual_style(control, nullptr);
    // Repeating the treatment adds no second subclass; the same procedure and id only reset the
    // hot flag to 0.
    SetWindowSubclass(control, control_proc, id, 0);
    InvalidateRect(control, nullptr, TRUE);
}

BOOL CALLBACK apply_to_child(HWND child, LPARAM)
{
    wchar_t name[32];
    // TRUE continues the enumeration, so a child whose class cannot be read is skipped without
    // ending the walk.
    if (!GetClassNameW(child, name, 32)) return TRUE;
    switch (theme_treatment_for(name, (uint32_t)GetWindowLongPtrW(child, GWL_STYLE))) {
    case THEME_BUTTON: theme_button(child); break;
    case THEME_CHECKBOX: theme_checkbox(child); break;
    case THEME_EDIT: theme_edit(child); break;
    case THEME_DROP_DOWN: theme_drop_down(child); break;
    case THEME_NONE: break;
    }
    return TRUE;
}

} // namespace

int theme_init(void)
{
    // theme_use_system sets this flag too, so entry points handed in before the first theme_init
    // are not replaced by detection.
    if (g_theme.initialised) return g_theme.available;
    g_theme.uxtheme = LoadLibraryExW(L"uxtheme.dll", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
    if (g_theme.uxtheme)
        g_theme.set_window_theme =
            (HRESULT(WINAPI*)(HWND, LPCWSTR, LPCWSTR))(void*)GetProcAddress(g_theme.uxtheme, "SetWindowTheme");
    ThemeSystem found = {};
    find_system(&found);
    return theme_use_system(&found);
}

int theme_use_system(const ThemeSystem* system)
{
    g_theme.initialised = 1;
    // Copied whole, so the caller's structure may be a local, as it is in theme_init.
    g_theme.system = *system;
    g_theme.available = system->allow_dark_window && (system->set_app_mode || system->allow_dark_app);
    if (!g_theme.available) g_theme.dark = 0;
    return g_theme.available;
}

int theme_system_prefers_dark(void)
{
    DWORD value = 1, size = sizeof value;
    LONG rc = RegGetValueW(HKEY_CURRENT_USER, L"Software\\Microsoft\\Windows\\CurrentVersion\\Themes\\Personalize",
                           L"AppsUseLightTheme", RRF_RT_REG_DWORD, nullptr, &value, &size);
    // The value states whether apps use light, so 0 means dark. A missing value or one of another
    // type fails the call and reads as light.
    return rc == ERROR_SUCCESS && value == 0;
}

void theme_set_dark(int dark)
{
    // Set before the calls and the brush removal below, because they and all later colours follow
    // this flag. Light is passed on as well, which undoes an earlier dark mode.
    g_theme.dark = g_theme.available && dark;
    const ThemeSystem* s = &g_theme.system;
    if (g_theme.available) {
        if (s->set_app_mode) s->set_app_mode(g_theme.dark ? MODE_DARK : MODE_LIGHT);
        else if (s->allow_dark_app) s->allow_dark_app(g_theme.dark != 0);
        if (s->refresh_policy) s->refresh_policy();
        if (s->flush_menus) s->flush_menus();
    }
    delete_brushes();  // made again in the new colours when next asked for
}

int theme_is_dark(void) { return g_theme.dark; }

int theme_is_colour_change(unsigned message, const wchar_t* text)
{
    // The text is the message's LPARAM, which is null in some setting broadcasts.
    return message == WM_SETTINGCHANGE && text && text_equal_nocase(text, L"ImmersiveColorSet");
}

// Handles are given up before the reset, which would otherwise lose them. A later theme_init
// detects anew, and controls still subclassed see dark as 0 and behave as standard ones.
void theme_release(void)
{
    delete_brushes();
    if (g_theme.dwmapi) FreeLibrary(g_theme.dwmapi);
    if (g_theme.uxtheme) FreeLibrary(g_theme.uxtheme);
    g_theme = ThemeState{};
}

COLORREF theme_face_colour(void) { return role_colour(THEME_FACE, COLOR_BTNFACE); }
COLORREF theme_text_colour(void) { return role_colour(THEME_TEXT, COLOR_WINDOWTEXT); }
COLORREF theme_grey_text_colour(void) { return role_colour(THEME_GREY_TEXT, COLOR_GRAYTEXT); }
COLORREF theme_shadow_colour(void) { return role_colour(THEME_SHADOW, COLOR_BTNSHADOW); }
COLORREF theme_field_colour(void) { return role_colour(THEME_FIELD, COLOR_WINDOW); }
COLORREF theme_accent_colour(void) { return theme_accent_for(g_theme.dark); }

HBRUSH theme_face_brush(void)
{
    // A failed creation leaves null and is tried again at the next request. In light mode the
    // brush keeps the system colour it was made with until theme_set_dark drops it.
    if (!g_theme.face_brush) g_theme.face_brush = CreateSolidBrush(theme_face_colour());
    return g_theme.face_brush;
}

HBRUSH theme_field_brush(void)
{
    if (!g_theme.field_brush) g_theme.field_brush = CreateSolidBrush(theme_field_colour());
    return g_theme.field_brush;
}

HBRUSH theme_control_colours(UINT message, HDC dc)
{
    if (!g_theme.dark) return nullptr;
    switch (message) {
    case WM_CTLCOLOREDIT:
    case WM_CTLCOLORLISTBOX:
        SetTextColor(dc, theme_text_colour());
        // Edit text is drawn on an opaque background, so this colour must match the brush or each
        // run of text would stand in a box.
        SetBkColor(dc, theme_field_colour());
        return theme_field_brush();
    case WM_CTLCOLORSTATIC:
        SetTextColor(dc, theme_text_colour());
        SetBkMode(dc, TRANSPARENT);
        return theme_face_brush();
    case WM_CTLCOLORBTN:
    case WM_CTLCOLORDLG: return theme_face_brush();
    }
    return nullptr;
}

void theme_window(HWND window)
{
    if (!window) return;
    const ThemeSystem* s = &g_theme.system;
    if (g_theme.available) {
        allow_dark(window);
        if (s->refresh_policy) s->refresh_policy();
        if (s->set_window_attribute) {
            BOOL value = g_theme.dark != 0;
            // Builds that do not know attribute 20 fail the call, and only then is 19 tried.
            if (FAILED(s->set_window_attribute(window, ATTRIBUTE_DARK_TITLE, &value, sizeof value)))
                s->set_window_attribute(window, ATTRIBUTE_DARK_TITLE_OLD, &value, sizeof value);
        }
        if (s->window_check) s->window_check(window);
        // The frame is drawn again only on an activation change: toggle and restore it.
        if (IsWindowVisible(window)) {
            BOOL active = GetActiveWindow() == window;
            // An active window gets FALSE and then TRUE, an inactive one TRUE and then FALSE, so
            // each ends in its real state.
            SendMessageW(window, WM_NCACTIVATE, !active, 0);
            SendMessageW(window, WM_NCACTIVATE, active, 0);
        }
    }
    InvalidateRect(window, nullptr, TRUE);
}

void theme_edit(HWND edit)
{
    if (!edit) return;
    allow_dark(edit);
    set_visual_style(edit, g_theme.dark ? L"DarkMode_Explorer" : nullptr);
    LONG_PTR ex = GetWindowLongPtrW(edit, GWL_EXSTYLE);
    SetWindowLongPtrW(edit, GWL_EXSTYLE, g_theme.dark ? ex & ~WS_EX_CLIENTEDGE : ex | WS_EX_CLIENTEDGE);
    // Windows keeps the old frame after an edge style changes; SWP_FRAMECHANGED makes it work the
    // frame out again. The other flags leave position, size, order and activation alone.
    SetWindowPos(edit, nullptr, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE | SWP_NOZORDER | SWP_FRAMECHANGED);
    InvalidateRect(edit, nullptr, TRUE);
}

void theme_button(HWND button) { theme_painted(button, SUBCLASS_BUTTON); }

void theme_checkbox(HWND checkbox) { theme_painted(checkbox, SUBCLASS_CHECKBOX); }

void theme_drop_down(HWND combo)
{
    if (!combo) return;
    allow_dark(combo);
    set_visual_style(combo, g_theme.dark ? L"DarkMode_CFD" : nullptr);
    COMBOBOXINFO info = {};
    // GetComboBoxInfo fails unless the size is set beforehand.
    info.cbSize = sizeof info;
    if (GetComboBoxInfo(combo, &info) && info.hwndList) {
        // The drop-down list is a popup of its own and not a child of the box, so EnumChildWindows
        // does not reach it and it is treated here.
        allow_dark(info.hwndList);
        set_visual_style(info.hwndList, g_theme.dark ? L"DarkMode_Explorer" : nullptr);
    }
    InvalidateRect(combo, nullptr, TRUE);
}

void theme_apply_all(HWND top)
{
    if (!top) return;
    theme_window(top);
    EnumChildWindows(top, apply_to_child, 0);
    // Also covers children that got no treatment and so did not invalidate themselves, and
    // includes the frames.
    RedrawWindow(top, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_FRAME | RDW_ALLCHILDREN);
}
