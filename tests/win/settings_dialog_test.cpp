// The settings dialog in this process: run modally on a thread of its own, as the program runs
// it on its user-interface thread, and driven from the test thread with the messages a user's
// clicks and typing produce. The settings file is the test prefix's real one.
#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <commctrl.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <initializer_list>
#include <string>
#include <vector>

#include "base/text.h"
#include "base/log.h"
#include "lang/lang.h"
#include "lang/strings.h"
#include "record/encoder_probe.h"
#include "record/record_platform.h"
#include "settings/settings.h"
#include "settings/settings_controls.h"
#include "settings/settings_dialog.h"
#include "settings/settings_pages.h"
#include "settings/theme.h"
#include "tests/support/fake_sink_writer.h"
#include "tests/support/screen_input.h"
#include "tests/support/settings_dialog_fixture.h"
#include "tests/support/tab_strip_screen.h"
#include "tests/support/win_files.h"

namespace {

std::wstring ini_value(const wchar_t* key)
{
    wchar_t buf[300];
    GetPrivateProfileStringW(L"Vistrel", key, L"<missing>", buf, 300, settings_path());
    return buf;
}

// The encoder probe held running, as on a first start or after a driver update: each sink writer
// it asks for waits at a gate until the test opens it, then is the fake writer, or a refusal for
// the codec whose probe file name ends as `refused` says.
struct HeldProbe {
    HANDLE gate;
    const wchar_t* refused;
    FakeWriterScript script;
    RecordPlatform platform;
};
HeldProbe* g_held;

HRESULT WINAPI held_sink_writer(LPCWSTR url, IMFByteStream* stream, IMFAttributes* attributes, IMFSinkWriter** writer)
{
    *writer = nullptr;
    if (WaitForSingleObject(g_held->gate, 60000) != WAIT_OBJECT_0) return E_FAIL;
    if (g_held->refused && wcsstr(url, g_held->refused)) return E_FAIL;
    return fake_create_sink_writer(url, stream, attributes, writer);
}

void encoder_cache_clear(void) { WritePrivateProfileStringW(L"EncoderCache", nullptr, nullptr, settings_path()); }

class SettingsDialog : public SettingsDialogFixture {
protected:
    void TearDown() override
    {
        if (g_held) SetEvent(g_held->gate);
        close_if_open();
        let_probe_go();
        restore_settings();
    }

    // From here the dialog finds the probe running; it starts with the dialog's first opening.
    void hold_probe(const wchar_t* refused)
    {
        // A probe an earlier test started would fill the table itself.
        ASSERT_EQ(encoder_table_ready(20000), 1) << "an earlier probe did not end";
        encoder_cache_clear();
        g_encoder_table = EncoderTable{};
        g_held = new HeldProbe{};
        g_held->gate = CreateEventW(nullptr, TRUE, FALSE, nullptr);
        g_held->refused = refused;
        record_platform_replace(nullptr);
        g_held->platform = *record_platform();
        fake_writer_seam(&g_held->platform, &g_held->script);
        g_held->platform.create_sink_writer = held_sink_writer;
        record_platform_replace(&g_held->platform);
    }

    // Lets the probe finish; its table is valid when this returns.
    void release_probe()
    {
        SetEvent(g_held->gate);
        ASSERT_EQ(encoder_table_ready(20000), 1) << "the probe did not end";
    }

