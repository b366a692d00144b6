// The arithmetic of the dark theme: the colour roles, the colours of the owner-painted push
// buttons and check boxes for each state, and where a check box puts its square, its mark and
// its text. No platform call here; settings/theme.cpp paints with these answers.
#pragma once
#include <stdint.h>

#include "base/types.h"

// A colour as the platform stores a colour reference: 0x00BBGGRR.
typedef uint32_t ThemeColour;
constexpr ThemeColour theme_rgb(unsigned r, unsigned g, unsigned b)
{
    return (ThemeColour)(r & 0xFF) | (ThemeColour)(g & 0xFF) << 8 | (ThemeColour)(b & 0xFF) << 16;
}

// The five colour roles; in light mode each is a system colour (settings/theme.h).
enum ThemeRole { THEME_FACE, THEME_TEXT, THEME_GREY_TEXT, THEME_SHADOW, THEME_FIELD, THEME_ROLE_COUNT };
ThemeColour theme_dark_colour(ThemeRole role);

// The selection accent under the current tab of a tab strip.
ThemeColour theme_accent_for(int dark);

// Colours of an owner-painted control in one state (only dark mode paints its own).
struct ThemeLook {
    ThemeColour face;    // push button face, or the check box's square
    ThemeColour border;  // the 1-pixel frame around the face or the square
    ThemeColour mark;    // the check mark (check boxes only)
    ThemeColour text;
};
// The area around the square of a check box, and the disabled face of a push button.
constexpr ThemeColour THEME_CONTROL_BACK = theme_rgb(43, 43, 43);
ThemeLook theme_button_look(int enabled, int pushed, int hot);
ThemeLook theme_checkbox_look(int enabled, int pushed, int hot);

// Where a check box of the given client rectangle draws at its window's DPI.
struct ThemeCheckLayout {
    RECT square;    // 13 pixels at 96 DPI, at the left edge, vertically centred
    POINT mark[3];  // the check mark's polyline
    int pen;        // width of the mark's pen, at least 1
    RECT text;      // from the square's right edge plus a 6-pixel (96 DPI) gap to the right
};
ThemeCheckLayout theme_checkbox_layout(RECT client, int dpi);

// The focus rectangle of a check box around its text (measured width and height in pixels),
// kept inside the client area so that all four sides show.
RECT theme_checkbox_focus(RECT client, long text_left, long text_width, long text_height);

// A push button's text area: the client area less 4 pixels a side, 1 pixel right and down
// while pushed. Its focus rectangle lies 3 pixels inside the client area.
RECT theme_button_text_rect(RECT client, int pushed);
RECT theme_button_focus(RECT client);

// Which treatment a standard control gets, from its window class name and style; a control
// of no listed kind (labels, group boxes, custom controls) gets none.
enum ThemeTreatment { THEME_NONE, THEME_BUTTON, THEME_CHECKBOX, THEME_EDIT, THEME_DROP_DOWN };
ThemeTreatment theme_treatment_for(const wchar_t* class_name, uint32_t style);

// Whether a system of this version can have dark mode at all (Windows 10 build 17763 on), and
// whether its theme library's ordinal 135 takes a mode number (build 18362 on) or a flag.
int theme_version_allows_dark(unsigned major, unsigned build);
int theme_build_has_app_mode(unsigned build);
