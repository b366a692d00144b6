// Every shipped translation in the settings dialog and the tray menu as a user meets it: each
// language file loaded in turn, every text measured in the font its control draws it with, and
// drawn once more to see that none of its characters comes out as the box a font shows for a
// character no font at hand has. A clipped label or a row of boxes is what a translator must hear
// of, so every misfit names the language, the text's key, the text and the pixels it needs and has.
//
// Real fonts are needed: scripts/lang-fit.sh runs these tests in a Wine prefix of their own, where
// the dialog font is Tahoma (which links to the CJK and Hangul fonts), and names the folder of the
// language files in VISTREL_LANGS_DIR. The general test run leaves them out.
#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <commctrl.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "base/dpi.h"
#include "lang/lang.h"
#include "lang/strings.h"
#include "settings/settings_controls.h"
#include "settings/settings_pages.h"
#include "settings/tab_strip_layout.h"
#include "settings/theme_paint.h"
#include "tests/support/settings_dialog_fixture.h"

namespace {

// Every language the program ships; fewer files than this means the folder is not the shipped one.
const size_t SHIPPED_LANGUAGES = 13;

// A character of the private use area, which no font here draws: drawn in place of a character
// the font lacks, it shows the box a missing glyph gets.
const wchar_t NO_GLYPH = 0xE000;

// A drop-down list draws its closed item's text a little inside the item area (the selection's
// highlight and focus rectangle take a pixel or two): that much is kept free each side.
const long LIST_ITEM_INSET = 2;

// Windows leaves this gap between a menu item's text column and its shortcut column.
const long MENU_SHORTCUT_GAP = 8;

// The tray menu has no fixed width: a translation may make it wider than the English one, but no
// more than twice as wide. The English menu is about 200 pixels at 96 DPI; twice that still sits
// beside the tray on the smallest screens and reads as a menu, not a page of text.
const long MENU_WIDTH_FACTOR = 2;

// A hardware encoder's name as the system reports it, for the encoder list's longest items (the
// probe under Wine finds none).
const wchar_t HARDWARE_ENCODER_NAME[] = L"NVIDIA HEVC Encoder MFT";

struct Language {
    std::string code;
    std::wstring path;
};

std::string utf8(const std::wstring& text)
{
    int size = WideCharToMultiByte(CP_UTF8, 0, text.c_str(), (int)text.size(), nullptr, 0, nullptr, nullptr);
    std::string out((size_t)(size > 0 ? size : 0), '\0');
    if (size > 0) WideCharToMultiByte(CP_UTF8, 0, text.c_str(), (int)text.size(), &out[0], size, nullptr, nullptr);
    return out;
}

// The *.ini files of `folder`, by name.
std::vector<Language> language_files(const std::wstring& folder)
{
    std::vector<Language> out;
    WIN32_FIND_DATAW found;
    HANDLE search = FindFirstFileW((folder + L"\\*.ini").c_str(), &found);
    if (search == INVALID_HANDLE_VALUE) return out;
    do {
        if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) continue;
        std::wstring name = found.cFileName;
        out.push_back({utf8(name.substr(0, name.size() - 4)), folder + L"\\" + name});
    } while (FindNextFileW(search, &found));
    FindClose(search);
    std::sort(out.begin(), out.end(), [](const Language& a, const Language& b) { return a.code < b.code; });
    return out;
}

// The keys whose text (in the language loaded) this is, for the failure messages: all of them,
// "/" between, as a translation may give two keys one text (the tray menu's autostart item and
// the dialog's check box) and the translator should see both.
std::string key_of(const std::wstring& text)
{
    std::string keys;
    for (unsigned i = 0; i < LANG_COUNT; i++)
        if (text == lang_text((int)i)) keys += (keys.empty() ? "" : "/") + utf8(lang_key(i));
    return keys;
}