    // Ends a held probe and puts the system's writer back; the next probe starts afresh.
    void let_probe_go()
    {
        if (!g_held) return;
        SetEvent(g_held->gate);
        EXPECT_EQ(encoder_table_ready(20000), 1) << "the probe did not end";
        record_platform_replace(nullptr);
        fake_writer_release(&g_held->script);
        EXPECT_EQ(g_held->script.live, 0) << "the probe left a writer unreleased";
        CloseHandle(g_held->gate);
        delete g_held;
        g_held = nullptr;
        encoder_cache_clear();
        g_encoder_table = EncoderTable{};
    }
};

// Every control at its place in dialog units, with its text from the string table.
TEST_F(SettingsDialog, ControlsAtTheirPlacesWithTheirTexts)
{
    ASSERT_NO_FATAL_FAILURE(open());
    struct Case {
        int id;
        RECT units;  // x, y, width, height; height 0 for a drop-down list, whose closed height the system sets
        int key;     // -1: no text of its own
    } cases[] = {
        {IDC_TABS, {7, 6, 326, 18}, -1},          {IDC_COPYCLIP, {14, 34, 300, 10}, UI_COPYCLIP},
        {IDC_SAVEDISK, {14, 49, 300, 10}, UI_SAVEDISK}, {IDC_FOLDER_LABEL, {26, 67, 38, 8}, UI_FOLDER},
        {IDC_FOLDER, {66, 65, 190, 14}, -1},      {IDC_BROWSE, {262, 64, 64, 16}, UI_BROWSE},
        {IDC_VIDFOLDER_LABEL, {26, 86, 38, 8}, UI_VIDFOLDER}, {IDC_VIDFOLDER, {66, 84, 190, 14}, -1},
        {IDC_VIDBROWSE, {262, 83, 64, 16}, UI_VIDBROWSE}, {IDC_DIM_LABEL, {14, 108, 76, 8}, UI_DIM},
        {IDC_DIM, {92, 106, 30, 14}, -1},         {IDC_PERCENT_LABEL, {126, 108, 40, 8}, UI_PERCENT},
        {IDC_TOAST, {14, 126, 310, 10}, UI_TOAST}, {IDC_LANGUAGE_LABEL, {14, 145, 44, 8}, UI_LANGUAGE},
        {IDC_AUTOSTART, {14, 162, 300, 10}, UI_AUTOSTART}, {IDC_HDR_STATUS, {14, 34, 312, 18}, HDR_STATUS_OFF},
        {IDC_JXR, {14, 58, 90, 10}, UI_JXR},      {IDC_HDRFORMAT, {108, 56, 140, 0}, -1},
        {IDC_SIDECAR, {26, 73, 290, 10}, UI_SIDECAR}, {IDC_LANGUAGE, {60, 143, 160, 0}, -1},
        {IDC_RECAUDIO, {60, 34, 110, 0}, -1},     {IDC_RECENC, {60, 53, 266, 0}, -1},
        {IDC_ROLLOFF, {14, 88, 210, 10}, UI_ROLLOFF}, {IDC_QUALITY_LABEL, {230, 89, 32, 8}, UI_QUALITY},
        {IDC_QUALITY, {264, 87, 30, 14}, -1},     {IDC_RECHDR, {14, 106, 310, 10}, UI_RECHDR},
        {IDC_FORCESDR, {14, 121, 310, 10}, UI_FORCESDR}, {IDC_RECAUDIO_LABEL, {14, 36, 44, 8}, UI_RECAUDIO},
        {IDC_RECFPS_LABEL, {184, 36, 80, 8}, UI_RECFPS}, {IDC_RECFPS, {266, 34, 30, 14}, -1},
        {IDC_RECENC_LABEL, {14, 55, 44, 8}, UI_RECENC}, {IDC_RECWAV, {14, 74, 312, 10}, UI_RECWAV},
        {IDC_RECMUX, {26, 89, 300, 10}, UI_RECMUX}, {IDC_HOOKWSS, {14, 34, 300, 10}, UI_HOOKWSS},
        {IDC_HOOKPRTSC, {14, 49, 300, 10}, UI_HOOKPRTSC}, {IDC_PRTSCFULL, {14, 64, 310, 10}, UI_PRTSCFULL},
        {IDC_FORCEGDI, {14, 34, 300, 10}, UI_FORCEGDI}, {IDC_DEBUGLOG, {14, 49, 300, 10}, UI_DEBUGLOG},
        {IDOK, {158, 182, 52, 16}, UI_OK},        {IDCANCEL, {216, 182, 52, 16}, UI_CANCEL},
        {IDC_APPLY, {274, 182, 52, 16}, UI_APPLY},
    };
    for (const Case& c : cases) {
        HWND control = item(c.id);
        ASSERT_NE(control, nullptr) << c.id;
        RECT want = {c.units.left, c.units.top, c.units.left + c.units.right, c.units.top + c.units.bottom};
        MapDialogRect(dlg, &want);
        RECT got;
        GetWindowRect(control, &got);
        MapWindowPoints(nullptr, dlg, (POINT*)&got, 2);
        EXPECT_EQ(got.left, want.left) << c.id;
        EXPECT_EQ(got.top, want.top) << c.id;
        EXPECT_EQ(got.right, want.right) << c.id;
        if (c.units.bottom) EXPECT_EQ(got.bottom, want.bottom) << c.id;
        if (c.key >= 0) EXPECT_EQ(text_of(control), lang_text(c.key)) << c.id;
    }
    EXPECT_EQ(text_of(dlg), lang_text(DLG_CAPTION));
    EXPECT_FALSE(apply_enabled()) << "nothing changed yet";
    EXPECT_EQ(settings_dialog_show(nullptr), 0) << "one dialog at a time";
}

// The tab strip switches pages by keyboard; only the chosen page's controls are visible.
TEST_F(SettingsDialog, PagesFollowTheTabStrip)
{
    ASSERT_NO_FATAL_FAILURE(open());
    HWND tabs = item(IDC_TABS);
    for (int page = 0; page < SETTINGS_PAGE_COUNT; page++) {
        if (page > 0) SendMessageW(tabs, WM_KEYDOWN, VK_RIGHT, 0);
        for (int p = 0; p < SETTINGS_PAGE_COUNT; p++)
            for (int i = 0; i < g_settings_pages[p].count; i++)
                EXPECT_EQ(shown(item(g_settings_pages[p].ids[i])), p == page)
                    << "page " << page << " control " << g_settings_pages[p].ids[i];
    }
    EXPECT_FALSE(apply_enabled()) << "switching pages is no change";
}

// The keyboard focus of the dialog's thread.
HWND dialog_focus(HWND dlg)
{
    GUITHREADINFO info = {};
    info.cbSize = sizeof info;
    return GetGUIThreadInfo(GetWindowThreadProcessId(dlg, nullptr), &info) ? info.hwndFocus : nullptr;
}

// Keys as typed: the modifiers held down around the key.
void type_keys(std::initializer_list<WORD> modifiers, WORD key)
{
    std::vector<INPUT> inputs;
    auto add = [&](WORD vk, bool up) {
        INPUT input = {};
        input.type = INPUT_KEYBOARD;
        input.ki.wVk = vk;
        input.ki.dwFlags = up ? KEYEVENTF_KEYUP : 0;
        inputs.push_back(input);
    };
    for (WORD m : modifiers) add(m, false);
    add(key, false);
    add(key, true);
    for (auto m = std::rbegin(modifiers); m != std::rend(modifiers); ++m) add(*m, true);
    SendInput((UINT)inputs.size(), inputs.data(), sizeof(INPUT));
}

// After a page switch the keyboard focus goes to the first control of the new page that can take
// it, whether the switch came from a click on a tab or from Ctrl+Tab or Ctrl+Page Down/Up; when
// the tab strip itself has the focus (the user is moving through the tabs with clicks, arrows or
// Ctrl+Tab) it stays there. Real mouse and keyboard input, one step after another.
TEST_F(SettingsDialog, FocusAfterAPageSwitch)
{
    ASSERT_NO_FATAL_FAILURE(open());
    SetForegroundWindow(dlg);
    for (int i = 0; i < 500 && GetForegroundWindow() != dlg; i++) Sleep(10);
    ASSERT_EQ(GetForegroundWindow(), dlg);
    HWND tabs = item(IDC_TABS);
    SendMessageW(tabs, WM_KEYDOWN, VK_HOME, 0);
    const wchar_t* labels[SETTINGS_PAGE_COUNT] = {lang_text(TAB_GENERAL), lang_text(TAB_HDR), lang_text(TAB_RECORD),
                                                  lang_text(TAB_HOTKEYS), lang_text(TAB_ADVANCED)};
    std::vector<RECT> tab = test_tabs_on_screen(tabs, labels, SETTINGS_PAGE_COUNT);
    ASSERT_EQ(tab.size(), (size_t)SETTINGS_PAGE_COUNT);
    enum Action { CLICK_TAB, KEY, CTRL_KEY, CTRL_SHIFT_KEY };
    struct Step {
        const char* what;
        int click_first;  // a check box clicked before the step, 0 for none
        int focus_first;  // the control given the focus before the step
        Action action;
        int arg;          // the tab clicked, or the key
        int page, focus;  // the page shown and the control with the focus afterwards
    } steps[] = {
        {"Ctrl+Tab from a check box", 0, IDC_TOAST, CTRL_KEY, VK_TAB, 1, IDC_JXR},  // the status label cannot
        {"Ctrl+Page Down from an edit", 0, IDC_QUALITY, CTRL_KEY, VK_NEXT, 2, IDC_RECAUDIO},
        {"Ctrl+Shift+Tab from a drop-down list", 0, IDC_RECENC, CTRL_SHIFT_KEY, VK_TAB, 1, IDC_JXR},
        {"Ctrl+Page Up from OK", 0, IDOK, CTRL_KEY, VK_PRIOR, 0, IDC_COPYCLIP},
        {"a click on a tab from a page's control", 0, IDC_DIM, CLICK_TAB, 3, 3, IDC_HOOKWSS},
        {"a click on a tab from Cancel", 0, IDCANCEL, CLICK_TAB, 4, 4, IDC_FORCEGDI},
        {"a click on a tab while the strip has the focus", 0, IDC_TABS, CLICK_TAB, 2, 2, IDC_TABS},
        {"Right on the strip", 0, IDC_TABS, KEY, VK_RIGHT, 3, IDC_TABS},
        {"End on the strip", 0, IDC_TABS, KEY, VK_END, 4, IDC_TABS},
        {"Ctrl+Tab while the strip has the focus", 0, IDC_TABS, CTRL_KEY, VK_TAB, 0, IDC_TABS},
        {"disabled boxes are passed over", IDC_SAVEDISK, IDC_SAVEDISK, CTRL_KEY, VK_TAB, 1, IDC_ROLLOFF},
    };
    ASSERT_TRUE(IsDlgButtonChecked(dlg, IDC_SAVEDISK)) << "the last step needs files saved at first";
    for (const Step& s : steps) {
        SCOPED_TRACE(s.what);
        if (s.click_first) SendMessageW(item(s.click_first), BM_CLICK, 0, 0);
        SendMessageW(dlg, WM_NEXTDLGCTL, (WPARAM)item(s.focus_first), TRUE);
        ASSERT_EQ(dialog_focus(dlg), item(s.focus_first)) << "the focus before the step";
        switch (s.action) {
        case CLICK_TAB: test_click({(tab[(size_t)s.arg].left + tab[(size_t)s.arg].right) / 2,
                                    (tab[(size_t)s.arg].top + tab[(size_t)s.arg].bottom) / 2}); break;
        case KEY: type_keys({}, (WORD)s.arg); break;
        case CTRL_KEY: type_keys({VK_CONTROL}, (WORD)s.arg); break;
        case CTRL_SHIFT_KEY: type_keys({VK_CONTROL, VK_SHIFT}, (WORD)s.arg); break;
        }
        HWND on_page = item(g_settings_pages[s.page].ids[0]);
        for (int i = 0; i < 500 && !shown(on_page); i++) Sleep(10);
        ASSERT_TRUE(shown(on_page)) << "page " << s.page << " did not show";
        // The switch and the focus move are one message's work: once the dialog answers, both are done.
        DWORD_PTR answer;
        ASSERT_TRUE(SendMessageTimeoutW(dlg, WM_NULL, 0, 0, SMTO_BLOCK, 10000, &answer));
        HWND focus = dialog_focus(dlg);
        EXPECT_EQ(focus, item(s.focus)) << (focus == dlg ? std::string("the dialog itself")
                                                          : "control " + std::to_string(GetDlgCtrlID(focus)))
                                        << " has the focus, not control " << s.focus;
    }
}

// Typed numbers are clamped as the settings store would load them, shown clamped after Apply,
// and written to the file; text that is not a number changes nothing.
TEST_F(SettingsDialog, ApplyWritesClampedValues)
{
    ASSERT_NO_FATAL_FAILURE(open());
    SetWindowTextW(item(IDC_DIM), L"95");
    EXPECT_TRUE(apply_enabled()) << "typing lights up Apply";
    SetWindowTextW(item(IDC_RECFPS), L"120");
    SendMessageW(item(IDC_FORCEGDI), BM_CLICK, 0, 0);
    SendMessageW(item(IDC_APPLY), BM_CLICK, 0, 0);
    EXPECT_FALSE(apply_enabled());
    EXPECT_EQ(ini_value(L"DimPercent"), L"90");
    EXPECT_EQ(ini_value(L"RecordFps"), L"60");
    EXPECT_EQ(ini_value(L"ForceGdi"), L"1");
    EXPECT_EQ(text_of(item(IDC_DIM)), L"90") << "the field shows what was stored";
    EXPECT_EQ(text_of(item(IDC_RECFPS)), L"60");

    SetWindowTextW(item(IDC_QUALITY), L"");
    EXPECT_EQ(close_with(IDOK), 1);
    Settings defaults;
    settings_defaults(&defaults);
    EXPECT_EQ(g_settings.HdrJxrQuality, defaults.HdrJxrQuality) << "an empty field keeps the value";
}

TEST_F(SettingsDialog, CancelKeepsWhatWasLastApplied)
{
    ASSERT_NO_FATAL_FAILURE(open());
    SendMessageW(item(IDC_TOAST), BM_CLICK, 0, 0);
    EXPECT_TRUE(apply_enabled());
    int toast = g_settings.ShowToast;
    EXPECT_EQ(close_with(IDCANCEL), 0);
    EXPECT_EQ(g_settings.ShowToast, toast);
    EXPECT_EQ(ini_value(L"ShowToast"), toast ? L"1" : L"0");
}

// The pictures folder shown unchanged (or in another letter case) is stored as "the default".
TEST_F(SettingsDialog, DefaultFolderStoredEmpty)
{
    ASSERT_NO_FATAL_FAILURE(open());
    wchar_t folder[PATH_CAP];
    ASSERT_TRUE(folder_default(0, folder, PATH_CAP));
    EXPECT_EQ(text_of(item(IDC_FOLDER)), folder);
    std::wstring upper = folder;
    for (wchar_t& ch : upper) ch = (wchar_t)towupper(ch);
    SetWindowTextW(item(IDC_FOLDER), upper.c_str());
    EXPECT_EQ(close_with(IDOK), 1);
    EXPECT_EQ(g_settings.SaveFolder[0], 0);
}

// Unchecking "save files" disables the folder and the JPEG XR controls; no sound disables both
// WAV boxes.
TEST_F(SettingsDialog, EnablingFollowsTheChoices)
{
    ASSERT_NO_FATAL_FAILURE(open());
    if (IsDlgButtonChecked(dlg, IDC_SAVEDISK)) SendMessageW(item(IDC_SAVEDISK), BM_CLICK, 0, 0);
    for (int id : {IDC_FOLDER, IDC_BROWSE, IDC_JXR, IDC_HDRFORMAT, IDC_SIDECAR, IDC_QUALITY})
        EXPECT_FALSE(IsWindowEnabled(item(id))) << id;
    SendMessageW(item(IDC_RECAUDIO), CB_SETCURSEL, 0, 0);
    SendMessageW(dlg, WM_COMMAND, MAKEWPARAM(IDC_RECAUDIO, CBN_SELCHANGE), (LPARAM)item(IDC_RECAUDIO));
    EXPECT_FALSE(IsWindowEnabled(item(IDC_RECWAV)));
    EXPECT_FALSE(IsWindowEnabled(item(IDC_RECMUX)));
}

// The HDR format list: its three formats in HdrFormat's order, the one the stored text means
// selected (unknown text means JPEG XR). OK and Apply write a format only when the user picked
// another one than the text means, so text the program does not know survives untouched.
TEST_F(SettingsDialog, HdrFormatListShowsAndStoresTheFormat)
{
    struct Case {
        const wchar_t* stored;
        int selected;            // the item shown at opening
        int pick;                // the item the user picks, -1 for none
        const wchar_t* written;  // HdrFormat in the file after Apply
    } cases[] = {
        {L"png", 1, -1, L"png"},     {L"Both", 2, -1, L"Both"},  {L"bogus", 0, -1, L"bogus"},
        {L"jxr", 0, 2, L"both"},     {L"Both", 2, 0, L"jxr"},    {L"bogus", 0, 1, L"png"},
        {L"bogus", 0, 0, L"bogus"},  // JPEG XR is what the text already means
    };
    const int labels[] = {UI_HDRFORMAT_JXR, UI_HDRFORMAT_PNG, UI_HDRFORMAT_BOTH};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "stored \"" << std::wstring(c.stored) << "\", picked " << c.pick);
        text_copy(g_settings.HdrFormat, SETTING_TEXT_SHORT, c.stored);
        settings_save();
        ASSERT_NO_FATAL_FAILURE(open());
        HWND list = item(IDC_HDRFORMAT);
        ASSERT_EQ(SendMessageW(list, CB_GETCOUNT, 0, 0), 3);
        for (int i = 0; i < 3; i++) {
            EXPECT_EQ(list_text(IDC_HDRFORMAT, i), lang_text(labels[i])) << "item " << i;
            EXPECT_EQ(SendMessageW(list, CB_GETITEMDATA, (WPARAM)i, 0), i) << "the format behind item " << i;
        }
        EXPECT_EQ(SendMessageW(list, CB_GETCURSEL, 0, 0), c.selected);

