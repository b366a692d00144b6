/*
 * Decides colours, rectangles and treatments from plain values, without asking a window or
 * drawing. The painters in theme.cpp read a control's state, get a look and a layout here and draw
 * with them. Nothing is remembered between calls, so equal input gives equal output.
 */
#include "settings/theme_paint.h"

#include "base/dpi.h"
#include "base/text.h"

namespace {

// Indexed by ThemeRole, so the entries must stay in the order of that enumeration.
const ThemeColour DARK_ROLES[THEME_ROLE_COUNT] = {
    theme_rgb(43, 43, 43),     // face
    theme_rgb(240, 240, 240),  // text
    theme_rgb(154, 154, 154),  // grey text
    theme_rgb(85, 85, 85),     // shadow
    theme_rgb(32, 32, 32),     // field
};

const ThemeColour TEXT = theme_rgb(240, 240, 240);
const ThemeColour DISABLED = theme_rgb(112, 112, 112);
const ThemeColour BORDER = theme_rgb(85, 85, 85);
const ThemeColour HOT_BORDER = theme_rgb(108, 160, 232);
const ThemeColour PRESSED = theme_rgb(28, 28, 28);

// Button type bits of a button's window style, and the drop-down-list bits of a combo box.
enum : uint32_t {
    // The button type is a number in the low four bits, not a set of flags, so it is masked and
    // compared whole: 0x50010003 & 0xF is 3, an automatic check box.
    STYLE_BUTTON_TYPE = 0xF,
    STYLE_PUSH = 0x0,
    STYLE_DEFAULT_PUSH = 0x1,
    STYLE_CHECKBOX = 0x2,
    STYLE_AUTO_CHECKBOX = 0x3,
    STYLE_THREE_STATE = 0x5,
    STYLE_AUTO_THREE_STATE = 0x6,
    STYLE_COMBO_TYPE = 0x3,
    STYLE_DROP_DOWN_LIST = 0x3,
};

} // namespace

ThemeColour theme_dark_colour(ThemeRole role)
{
    // A role outside the table gets the text colour instead of a read past its end.
    return role >= 0 && role < THEME_ROLE_COUNT ? DARK_ROLES[role] : DARK_ROLES[THEME_TEXT];
}

ThemeColour theme_accent_for(int dark) { return dark ? theme_rgb(77, 194, 255) : theme_rgb(0, 103, 192); }

ThemeLook theme_button_look(int enabled, int pushed, int hot)
{
    if (!enabled) return {THEME_CONTROL_BACK, BORDER, 0, DISABLED};
    // Pushed outranks hot for the face, while the border follows hot alone, so a button held under
    // the pointer has the dark face and the bright border.
    ThemeColour face = pushed ? PRESSED : hot ? theme_rgb(69, 69, 69) : theme_rgb(51, 51, 51);
    return {face, hot ? HOT_BORDER : BORDER, 0, TEXT};
}

ThemeLook theme_checkbox_look(int enabled, int pushed, int hot)
{
    if (!enabled) return {THEME_CONTROL_BACK, BORDER, DISABLED, DISABLED};
    return {pushed ? PRESSED : theme_rgb(32, 32, 32), hot ? HOT_BORDER : BORDER, HOT_BORDER, TEXT};
}

ThemeCheckLayout theme_checkbox_layout(RECT client, int dpi)
{
    if (dpi <= 0) dpi = 96;
    long size = dpi_scale(13, dpi);
    long gap = dpi_scale(6, dpi);
    // Integer division rounds toward zero; a control lower than the square keeps it at the top.
    long down = (client.bottom - client.top - size) / 2;
    // At 96 DPI a client 20 high gives (20 - 13) / 2 = 3, and one 10 high gives -1, raised to 0
    // here.
    if (down < 0) down = 0;

    ThemeCheckLayout out = {};
    out.square = {client.left, client.top + down, client.left + size, client.top + down + size};
    long s = size;
    long l = out.square.left, t = out.square.top;
    // Multiplying before dividing keeps the fractions: a square of 13 puts the mark at (2, 6), (5,
    // 9) and (10, 3) from its corner.
    out.mark[0] = {l + s * 22 / 100, t + s * 52 / 100};
    out.mark[1] = {l + s * 42 / 100, t + s * 73 / 100};
    out.mark[2] = {l + s * 79 / 100, t + s * 28 / 100};
    // A seventh of the square but at least one pixel: 13 gives 1, 26 gives 3.
    out.pen = s / 7 > 1 ? (int)(s / 7) : 1;
    out.text = {out.square.right + gap, client.top, client.right, client.bottom};
    return out;
}

RECT theme_checkbox_focus(RECT client, long text_left, long text_width, long text_height)
{
    // Starts one pixel above the centred text: 15 high in a client of 20 gives 2 - 1 = 1, and the
    // bottom is 18.
    long top = client.top + (client.bottom - client.top - text_height) / 2 - 1;
    RECT r = {text_left - 1, top, text_left + text_width + 2, top + text_height + 2};
    if (r.left < client.left) r.left = client.left;
    if (r.top < client.top) r.top = client.top;
    if (r.right > client.right) r.right = client.right;
    if (r.bottom > client.bottom) r.bottom = client.bottom;
    return r;
}

RECT theme_button_text_rect(RECT client, int pushed)
{
    // All four edges move together, so the text shifts by a pixel without changing its room.
    long shift = pushed ? 1 : 0;
    return {client.left + 4 + shift, client.top + 4 + shift, client.right - 4 + shift, client.bottom - 4 + shift};
}

RECT theme_button_focus(RECT client) { return {client.left + 3, client.top + 3, client.right - 3, client.bottom - 3}; }

ThemeTreatment theme_treatment_for(const wchar_t* class_name, uint32_t style)
{
    if (text_equal_nocase(class_name, L"Edit")) return THEME_EDIT;
    if (text_equal_nocase(class_name, L"ComboBox"))
        return (style & STYLE_COMBO_TYPE) == STYLE_DROP_DOWN_LIST ? THEME_DROP_DOWN : THEME_NONE;
    if (!text_equal_nocase(class_name, L"Button")) return THEME_NONE;
    switch (style & STYLE_BUTTON_TYPE) {
    case STYLE_PUSH:
    case STYLE_DEFAULT_PUSH: return THEME_BUTTON;
    case STYLE_CHECKBOX:
    case STYLE_AUTO_CHECKBOX:
    case STYLE_THREE_STATE:
    case STYLE_AUTO_THREE_STATE: return THEME_CHECKBOX;
    // Other button types, such as radio buttons and group boxes, keep the system's look.
    default: return THEME_NONE;
    }
}

int theme_version_allows_dark(unsigned major, unsigned build) { return major >= 10 && build >= 17763; }

int theme_build_has_app_mode(unsigned build) { return build >= 18362; }