// A text as it stands on the screen: a single "&" marks the next character as the accelerator
// (underlined, not drawn), "&&" is one "&".
std::wstring without_prefix(const std::wstring& text)
{
    std::wstring out;
    for (size_t i = 0; i < text.size(); i++) {
        if (text[i] == L'&' && i + 1 < text.size()) i++;
        else if (text[i] == L'&') continue;
        out += text[i];
    }
    return out;
}

// The extent DrawText gives the text in `font`: on one line, or with DT_WORDBREAK wrapped at
// `width` (a word wider than that makes the extent wider).
SIZE drawn_size(HFONT font, const std::wstring& text, UINT format, long width = 0)
{
    HDC dc = CreateCompatibleDC(nullptr);
    HGDIOBJ old = SelectObject(dc, font);
    RECT r = {0, 0, width, 0};
    DrawTextW(dc, text.c_str(), (int)text.size(), &r, format | DT_CALCRECT);
    SelectObject(dc, old);
    DeleteDC(dc);
    return {r.right - r.left, r.bottom - r.top};
}

// The text drawn black on white on one line in `font`, without prefix processing.
std::vector<uint32_t> drawn_pixels(HDC dc, const std::wstring& text, SIZE size)
{
    BITMAPINFO info = {};
    info.bmiHeader.biSize = sizeof info.bmiHeader;
    info.bmiHeader.biWidth = size.cx;
    info.bmiHeader.biHeight = -size.cy;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    void* bits = nullptr;
    HBITMAP bitmap = CreateDIBSection(dc, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    if (!bitmap) return {};
    HGDIOBJ old = SelectObject(dc, bitmap);
    RECT all = {0, 0, size.cx, size.cy};
    FillRect(dc, &all, (HBRUSH)GetStockObject(WHITE_BRUSH));
    SetTextColor(dc, RGB(0, 0, 0));
    SetBkMode(dc, TRANSPARENT);
    RECT at = {2, 2, size.cx, size.cy};
    DrawTextW(dc, text.c_str(), (int)text.size(), &at, DT_SINGLELINE | DT_NOPREFIX | DT_NOCLIP);
    GdiFlush();
    const uint32_t* px = (const uint32_t*)bits;
    std::vector<uint32_t> out(px, px + (size_t)size.cx * (size_t)size.cy);
    SelectObject(dc, old);
    DeleteObject(bitmap);
    return out;
}

// The characters of `shown` that come out as boxes in `font`: those the font has no glyph for
// itself (font linking may still draw them from another font) whose text draws exactly as the
// same text with them replaced by a character that no font has.
std::wstring boxed_characters(HFONT font, const std::wstring& shown)
{
    std::wstring boxed;
    HDC dc = CreateCompatibleDC(nullptr);
    HGDIOBJ old = SelectObject(dc, font);
    std::vector<WORD> glyphs(shown.size() + 1);
    GetGlyphIndicesW(dc, shown.c_str(), (int)shown.size(), glyphs.data(), GGI_MARK_NONEXISTING_GLYPHS);
    for (size_t i = 0; i < shown.size(); i++) {
        wchar_t c = shown[i];
        if (glyphs[i] != 0xFFFF || c < L' ' || boxed.find(c) != std::wstring::npos) continue;
        std::wstring replaced = shown;
        std::replace(replaced.begin(), replaced.end(), c, NO_GLYPH);
        SIZE a = drawn_size(font, shown, DT_SINGLELINE | DT_NOPREFIX), b = drawn_size(font, replaced, DT_SINGLELINE | DT_NOPREFIX);
        SIZE area = {std::max(a.cx, b.cx) + 4, std::max(a.cy, b.cy) + 4};
        if (drawn_pixels(dc, shown, area) == drawn_pixels(dc, replaced, area)) boxed += c;
    }
    SelectObject(dc, old);
    DeleteDC(dc);
    return boxed;
}

std::string code_points(const std::wstring& chars)
{
    std::string out;
    char one[16];
    for (wchar_t c : chars) {
        wsprintfA(one, "%sU+%04X", out.empty() ? "" : " ", (unsigned)c);
        out += one;
    }
    return out;
}

// One text as a control shows it, and how the failure messages name it.
struct Shown {
    std::string what;  // its key, or the control's id when no key holds it
    std::wstring text;
};

void expect_no_boxes(const std::string& lang, const Shown& s, HFONT font, const std::wstring& on_screen)
{
    std::wstring boxed = boxed_characters(font, on_screen);
    if (!boxed.empty())
        ADD_FAILURE() << lang << " " << s.what << " \"" << utf8(s.text) << "\": " << code_points(boxed)
                      << " drawn as boxes: no font at hand has them";
}

void expect_within(const std::string& lang, const Shown& s, const char* dimension, long need, long have)
{
    if (need > have)
        ADD_FAILURE() << lang << " " << s.what << " \"" << utf8(s.text) << "\": needs " << need << " px " << dimension
                      << ", has " << have;
}

enum ControlKind { KIND_EDIT, KIND_LABEL, KIND_CHECK_BOX, KIND_BUTTON, KIND_LIST, KIND_UNKNOWN };

ControlKind kind_of(HWND control)
{
    wchar_t name[64] = L"";
    GetClassNameW(control, name, 64);
    LONG type = GetWindowLongW(control, GWL_STYLE) & BS_TYPEMASK;
    if (!lstrcmpiW(name, L"Edit")) return KIND_EDIT;
    if (!lstrcmpiW(name, L"Static")) return KIND_LABEL;
    if (!lstrcmpiW(name, L"ComboBox")) return KIND_LIST;
    if (lstrcmpiW(name, L"Button")) return KIND_UNKNOWN;
    if (type == BS_CHECKBOX || type == BS_AUTOCHECKBOX || type == BS_3STATE || type == BS_AUTO3STATE)
        return KIND_CHECK_BOX;
    if (type == BS_PUSHBUTTON || type == BS_DEFPUSHBUTTON) return KIND_BUTTON;
    return KIND_UNKNOWN;
}

HFONT font_of(HWND window) { return (HFONT)SendMessageW(window, WM_GETFONT, 0, 0); }

std::string id_text(int id) { return "control " + std::to_string(id); }

Shown shown_by(HWND control)
{
    std::wstring text = text_of(control);
    std::string key = key_of(text);
    return {key.empty() ? id_text(GetDlgCtrlID(control)) : key, text};
}

// A label wraps its text at its width (a static control draws with DT_WORDBREAK): every line
// must fit the control's height, and no word may be wider than the control, since a static
// control cuts a word it cannot break.
void check_label(const std::string& lang, HWND control, const Shown& s)
{
    RECT client;
    GetClientRect(control, &client);
    HFONT font = font_of(control);
    size_t start = 0;
    std::wstring shown = without_prefix(s.text);
    while (start <= shown.size()) {
        size_t end = shown.find(L' ', start);
        if (end == std::wstring::npos) end = shown.size();
        std::wstring word = shown.substr(start, end - start);
        if (!word.empty())
            expect_within(lang, {s.what + " (the word \"" + utf8(word) + "\")", s.text}, "wide",
                          drawn_size(font, word, DT_SINGLELINE | DT_NOPREFIX).cx, client.right);
        start = end + 1;
    }
    expect_within(lang, s, "high (wrapped)", drawn_size(font, s.text, DT_WORDBREAK, client.right).cy, client.bottom);
    expect_no_boxes(lang, s, font, shown);
}

// A check box draws its square, a gap and its text on one line. The square and gap are the larger
// of the system's (the menu check mark's width and two edges) and the dark theme's own layout.
void check_check_box(const std::string& lang, HWND control)
{
    Shown s = shown_by(control);
    RECT client;
    GetClientRect(control, &client);
    HFONT font = font_of(control);
    ThemeCheckLayout dark = theme_checkbox_layout(client, (int)dpi_of_window(control));
    long system = GetSystemMetrics(SM_CXMENUCHECK) + 2 * GetSystemMetrics(SM_CXEDGE);
    long text_left = std::max(dark.text.left - client.left, system);
    SIZE text = drawn_size(font, s.text, DT_SINGLELINE);
    expect_within(lang, s, "wide (square, gap and text)", text_left + text.cx, client.right);
    expect_within(lang, s, "high", text.cy, client.bottom);
    expect_no_boxes(lang, s, font, without_prefix(s.text));
}

// A push button centres its text inside its edges: 4 pixels a side, as the dark theme paints it
// and as the system's frame and focus rectangle leave it.
void check_button(const std::string& lang, HWND control)
{
    Shown s = shown_by(control);
    RECT client;
    GetClientRect(control, &client);
    HFONT font = font_of(control);
    RECT room = theme_button_text_rect(client, 0);
    SIZE text = drawn_size(font, s.text, DT_SINGLELINE);
    expect_within(lang, s, "wide (inside the button's edges)", text.cx, room.right - room.left);
    expect_within(lang, s, "high (inside the button's edges)", text.cy, room.bottom - room.top);
    expect_no_boxes(lang, s, font, without_prefix(s.text));
}

// Every item a drop-down list holds, and those it holds at other times: the encoder list shows a
// codec's label alone while the encoder probe runs and with the encoder found afterwards.
std::vector<Shown> list_items(HWND list)
{
    std::vector<Shown> items;
    int count = (int)SendMessageW(list, CB_GETCOUNT, 0, 0);
    for (int i = 0; i < count; i++) {
        wchar_t text[300] = L"";
        SendMessageW(list, CB_GETLBTEXT, (WPARAM)i, (LPARAM)text);
        std::string key = key_of(text);
        items.push_back({key.empty() ? id_text(GetDlgCtrlID(list)) + " item " + std::to_string(i) : key, text});
    }
    if (GetDlgCtrlID(list) != IDC_RECENC) return items;
    auto add = [&items](const std::string& what, const std::wstring& text) {
        for (const Shown& item : items)
            if (item.text == text) return;
        items.push_back({what, text});
    };
    for (int label : {ENC_AUTO, ENC_H264, ENC_HEVC8, ENC_HEVC10}) {
        std::string key = utf8(lang_key((unsigned)label));
        add(key, lang_text(label));
        if (label == ENC_AUTO) continue;
        wchar_t text[300];
        settings_encoder_item_text(text, 300, lang_text(label), lang_text(ENC_SOFTWARE), L"");
        add(key + " with ENC_SOFTWARE", text);
        settings_encoder_item_text(text, 300, lang_text(label), HARDWARE_ENCODER_NAME, lang_text(ENC_HARDWARE));
        add(key + " with a hardware encoder and ENC_HARDWARE", text);
    }
    return items;
}

void check_list(const std::string& lang, HWND list)
{
    COMBOBOXINFO info = {};
    info.cbSize = sizeof info;
    ASSERT_TRUE(GetComboBoxInfo(list, &info)) << GetDlgCtrlID(list);
    long room = info.rcItem.right - info.rcItem.left - 2 * LIST_ITEM_INSET;
    HFONT font = font_of(list);
    for (const Shown& item : list_items(list)) {
        expect_within(lang, item, "wide (the list's item area)", drawn_size(font, item.text, DT_SINGLELINE | DT_NOPREFIX).cx,
                      room);
        expect_no_boxes(lang, item, font, item.text);
    }
}

// The tab strip lays its tabs out from the left, each its label's width and a margin each side:
// every tab must end inside the strip, and its label must be no higher than the tab above the
// accent bar.
void check_tabs(const std::string& lang, HWND strip)
{
    const int keys[SETTINGS_PAGE_COUNT] = {TAB_GENERAL, TAB_HDR, TAB_RECORD, TAB_HOTKEYS, TAB_ADVANCED};
    HFONT font = font_of(strip);
    HDC dc = CreateCompatibleDC(nullptr);
    HGDIOBJ old = SelectObject(dc, font);
    int32_t widths[SETTINGS_PAGE_COUNT] = {};
    long height = 0;
    for (int i = 0; i < SETTINGS_PAGE_COUNT; i++) {
        const wchar_t* label = lang_text(keys[i]);
        SIZE extent = {};
        GetTextExtentPoint32W(dc, label, lstrlenW(label), &extent);
        widths[i] = extent.cx;
        height = std::max(height, (long)extent.cy);
    }
    SelectObject(dc, old);
    DeleteDC(dc);
    RECT client, tabs[SETTINGS_PAGE_COUNT];
    GetClientRect(strip, &client);
    int dpi = (int)dpi_of_window(strip);
    ASSERT_EQ(tab_strip_layout(widths, SETTINGS_PAGE_COUNT, &client, dpi, tabs), SETTINGS_PAGE_COUNT);
    for (int i = 0; i < SETTINGS_PAGE_COUNT; i++) {
        Shown s = {utf8(lang_key((unsigned)keys[i])), lang_text(keys[i])};
        RECT label = tab_strip_label_rect(&tabs[i], dpi);
        if (tabs[i].right > client.right)
            ADD_FAILURE() << lang << " " << s.what << " \"" << utf8(s.text) << "\": its tab ends at " << tabs[i].right
                          << " px, the strip at " << client.right << " (the tabs' labels need "
                          << tabs[SETTINGS_PAGE_COUNT - 1].right - client.right << " px less in all)";
        expect_within(lang, s, "high (above the accent bar)", height, label.bottom - label.top);
        expect_no_boxes(lang, s, font, s.text);
    }
}

// The tray menu's font, as the system draws menus.
HFONT menu_font(void)
{
    NONCLIENTMETRICSW metrics = {};
    metrics.cbSize = sizeof metrics;
    if (!SystemParametersInfoW(SPI_GETNONCLIENTMETRICS, sizeof metrics, &metrics, 0)) return nullptr;
    return CreateFontIndirectW(&metrics.lfMenuFont);
}

const int MENU_KEYS[] = {MENU_SNIP, MENU_FULLSCREEN, MENU_OPENFOLDER, MENU_AUTOSTART, MENU_SETTINGS, MENU_ABOUT, MENU_EXIT};

// The widest line of the tray menu in the language loaded: the widest text, then, when an item
// has a shortcut (after a tab), the gap and the widest shortcut, as the menu lays out its columns.
struct MenuExtent {
    long width;
    int widest;  // the key of the widest text
};
MenuExtent menu_extent(HFONT font)
{
    MenuExtent out = {0, MENU_KEYS[0]};
    long text = 0, shortcut = 0;
    for (int key : MENU_KEYS) {
        std::wstring item = lang_text(key);
        size_t tab = item.find(L'\t');
        long width = drawn_size(font, item.substr(0, tab), DT_SINGLELINE).cx;
        if (width > text) {
            text = width;
            out.widest = key;
        }
        if (tab != std::wstring::npos)
            shortcut = std::max(shortcut, MENU_SHORTCUT_GAP + drawn_size(font, item.substr(tab + 1), DT_SINGLELINE).cx);
    }
    out.width = text + shortcut;
    return out;
}

void check_menu(const std::string& lang, HFONT font, long english_width)
{
    MenuExtent extent = menu_extent(font);
    Shown widest = {utf8(lang_key((unsigned)extent.widest)), lang_text(extent.widest)};
    expect_within(lang, widest, "wide (the tray menu's widest line, at most twice the English menu)", extent.width,
                  MENU_WIDTH_FACTOR * english_width);
    for (int key : MENU_KEYS) {
        Shown s = {utf8(lang_key((unsigned)key)), lang_text(key)};
        std::wstring item = s.text;
        std::replace(item.begin(), item.end(), L'\t', L' ');
        expect_no_boxes(lang, s, font, without_prefix(item));
    }
}

// The language files are also put where the program finds installed languages, so that the
// language list holds every language's own name as a user's does.
class LangFit : public SettingsDialogFixture {
protected:
    void TearDown() override
    {
        SettingsDialogFixture::TearDown();
        for (const std::wstring& file : installed) DeleteFileW(file.c_str());
        lang_overrides_clear();
    }

    void install(const std::vector<Language>& languages)
    {
        wchar_t folder[MAX_PATH];
        ASSERT_TRUE(lang_folder(folder, MAX_PATH, 1));
        CreateDirectoryW(folder, nullptr);
        for (const Language& l : languages) {
            std::wstring to = std::wstring(folder) + l.path.substr(l.path.rfind(L'\\'));
            ASSERT_TRUE(CopyFileW(l.path.c_str(), to.c_str(), FALSE)) << l.code;
            installed.push_back(to);
        }
    }

    // Every control of every page, and those of all pages, in the language loaded.
    void check_dialog(const std::string& lang)
    {
        ASSERT_NO_FATAL_FAILURE(open());
        std::vector<int> ids = {IDOK, IDCANCEL, IDC_APPLY};
        for (int page = 0; page < SETTINGS_PAGE_COUNT; page++) {
            go_to_page(page);
            std::vector<int> on_page(g_settings_pages[page].ids, g_settings_pages[page].ids + g_settings_pages[page].count);
            if (page == 0) on_page.insert(on_page.end(), ids.begin(), ids.end());
            for (int id : on_page) {
                HWND control = item(id);
                ASSERT_NE(control, nullptr) << id;
                switch (kind_of(control)) {
                case KIND_EDIT: break;  // it holds what the user types
                case KIND_LABEL:
                    if (id == IDC_HDR_STATUS) {
                        // Either status may show, the nits with as many digits as the system's slider gives.
                        wchar_t on[300];
                        lang_format(on, 300, HDR_STATUS_ON, L"480");
                        check_label(lang, control, {"HDR_STATUS_ON", on});
                        check_label(lang, control, {"HDR_STATUS_OFF", lang_text(HDR_STATUS_OFF)});
                    } else {
                        check_label(lang, control, shown_by(control));
                    }
                    break;
                case KIND_CHECK_BOX: check_check_box(lang, control); break;
                case KIND_BUTTON: check_button(lang, control); break;
                case KIND_LIST: check_list(lang, control); break;
                case KIND_UNKNOWN: ADD_FAILURE() << id_text(id) << ": a kind of control these tests cannot measure"; break;
                }
            }
        }
        check_tabs(lang, item(IDC_TABS));
        go_to_page(0);
        EXPECT_EQ(close_with(IDCANCEL), 0);
    }

    std::vector<std::wstring> installed;
};

TEST_F(LangFit, EveryTextFitsItsControlInEveryLanguage)
{
    wchar_t folder[MAX_PATH] = L"";
    ASSERT_GT(GetEnvironmentVariableW(L"VISTREL_LANGS_DIR", folder, MAX_PATH), 0u)
        << "VISTREL_LANGS_DIR names the folder of the shipped language files (scripts/lang-fit.sh sets it)";
    std::vector<Language> languages = language_files(folder);
    ASSERT_GE(languages.size(), SHIPPED_LANGUAGES) << "language files in " << utf8(folder);
    ASSERT_NO_FATAL_FAILURE(install(languages));

    HFONT menu = menu_font();
    ASSERT_NE(menu, nullptr);
    {
        // The box test's stand-in must itself be a character the fonts lack.
        HDC dc = CreateCompatibleDC(nullptr);
        HGDIOBJ old = SelectObject(dc, menu);
        WORD glyph = 0;
        GetGlyphIndicesW(dc, &NO_GLYPH, 1, &glyph, GGI_MARK_NONEXISTING_GLYPHS);
        SelectObject(dc, old);
        DeleteDC(dc);
        ASSERT_EQ(glyph, 0xFFFF) << "the menu font has a glyph for U+E000";
    }
    lang_overrides_clear();
    const long english_menu = menu_extent(menu).width;

    for (const Language& l : languages) {
        lang_overrides_clear();
        ASSERT_EQ(lang_file_parse(l.path.c_str()), LANG_COUNT) << l.code << ": every key";
        check_menu(l.code, menu, english_menu);
        ASSERT_NO_FATAL_FAILURE(check_dialog(l.code));
    }
    DeleteObject(menu);
}

}  // namespace
