/*
 * Checks the numbers behind dark themed controls without drawing anything: where the parts of a
 * check box and a button go, which colours a state gets, which controls are themed at all, and
 * which Windows builds allow it. Most tests walk a table whose rows hold the inputs and the
 * expected result, with a label that names the row when it fails. The functions under test take
 * plain values such as rectangles, flags and style bits, so no window or device context is needed.
 */
#include <gtest/gtest.h>

#include "settings/theme_paint.h"

namespace {

// Comparing edge by edge shows which side is wrong, and the label tells which table row it came
// from.
void expect_rect(RECT got, RECT want, const char* what)
{
    EXPECT_EQ(got.left, want.left) << what;
    EXPECT_EQ(got.top, want.top) << what;
    EXPECT_EQ(got.right, want.right) << what;
    EXPECT_EQ(got.bottom, want.bottom) << what;
}

// Only the left edge of the text is stored, because its other three edges are those of the client
// area. In the first row the 13 pixel square leaves 7 of the 20 pixels spare, so it starts at 3,
// and the text begins 6 pixels after the square, at 19. The pen is not simply scaled by the DPI:
// it is 1 at 96 but 3 at 192.
struct CheckLayoutCase {
    const char* what;
    RECT client;
    int dpi;
    RECT square;
    int pen;
    POINT mark0, mark1, mark2;
    long text_left;
};

// The square's size is 13 px at 96 DPI rounded half away from zero; the mark's points are
// integer fractions of the square's width from its top-left corner.
const CheckLayoutCase kCheckLayoutCases[] = {
    {"96 dpi, centred in 20 px", {0, 0, 200, 20}, 96, {0, 3, 13, 16}, 1, {2, 9}, {5, 12}, {10, 6}, 19},
    {"144 dpi: 19.5 rounds to 20, pen 2", {0, 0, 300, 30}, 144, {0, 5, 20, 25}, 2, {4, 15}, {8, 19}, {15, 10}, 29},
    {"192 dpi", {0, 0, 300, 40}, 192, {0, 7, 26, 33}, 3, {5, 20}, {10, 25}, {20, 14}, 38},
    {"odd spare height rounds toward the top", {0, 0, 100, 16}, 96, {0, 1, 13, 14}, 1, {2, 7}, {5, 10}, {10, 4}, 19},
    {"shorter than the square stays at the top", {0, 0, 100, 8}, 96, {0, 0, 13, 13}, 1, {2, 6}, {5, 9}, {10, 3}, 19},
    {"offset client area", {10, 40, 110, 60}, 96, {10, 43, 23, 56}, 1, {12, 49}, {15, 52}, {20, 46}, 29},
    {"dpi 0 counts as 96", {0, 0, 200, 20}, 0, {0, 3, 13, 16}, 1, {2, 9}, {5, 12}, {10, 6}, 19},
};

TEST(ThemePaint, CheckboxLayout)
{
    for (const CheckLayoutCase& c : kCheckLayoutCases) {
        ThemeCheckLayout at = theme_checkbox_layout(c.client, c.dpi);
        expect_rect(at.square, c.square, c.what);
        EXPECT_EQ(at.pen, c.pen) << c.what;
        // Gathering the three points in an array lets them be checked by index, so their order
        // matters as well as their positions.
        const POINT want[3] = {c.mark0, c.mark1, c.mark2};
        for (int i = 0; i < 3; i++) {
            EXPECT_EQ(at.mark[i].x, want[i].x) << c.what << " point " << i;
            EXPECT_EQ(at.mark[i].y, want[i].y) << c.what << " point " << i;
        }
        // The text keeps the height of the client area even when the square does not fit: in the 8
        // pixel high row the square reaches down to 13 while the text ends at 8.
        expect_rect(at.text, {c.text_left, c.client.top, c.client.right, c.client.bottom}, c.what);
    }
}

// The mark colour has no column here, because it depends only on whether the check box is enabled
// and is worked out in the loop.
struct LookCase {
    const char* what;
    int checkbox, enabled, pushed, hot;
    ThemeColour face, border, text;
};

// The palette is written out again instead of being read from the code under test, so a changed
// theme colour has to be changed here too. A disabled control takes BACK as its face, whether it
// is a button or a check box.
const ThemeColour FACE = theme_rgb(51, 51, 51), HOT_FACE = theme_rgb(69, 69, 69), PRESSED = theme_rgb(28, 28, 28);
const ThemeColour SQUARE = theme_rgb(32, 32, 32), BACK = theme_rgb(43, 43, 43);
const ThemeColour BORDER = theme_rgb(85, 85, 85), HOT_BORDER = theme_rgb(108, 160, 232);
const ThemeColour TEXT = theme_rgb(240, 240, 240), GREY = theme_rgb(112, 112, 112);

// Pressed wins over hot for the face, while the border still follows the mouse; disabled
// wins over everything.
const LookCase kLookCases[] = {
    {"button", 0, 1, 0, 0, FACE, BORDER, TEXT},
    {"button hot", 0, 1, 0, 1, HOT_FACE, HOT_BORDER, TEXT},
    {"button pressed", 0, 1, 1, 0, PRESSED, BORDER, TEXT},
    {"button pressed under the mouse", 0, 1, 1, 1, PRESSED, HOT_BORDER, TEXT},
    {"button disabled, hot and pushed", 0, 0, 1, 1, BACK, BORDER, GREY},
    {"check box", 1, 1, 0, 0, SQUARE, BORDER, TEXT},
    {"check box hot", 1, 1, 0, 1, SQUARE, HOT_BORDER, TEXT},
    {"check box pressed", 1, 1, 1, 0, PRESSED, BORDER, TEXT},
    {"check box disabled, hot and pushed", 1, 0, 1, 1, BACK, BORDER, GREY},
};

TEST(ThemePaint, LookPerState)
{
    for (const LookCase& c : kLookCases) {
        ThemeLook look = c.checkbox ? theme_checkbox_look(c.enabled, c.pushed, c.hot)
                                    : theme_button_look(c.enabled, c.pushed, c.hot);
        EXPECT_EQ(look.face, c.face) << c.what;
        EXPECT_EQ(look.border, c.border) << c.what;
        EXPECT_EQ(look.text, c.text) << c.what;
        // Buttons have no mark to compare. An enabled check box uses the hot border colour for its
        // mark even when the mouse is elsewhere.
        if (c.checkbox) {
            EXPECT_EQ(look.mark, c.enabled ? HOT_BORDER : GREY) << c.what;
        }
    }
}

TEST(ThemePaint, ColourReferencesAreRedInTheLowByte)
{
    // Red 0x12 ends up in the lowest byte and blue 0x56 in the third, which is the layout of a
    // Windows COLORREF.
    EXPECT_EQ(theme_rgb(0x12, 0x34, 0x56), 0x563412u);
    // This grey is lighter than the 112 expected above for the text of disabled buttons and check
    // boxes, so the two are separate values.
    EXPECT_EQ(theme_dark_colour(THEME_GREY_TEXT), theme_rgb(154, 154, 154));
    EXPECT_EQ(theme_accent_for(1), theme_rgb(77, 194, 255));
    EXPECT_EQ(theme_accent_for(0), theme_rgb(0, 103, 192));
}

// The rectangle starts 1 pixel before the text and ends 2 pixels after it: text at 19 with a width
// of 50 gives 18 to 71. Vertically, text 14 high in a 20 pixel box is centred at 3 to 17 and grows
// by 1 each way, giving 2 to 18. The result is then kept inside the client area.
struct FocusCase {
    const char* what;
    RECT client;
    long text_left, text_width, text_height;
    RECT want;
};

const FocusCase kFocusCases[] = {
    {"around the text, centred", {0, 0, 200, 20}, 19, 50, 14, {18, 2, 71, 18}},
    {"odd spare height", {0, 0, 200, 21}, 19, 50, 14, {18, 2, 71, 18}},
    {"text wider than the box is cut at the right edge", {0, 0, 100, 20}, 19, 150, 14, {18, 2, 100, 18}},
    {"text taller than the box stays inside", {0, 0, 100, 12}, 19, 30, 14, {18, 0, 51, 12}},
};

TEST(ThemePaint, CheckboxFocusRectangle)
{
    for (const FocusCase& c : kFocusCases)
        expect_rect(theme_checkbox_focus(c.client, c.text_left, c.text_width, c.text_height), c.want, c.what);
}

TEST(ThemePaint, ButtonTextMovesWhilePushed)
{
    // The text area lies 4 pixels inside the button and moves by 1 both ways while pushed, keeping
    // its size of 67 by 15. The focus rectangle is inset by 3, so even the moved text stays within
    // it.
    const RECT client = {0, 0, 75, 23};
    expect_rect(theme_button_text_rect(client, 0), {4, 4, 71, 19}, "up");
    expect_rect(theme_button_text_rect(client, 1), {5, 5, 72, 20}, "pushed");
    expect_rect(theme_button_focus(client), {3, 3, 72, 20}, "focus");
}

struct TreatmentCase {
    const wchar_t* class_name;
    uint32_t style;
    ThemeTreatment want;
};

// Styles carry window bits (tab stop, visible, child) besides the type bits.
const uint32_t WINDOW_BITS = 0x50010000;
// The class is decided first, since the same type bits mean different things: 0x3 is an automatic
// check box for a button and a drop-down list for a combo box. The other style bits must not
// disturb the match, and the class name has to match as a whole, though not in letter case.
const TreatmentCase kTreatmentCases[] = {
    {L"Button", WINDOW_BITS | 0x0, THEME_BUTTON},        // push button
    {L"button", WINDOW_BITS | 0x1, THEME_BUTTON},        // default push button, any letter case
    {L"Button", WINDOW_BITS | 0x2, THEME_CHECKBOX},      // check box
    {L"Button", WINDOW_BITS | 0x3, THEME_CHECKBOX},      // automatic check box
    {L"Button", WINDOW_BITS | 0x5, THEME_CHECKBOX},      // three-state
    {L"Button", WINDOW_BITS | 0x6, THEME_CHECKBOX},      // automatic three-state
    {L"Button", WINDOW_BITS | 0x4, THEME_NONE},          // radio button
    {L"Button", WINDOW_BITS | 0x7, THEME_NONE},          // group box
    {L"Button", WINDOW_BITS | 0x2000 | 0x3, THEME_CHECKBOX},  // multi-line check box
    {L"EDIT", WINDOW_BITS | 0x2000, THEME_EDIT},
    {L"ComboBox", WINDOW_BITS | 0x3, THEME_DROP_DOWN},   // drop-down list
    {L"ComboBox", WINDOW_BITS | 0x2, THEME_NONE},        // drop-down with an edit field
    {L"ComboBox", WINDOW_BITS | 0x1, THEME_NONE},        // simple
    {L"Static", WINDOW_BITS, THEME_NONE},
    {L"ButtonX", WINDOW_BITS, THEME_NONE},
    {nullptr, WINDOW_BITS, THEME_NONE},
};

TEST(ThemePaint, TreatmentFromClassAndStyle)
{
    int row = 0;
    for (const TreatmentCase& c : kTreatmentCases)
        EXPECT_EQ(theme_treatment_for(c.class_name, c.style), c.want) << "row " << row++;
}

// The two answers have separate thresholds, builds 17763 and 18362, so builds between them allow
// dark mode without having the app mode. The second answer looks at the build alone. That is why
// the row with major version 6 and build 20000 expects 0 and then 1, and why the app mode answer
// cannot stand in for the first check.
struct VersionCase {
    unsigned major, build;
    int allows, app_mode;
};

const VersionCase kVersionCases[] = {
    {6, 9600, 0, 0},     {10, 17134, 0, 0},   {10, 17762, 0, 0}, {10, 17763, 1, 0},
    {10, 18361, 1, 0},   {10, 18362, 1, 1},   {10, 22631, 1, 1}, {6, 20000, 0, 1},
};

TEST(ThemePaint, VersionGate)
{
    for (const VersionCase& c : kVersionCases) {
        EXPECT_EQ(theme_version_allows_dark(c.major, c.build), c.allows) << c.major << "." << c.build;
        EXPECT_EQ(theme_build_has_app_mode(c.build), c.app_mode) << c.build;
    }
}

} // namespace