        if (c.pick >= 0) {
            pick(IDC_HDRFORMAT, c.pick);
            EXPECT_TRUE(apply_enabled()) << "a pick lights up Apply";
        } else {
            SendMessageW(item(IDC_TOAST), BM_CLICK, 0, 0);  // so that Apply has something to store
        }
        SendMessageW(item(IDC_APPLY), BM_CLICK, 0, 0);
        EXPECT_FALSE(apply_enabled()) << "Apply was not taken";
        EXPECT_EQ(std::wstring(g_settings.HdrFormat), c.written);
        EXPECT_EQ(ini_value(L"HdrFormat"), c.written);
        EXPECT_EQ(SendMessageW(list, CB_GETCURSEL, 0, 0), c.pick >= 0 ? c.pick : c.selected) << "after Apply";
        EXPECT_EQ(close_with(IDOK), 1);
        EXPECT_EQ(ini_value(L"HdrFormat"), c.written) << "after OK";
    }
}

// The format list needs an HDR file to choose for; the quality needs a JPEG XR among the files;
// the tone-mapped PNG goes beside whichever HDR file is written. A pick re-applies this at once.
TEST_F(SettingsDialog, HdrFormatEnabling)
{
    ASSERT_NO_FATAL_FAILURE(open());
    ASSERT_TRUE(IsDlgButtonChecked(dlg, IDC_SAVEDISK) && IsDlgButtonChecked(dlg, IDC_JXR)) << "files and JPEG XR at first";
    ASSERT_EQ(SendMessageW(item(IDC_HDRFORMAT), CB_GETCURSEL, 0, 0), HDR_FORMAT_JXR);
    struct Step {
        const char* what;
        int click;  // a check box clicked, 0 for none
        int pick;   // an item picked in the format list, -1 for none
        bool format, sidecar, quality;
    } steps[] = {
        {"JPEG XR", 0, -1, true, true, true},
        {"PNG with HDR: no quality", 0, HDR_FORMAT_PNG, true, true, false},
        {"both files", 0, HDR_FORMAT_BOTH, true, true, true},
        {"PNG again", 0, HDR_FORMAT_PNG, true, true, false},
        {"no HDR file", IDC_JXR, -1, false, false, false},
        {"an HDR file again, still PNG", IDC_JXR, -1, true, true, false},
        {"no files at all", IDC_SAVEDISK, -1, false, false, false},
        {"files again", IDC_SAVEDISK, -1, true, true, false},
        {"JPEG XR picked back", 0, HDR_FORMAT_JXR, true, true, true},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.what);
        if (s.click) SendMessageW(item(s.click), BM_CLICK, 0, 0);
        if (s.pick >= 0) pick(IDC_HDRFORMAT, s.pick);
        EXPECT_EQ(IsWindowEnabled(item(IDC_HDRFORMAT)) != 0, s.format) << "format list";
        EXPECT_EQ(IsWindowEnabled(item(IDC_SIDECAR)) != 0, s.sidecar) << "tone-mapped PNG";
        EXPECT_EQ(IsWindowEnabled(item(IDC_QUALITY)) != 0, s.quality) << "quality";
    }
}

// The format list sits on the check box's row, right of it and next to it in the tab order; the
// check box's text and the longest format fit their controls (a cut text would hide what the
// box or the list says).
TEST_F(SettingsDialog, HdrFormatRowHoldsItsTexts)
{
    ASSERT_NO_FATAL_FAILURE(open());
    go_to_page(settings_page_of(IDC_HDRFORMAT));  // the tab order passes over hidden controls
    HWND box = item(IDC_JXR), list = item(IDC_HDRFORMAT);
    EXPECT_EQ(GetNextDlgTabItem(dlg, box, FALSE), list) << "Tab from the check box";
    EXPECT_EQ(GetNextDlgTabItem(dlg, list, FALSE), item(IDC_SIDECAR)) << "Tab from the list";
    RECT box_at, list_at;
    GetWindowRect(box, &box_at);
    GetWindowRect(list, &list_at);
    EXPECT_LE(box_at.right, list_at.left) << "side by side";
    const long middle = (box_at.top + box_at.bottom) / 2;
    EXPECT_TRUE(list_at.top < middle && middle < list_at.bottom) << "one row";

    HDC dc = GetDC(list);
    HGDIOBJ old = SelectObject(dc, (HFONT)SendMessageW(dlg, WM_GETFONT, 0, 0));
    auto width_of = [&](std::wstring text) {
        size_t amp = text.find(L'&');
        if (amp != std::wstring::npos) text.erase(amp, 1);
        SIZE size = {};
        GetTextExtentPoint32W(dc, text.c_str(), (int)text.size(), &size);
        return size.cx;
    };
    // The check mark and the gap after it, as the system lays a check box out.
    const long mark = GetSystemMetrics(SM_CXMENUCHECK) + GetSystemMetrics(SM_CXEDGE) * 2;
    EXPECT_LE(mark + width_of(text_of(box)), box_at.right - box_at.left) << "the check box's text";
    COMBOBOXINFO info = {};
    info.cbSize = sizeof info;
    ASSERT_TRUE(GetComboBoxInfo(list, &info));
    for (int key : {UI_HDRFORMAT_JXR, UI_HDRFORMAT_PNG, UI_HDRFORMAT_BOTH})
        EXPECT_LE(width_of(lang_text(key)), info.rcItem.right - info.rcItem.left) << "item " << key;
    SelectObject(dc, old);
    ReleaseDC(list, dc);
    go_to_page(0);
}

// While the encoder probe runs, the stored codec is offered beside "automatic" and selected;
// Apply and OK leave RecordEncoder exactly as stored when the user did not touch the list,
// whatever the text is.
TEST_F(SettingsDialog, EncoderChoiceKeptWhileTheProbeRuns)
{
    ASSERT_NO_FATAL_FAILURE(hold_probe(nullptr));
    struct Case {
        const wchar_t* stored;
        int label;  // of the codec's item, -1 when only "automatic" is listed
    } cases[] = {
        {L"hevc8", ENC_HEVC8}, {L"HEVC10", ENC_HEVC10}, {L"h264", ENC_H264},
        {L"auto", -1},         {L"av1", -1},            {L"", -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "stored \"" << std::wstring(c.stored) << "\"");
        text_copy(g_settings.RecordEncoder, SETTING_TEXT_SHORT, c.stored);
        settings_save();
        ASSERT_NO_FATAL_FAILURE(open());
        HWND list = item(IDC_RECENC);
        ASSERT_EQ(SendMessageW(list, CB_GETCOUNT, 0, 0), c.label >= 0 ? 2 : 1);
        EXPECT_EQ(list_text(IDC_RECENC, 0), lang_text(ENC_AUTO));
        EXPECT_EQ(text_of(list), lang_text(c.label >= 0 ? c.label : ENC_AUTO)) << "the selected item";

        SendMessageW(item(IDC_TOAST), BM_CLICK, 0, 0);
        SendMessageW(item(IDC_APPLY), BM_CLICK, 0, 0);
        EXPECT_FALSE(apply_enabled()) << "Apply was not taken";
        EXPECT_EQ(ini_value(L"RecordEncoder"), c.stored) << "after Apply";
        EXPECT_EQ(close_with(IDOK), 1);
        EXPECT_EQ(ini_value(L"RecordEncoder"), c.stored) << "after OK";
        EXPECT_EQ(std::wstring(g_settings.RecordEncoder), c.stored);
    }
    EXPECT_EQ(encoder_table_ready(0), 0) << "the probe ended before the last case";
}

// When the probe ends, the open dialog lists what probed clean; a codec picked while it ran is
// kept, and a stored codec that did not probe clean shows as "automatic" but stays stored.
TEST_F(SettingsDialog, EncoderListAfterTheProbeEnds)
{
    const std::wstring hevc8_probed = std::wstring(lang_text(ENC_HEVC8)) + L"  -  " + lang_text(ENC_SOFTWARE);
    struct Case {
        const char* what;
        const wchar_t* refused;  // how the probe file of a codec that fails ends
        int picked;              // the codec picked while the probe ran, -1 for none
        int count;               // items once the probe has ended
        std::wstring selected;
        const wchar_t* stored;   // RecordEncoder after OK
    } cases[] = {
        {"the stored codec probed clean", nullptr, -1, 4, hevc8_probed, L"hevc8"},
        {"the stored codec did not probe clean", L"-hevc8.mp4", -1, 3, lang_text(ENC_AUTO), L"hevc8"},
        {"automatic picked while the probe ran", nullptr, CODEC_AUTO, 4, lang_text(ENC_AUTO), L"auto"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_NO_FATAL_FAILURE(hold_probe(c.refused));
        text_copy(g_settings.RecordEncoder, SETTING_TEXT_SHORT, L"hevc8");
        settings_save();
        ASSERT_NO_FATAL_FAILURE(open());
        HWND list = item(IDC_RECENC);
        ASSERT_EQ(SendMessageW(list, CB_GETCOUNT, 0, 0), 2) << "not opened while the probe ran";
        if (c.picked >= 0) pick(IDC_RECENC, (int)SendMessageW(list, CB_FINDSTRINGEXACT, (WPARAM)-1,
                                                              (LPARAM)lang_text(ENC_AUTO)));
        ASSERT_NO_FATAL_FAILURE(release_probe());
        // The probe's thread posts its news to the dialog after the table is valid.
        for (int i = 0; i < 500 && SendMessageW(list, CB_GETCOUNT, 0, 0) == 2; i++) Sleep(10);
        EXPECT_EQ(SendMessageW(list, CB_GETCOUNT, 0, 0), c.count) << "the list was not filled again";
        EXPECT_EQ(text_of(list), c.selected) << "the selected item";
        EXPECT_EQ(close_with(IDOK), 1);
        EXPECT_EQ(ini_value(L"RecordEncoder"), c.stored);
        let_probe_go();
    }
}

// A position saved on a monitor that has gone opens the dialog on screen; closing it unmoved
// leaves the saved position alone, moving it saves the new one.
TEST_F(SettingsDialog, PlacementStaysOnScreen)
{
    g_settings.SettingsX = 5000;
    g_settings.SettingsY = 4000;
    ASSERT_NO_FATAL_FAILURE(open());
    RECT at, screen = {0, 0, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN)};
    GetWindowRect(dlg, &at);
    EXPECT_GE(at.left, screen.left);
    EXPECT_GE(at.top, screen.top);
    EXPECT_LE(at.right, screen.right);
    EXPECT_LE(at.bottom, screen.bottom);
    EXPECT_EQ(close_with(IDCANCEL), 0);
    EXPECT_EQ(g_settings.SettingsX, 5000) << "an unmoved dialog keeps the saved position";

    ASSERT_NO_FATAL_FAILURE(open());
    GetWindowRect(dlg, &at);
    SetWindowPos(dlg, nullptr, at.left - 30, at.top + 20, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    EXPECT_EQ(close_with(IDOK), 1);
    EXPECT_EQ(g_settings.SettingsX, at.left - 30);
    EXPECT_EQ(g_settings.SettingsY, at.top + 20);
    EXPECT_EQ(ini_value(L"SettingsX"), std::to_wstring(at.left - 30));
}

// Picking a language re-texts the dialog at once; Cancel, by its button or by the title bar,
// takes it back and leaves the settings file with the old language.
TEST_F(SettingsDialog, LanguageSwitchesAtOnceAndCancelTakesItBack)
{
    wchar_t folder[MAX_PATH];
    ASSERT_TRUE(lang_folder(folder, MAX_PATH, 1));
    CreateDirectoryW(folder, nullptr);
    std::wstring file = std::wstring(folder) + L"\\xx.ini";
    ASSERT_TRUE(test_write_file(file, "[Strings]\nUI_OK=Jawohl\nDLG_CAPTION=Einstellungen\nUI_CANCEL=Abbruch\n"));
    lang_load(L"auto");
    std::wstring english_ok = lang_text(UI_OK);

    for (bool title_bar : {false, true}) {
        SCOPED_TRACE(title_bar ? "closed by the title bar" : "closed with Cancel");
        ASSERT_NO_FATAL_FAILURE(open());
        HWND list = item(IDC_LANGUAGE);
        int count = (int)SendMessageW(list, CB_GETCOUNT, 0, 0);
        int xx = -1;
        for (int i = 0; i < count; i++) {
            wchar_t text[200];
            SendMessageW(list, CB_GETLBTEXT, i, (LPARAM)text);
            if (std::wstring(text).find(L"xx") != std::wstring::npos) xx = i;
        }
        ASSERT_GE(xx, 1) << "the language file is offered";
        SendMessageW(list, CB_SETCURSEL, xx, 0);
        SendMessageW(dlg, WM_COMMAND, MAKEWPARAM(IDC_LANGUAGE, CBN_SELCHANGE), (LPARAM)list);
        EXPECT_EQ(text_of(item(IDOK)), L"Jawohl");
        EXPECT_EQ(text_of(dlg), L"Einstellungen");
        EXPECT_TRUE(apply_enabled());

        EXPECT_EQ(title_bar ? close_by_title_bar() : close_with(IDCANCEL), 0);
        EXPECT_EQ(std::wstring(lang_text(UI_OK)), english_ok) << "the program is switched back";
        EXPECT_NE(std::wstring(g_settings.Language), L"xx");
        EXPECT_NE(ini_value(L"Language"), L"xx");
    }
    DeleteFileW(file.c_str());
}

// A language file that cannot be loaded leaves the program and the dialog in the language they had.
TEST_F(SettingsDialog, DamagedLanguageFileKeepsTheLanguage)
{
    wchar_t folder[MAX_PATH];
    ASSERT_TRUE(lang_folder(folder, MAX_PATH, 1));
    CreateDirectoryW(folder, nullptr);
    std::wstring good = std::wstring(folder) + L"\\xx.ini", damaged = std::wstring(folder) + L"\\yy.ini";
    ASSERT_TRUE(test_write_file(good, "[Strings]\nUI_OK=Jawohl\n"));
    // UTF-16 by its byte-order mark, with the last character cut in half.
    ASSERT_TRUE(test_write_file(damaged, std::string("\xFF\xFE[\0S\0t\0", 7)));
    text_copy(g_settings.Language, SETTING_TEXT_SHORT, L"xx");
    lang_load(g_settings.Language);
    g_settings.DebugLog = 1;
    log_set_enabled(1);
    size_t mark = test_log_mark();

    ASSERT_NO_FATAL_FAILURE(open());
    HWND list = item(IDC_LANGUAGE);
    int yy = (int)SendMessageW(list, CB_FINDSTRING, (WPARAM)-1, (LPARAM)L"yy");
    ASSERT_GE(yy, 1) << "the damaged file is offered like any other";
    SendMessageW(list, CB_SETCURSEL, yy, 0);
    SendMessageW(dlg, WM_COMMAND, MAKEWPARAM(IDC_LANGUAGE, CBN_SELCHANGE), (LPARAM)list);
    EXPECT_EQ(text_of(item(IDOK)), L"Jawohl");
    EXPECT_EQ(std::wstring(lang_text(UI_OK)), L"Jawohl");
    EXPECT_EQ(text_of(list).find(L"yy"), std::wstring::npos) << "the list shows the language in use again";
    EXPECT_NE(test_log_since(mark).find("yy could not be loaded"), std::string::npos) << test_log_since(mark);
    EXPECT_EQ(close_with(IDOK), 1);
    EXPECT_EQ(ini_value(L"Language"), L"xx");

    DeleteFileW(good.c_str());
    DeleteFileW(damaged.c_str());
    lang_load(L"auto");
    log_set_enabled(0);
}

// The message box the dialog owns, once it is up.
HWND owned_message_box(HWND dlg)
{
    for (int i = 0; i < 500; i++) {
        HWND box = nullptr;
        while ((box = FindWindowExW(nullptr, box, L"#32770", nullptr)))
            if (box != dlg && GetWindow(box, GW_OWNER) == dlg && IsWindowVisible(box)) return box;
        Sleep(10);
    }
    return nullptr;
}

// A folder path longer than the settings can hold is refused with a message, by Apply and by OK
// alike: nothing is stored, the dialog stays open on the field's page.
TEST_F(SettingsDialog, FolderTooLongIsRefusedWithAMessage)
{
    struct Case {
        int field;
        int button;
        const wchar_t* key;
    } cases[] = {{IDC_FOLDER, IDC_APPLY, L"SaveFolder"}, {IDC_VIDFOLDER, IDOK, L"VideoFolder"}};
    const std::wstring too_long = L"C:\\" + std::wstring(SETTING_TEXT_PATH, L'a');
    for (const Case& c : cases) {
        SCOPED_TRACE(c.key);
        ASSERT_NO_FATAL_FAILURE(open());
        std::wstring before = ini_value(c.key);
        SendMessageW(item(IDC_TOAST), BM_CLICK, 0, 0);
        int toast = IsDlgButtonChecked(dlg, IDC_TOAST) == BST_CHECKED;
        SetWindowTextW(item(c.field), too_long.c_str());
        // Posted: the dialog's thread sits in the message box until it is answered.
        PostMessageW(dlg, WM_COMMAND, MAKEWPARAM(c.button, BN_CLICKED), (LPARAM)item(c.button));
        HWND box = owned_message_box(dlg);
        ASSERT_NE(box, nullptr) << "no message";
        EXPECT_EQ(text_of(GetDlgItem(box, 0xFFFF)), lang_text(MSG_FOLDER_TOO_LONG));
        PostMessageW(box, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0);
        for (int i = 0; i < 500 && IsWindow(box); i++) Sleep(10);
        DWORD_PTR answer;
        ASSERT_TRUE(SendMessageTimeoutW(dlg, WM_NULL, 0, 0, SMTO_BLOCK, 10000, &answer)) << "the dialog closed";
        EXPECT_EQ(ini_value(c.key), before);
        EXPECT_EQ(ini_value(L"ShowToast"), toast ? L"0" : L"1") << "nothing else was stored either";
        EXPECT_TRUE(shown(item(c.field))) << "the field's page is shown";
        EXPECT_TRUE(apply_enabled());
        EXPECT_EQ(close_with(IDCANCEL), 0);
    }
}

// Stand-ins for the theme library's dark-mode entry points, which Wine lacks. The windows let go
// dark are kept: under Wine a dark visual style paints nothing differently, so this is where a
// control the dialog forgot to treat shows. The dialog's thread writes the list while it themes;
// the test reads it after the dialog has answered a later message.
std::vector<HWND> g_let_dark;
bool WINAPI allow_dark_window(HWND window, bool dark)
{
    if (dark) g_let_dark.push_back(window);
    return true;
}
bool let_dark(HWND window) { return std::find(g_let_dark.begin(), g_let_dark.end(), window) != g_let_dark.end(); }
int WINAPI set_app_mode(int) { return 0; }
void WINAPI no_op(void) {}
bool WINAPI window_check(HWND) { return false; }
HRESULT WINAPI set_attribute(HWND, DWORD, LPCVOID, DWORD) { return S_OK; }

// Dark mode in force before the dialog opens, as on a system set to dark.
void force_dark(void)
{
    const ThemeSystem dark_capable = {18362, allow_dark_window, set_app_mode, nullptr, no_op, no_op, window_check,
                                      set_attribute};
    theme_release();
    theme_init();
    g_let_dark.clear();
    ASSERT_EQ(theme_use_system(&dark_capable), 1);
    theme_set_dark(1);
}

// Forced into dark mode, the dialog, its edits, buttons and tab strip paint in the dark colours;
// back in light mode they do not.
TEST_F(SettingsDialog, DarkModePaintsTheDialogDark)
{
    ASSERT_NO_FATAL_FAILURE(force_dark());
    ASSERT_NO_FATAL_FAILURE(open());
    SetForegroundWindow(dlg);
    RECT frame;
    GetWindowRect(dlg, &frame);
    auto centre = [](HWND control) {
        RECT r;
        GetWindowRect(control, &r);
        return POINT{(r.left + r.right) / 2, (r.top + r.bottom) / 2};
    };
    RECT face_spot = {12, 175, 14, 177};  // left of OK, under the pages: only the dialog's face
    MapDialogRect(dlg, &face_spot);
    MapWindowPoints(dlg, nullptr, (POINT*)&face_spot, 2);
    RECT tabs, dim;
    GetWindowRect(item(IDC_TABS), &tabs);
    GetWindowRect(item(IDC_DIM), &dim);
    // Inside the edit, right of its digits.
    POINT field = {dim.right - 5, (dim.top + dim.bottom) / 2};
    // The controls repaint one after another once the dialog is up: wait for the last of them.
    bool dark = false;
    for (int i = 0; i < 100 && !dark; i++) {
        test_pump(50);
        TestShot shot = test_shoot(frame);
        dark = shot.pixel(face_spot.left, face_spot.top) == RGB(43, 43, 43) && GetRValue(shot.pixel(field.x, field.y)) < 64;
    }
    TestShot shot = test_shoot(frame);
    EXPECT_EQ(shot.pixel(face_spot.left, face_spot.top), RGB(43, 43, 43)) << "dialog face";
    EXPECT_EQ(shot.pixel(tabs.right - 4, tabs.top + 2), RGB(43, 43, 43)) << "tab strip face";
    POINT ok = centre(item(IDOK));
    EXPECT_NE(shot.pixel(ok.x - 20, ok.y), GetSysColor(COLOR_BTNFACE)) << "OK is painted dark";
    // The field colour itself (32, 32, 32) shows when the dialog is the process's first dark window;
    // after other dark windows came and went Wine's themed edit paints the face colour instead.
    // Either way it must not stay light.
    EXPECT_LT(GetRValue(shot.pixel(field.x, field.y)), 64) << "edit field";

    theme_set_dark(0);
    SendMessageW(dlg, WM_SETTINGCHANGE, 0, (LPARAM)L"ImmersiveColorSet");  // the system's own mode: light
    for (int i = 0; i < 100 && test_shoot(frame).pixel(face_spot.left, face_spot.top) == RGB(43, 43, 43); i++)
        test_pump(50);
    EXPECT_EQ(test_shoot(frame).pixel(face_spot.left, face_spot.top), GetSysColor(COLOR_BTNFACE)) << "back to light";
    theme_release();
    theme_init();
}

// The HDR page as the user sees it in each mode: the format list's closed field takes the mode's
// field colour like the other drop-downs.
TEST_F(SettingsDialog, HdrPageInBothModes)
{
    for (int dark : {0, 1}) {
        SCOPED_TRACE(dark ? "dark" : "light");
        if (dark) ASSERT_NO_FATAL_FAILURE(force_dark());
        ASSERT_NO_FATAL_FAILURE(open());
        SetForegroundWindow(dlg);
        go_to_page(settings_page_of(IDC_HDRFORMAT));
        ASSERT_TRUE(shown(item(IDC_HDRFORMAT)));
        COMBOBOXINFO info = {};
        info.cbSize = sizeof info;
        ASSERT_TRUE(GetComboBoxInfo(item(IDC_HDRFORMAT), &info));
        POINT spot = {info.rcItem.right - 3, (info.rcItem.top + info.rcItem.bottom) / 2};  // right of the text
        ClientToScreen(item(IDC_HDRFORMAT), &spot);
        const COLORREF field = dark ? RGB(32, 32, 32) : GetSysColor(COLOR_WINDOW);
        RECT frame;
        GetWindowRect(dlg, &frame);
        // The controls repaint one after another once the page is up: wait for the list.
        for (int i = 0; i < 100 && test_shoot(frame).pixel(spot.x, spot.y) != field; i++) test_pump(50);
        TestShot shot = test_shoot(frame);
        EXPECT_EQ(test_colour_text(shot.pixel(spot.x, spot.y)), test_colour_text(field)) << "the closed list";
        go_to_page(0);
        EXPECT_EQ(close_with(IDCANCEL), 0);
    }
    theme_release();
    theme_init();
}

COLORREF brush_colour(HBRUSH brush)
{
    LOGBRUSH lb = {};
    return GetObjectW(brush, sizeof lb, &lb) ? lb.lbColor : CLR_INVALID;
}

// Each drop-down and its opened list are let go dark in dark mode. The opened list asks for its
// colours through its combo box, which passes the question on to the dialog: the dark field brush
// and colours in dark mode, the system's window brush once the system turns light. On the screen,
// the opened sound list's unselected first item shows the field colour.
TEST_F(SettingsDialog, OpenedDropDownListsTakeTheModesColours)
{
    ASSERT_NO_FATAL_FAILURE(force_dark());
    ASSERT_NO_FATAL_FAILURE(open());
    SetForegroundWindow(dlg);
    HWND tabs = item(IDC_TABS);
    SendMessageW(tabs, WM_KEYDOWN, VK_HOME, 0);
    for (int i = 0; i < SETTINGS_PAGE_COUNT && !shown(item(IDC_RECAUDIO)); i++) SendMessageW(tabs, WM_KEYDOWN, VK_RIGHT, 0);
    HDC dc = CreateCompatibleDC(nullptr);
    for (int dark : {1, 0}) {
        SCOPED_TRACE(dark ? "dark" : "light");
        // The system's own mode is light: the dialog follows it as on a real switch.
        if (!dark) SendMessageW(dlg, WM_SETTINGCHANGE, 0, (LPARAM)L"ImmersiveColorSet");
        ASSERT_EQ(theme_is_dark(), dark);
        const COLORREF field = dark ? RGB(32, 32, 32) : GetSysColor(COLOR_WINDOW);
        for (int id : {IDC_LANGUAGE, IDC_HDRFORMAT, IDC_RECAUDIO, IDC_RECENC}) {
            COMBOBOXINFO info = {};
            info.cbSize = sizeof info;
            ASSERT_TRUE(GetComboBoxInfo(item(id), &info)) << id;
            if (dark) {
                EXPECT_TRUE(let_dark(item(id))) << id << ": the box";
                EXPECT_TRUE(let_dark(info.hwndList)) << id << ": its opened list";
            }
            for (HWND asked : {dlg, item(id)}) {
                SCOPED_TRACE(asked == dlg ? "asked of the dialog" : "asked through the combo box");
                SetTextColor(dc, RGB(1, 2, 3));
                SetBkColor(dc, RGB(4, 5, 6));
                HBRUSH brush = (HBRUSH)SendMessageW(asked, WM_CTLCOLORLISTBOX, (WPARAM)dc, (LPARAM)info.hwndList);
                EXPECT_EQ(test_colour_text(brush_colour(brush)), test_colour_text(field)) << id;
                if (!dark) continue;
                EXPECT_EQ(brush, theme_field_brush()) << id << ": the theme's cached brush";
                EXPECT_EQ(test_colour_text(GetTextColor(dc)), test_colour_text(RGB(240, 240, 240))) << id;
                EXPECT_EQ(test_colour_text(GetBkColor(dc)), test_colour_text(RGB(32, 32, 32))) << id;
            }
        }

        HWND sound = item(IDC_RECAUDIO);
        ASSERT_EQ(SendMessageW(sound, CB_GETCURSEL, 0, 0), 1) << "the first item is not the selected one";
        COMBOBOXINFO info = {};
        info.cbSize = sizeof info;
        ASSERT_TRUE(GetComboBoxInfo(sound, &info));
        SendMessageW(sound, CB_SHOWDROPDOWN, TRUE, 0);
        RECT first;
        ASSERT_NE(SendMessageW(info.hwndList, LB_GETITEMRECT, 0, (LPARAM)&first), LB_ERR);
        POINT spot = {first.right - 3, (first.top + first.bottom) / 2};  // right of the item's text
        ClientToScreen(info.hwndList, &spot);
        const RECT at = {spot.x, spot.y, spot.x + 1, spot.y + 1};
        for (int i = 0; i < 100 && test_shoot(at).pixel(spot.x, spot.y) != field; i++) test_pump(50);
        EXPECT_EQ(test_colour_text(test_shoot(at).pixel(spot.x, spot.y)), test_colour_text(field)) << "the opened list";
        SendMessageW(sound, CB_SHOWDROPDOWN, FALSE, 0);
    }
    DeleteDC(dc);
    theme_release();
    theme_init();
}

}  // namespace
