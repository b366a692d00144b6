#include "settings/settings_dialog.h"

#include <commctrl.h>
#include <shobjidl.h>
#include <stddef.h>

#include <initializer_list>

#include "base/log.h"
#include "base/text.h"
#include "capture/display_colour.h"
#include "lang/lang.h"
#include "lang/strings.h"
#include "record/encoder_probe.h"
#include "settings/settings.h"
#include "settings/settings_controls.h"
#include "settings/settings_pages.h"
#include "settings/tab_strip.h"
#include "settings/theme.h"

namespace {

// The encoder probe tells the dialog when it has finished, so an open dialog can list what it found.
const UINT WM_ENCODERS_KNOWN = WM_APP + 60;
// How long opening the dialog may wait for a probe that is still running.
const DWORD ENCODER_WAIT_MS = 250;
enum { LOCALE_MAX = 32, LOCALE_CHARS = 8, ITEM_TEXT_CAP = 160 };

struct DialogState {
    int open;
    int page;                      // the last shown page, kept between openings
    POINT initial;                 // where it opened, to tell whether the user moved it
    wchar_t language_saved[SETTING_TEXT_SHORT];  // Language at opening or at the last Apply
    int filling;                   // our own filling of controls, which must not light up Apply
    int encoder_picked;            // the codec the user chose in the encoder list since the last store, or -1
    HWND hwnd;
    HHOOK hook;
    wchar_t locales[LOCALE_MAX][LOCALE_CHARS];  // behind the language list's items 1..n
};
DialogState g_dialog;

struct CheckSetting {
    int id;
    int Settings::*field;
};
const CheckSetting CHECKS[] = {
    {IDC_COPYCLIP, &Settings::CopyToClipboard}, {IDC_SAVEDISK, &Settings::SaveToDisk},
    {IDC_HOOKWSS, &Settings::HookWinShiftS},    {IDC_HOOKPRTSC, &Settings::HookPrintScreen},
    {IDC_PRTSCFULL, &Settings::PrtScnFullscreen}, {IDC_TOAST, &Settings::ShowToast},
    {IDC_JXR, &Settings::HdrSaveJxr},           {IDC_SIDECAR, &Settings::HdrSdrSidecar},
    {IDC_ROLLOFF, &Settings::HdrSdrRollOff},    {IDC_RECHDR, &Settings::RecordHdr},
    {IDC_RECWAV, &Settings::RecordWavSidecar},  {IDC_RECMUX, &Settings::RecordMuxFromWav},
    {IDC_DEBUGLOG, &Settings::DebugLog},        {IDC_FORCEGDI, &Settings::ForceGdi},
    {IDC_FORCESDR, &Settings::ForceSdr},
};

struct NumberSetting {
    int id;
    int Settings::*field;
    SettingsNumber rule;
};
const NumberSetting NUMBERS[] = {
    {IDC_DIM, &Settings::DimPercent, NUMBER_DIM},
    {IDC_QUALITY, &Settings::HdrJxrQuality, NUMBER_QUALITY},
    {IDC_RECFPS, &Settings::RecordFps, NUMBER_FPS},
};

struct TextKey {
    int id;
    int key;
};
const TextKey TEXTS[] = {
    {IDC_COPYCLIP, UI_COPYCLIP},   {IDC_SAVEDISK, UI_SAVEDISK},     {IDC_FOLDER_LABEL, UI_FOLDER},
    {IDC_BROWSE, UI_BROWSE},       {IDC_VIDFOLDER_LABEL, UI_VIDFOLDER}, {IDC_VIDBROWSE, UI_VIDBROWSE},
    {IDC_DIM_LABEL, UI_DIM},       {IDC_PERCENT_LABEL, UI_PERCENT}, {IDC_TOAST, UI_TOAST},
    {IDC_LANGUAGE_LABEL, UI_LANGUAGE}, {IDC_AUTOSTART, UI_AUTOSTART}, {IDC_JXR, UI_JXR},
    {IDC_SIDECAR, UI_SIDECAR},     {IDC_ROLLOFF, UI_ROLLOFF},       {IDC_QUALITY_LABEL, UI_QUALITY},
    {IDC_RECHDR, UI_RECHDR},       {IDC_FORCESDR, UI_FORCESDR},     {IDC_RECAUDIO_LABEL, UI_RECAUDIO},
    {IDC_RECFPS_LABEL, UI_RECFPS}, {IDC_RECENC_LABEL, UI_RECENC},   {IDC_RECWAV, UI_RECWAV},
    {IDC_RECMUX, UI_RECMUX},       {IDC_HOOKWSS, UI_HOOKWSS},       {IDC_HOOKPRTSC, UI_HOOKPRTSC},
    {IDC_PRTSCFULL, UI_PRTSCFULL}, {IDC_FORCEGDI, UI_FORCEGDI},     {IDC_DEBUGLOG, UI_DEBUGLOG},
    {IDOK, UI_OK},                 {IDCANCEL, UI_CANCEL},           {IDC_APPLY, UI_APPLY},
};

const int BUTTONS[] = {IDOK, IDCANCEL, IDC_APPLY, IDC_BROWSE, IDC_VIDBROWSE};

int checked(HWND dlg, int id) { return IsDlgButtonChecked(dlg, id) == BST_CHECKED; }

void check(HWND dlg, int id, int on) { CheckDlgButton(dlg, id, on ? BST_CHECKED : BST_UNCHECKED); }

LRESULT list_add(HWND dlg, int id, const wchar_t* text, LPARAM data)
{
    LRESULT at = SendDlgItemMessageW(dlg, id, CB_ADDSTRING, 0, (LPARAM)text);
    if (at >= 0) SendDlgItemMessageW(dlg, id, CB_SETITEMDATA, (WPARAM)at, data);
    return at;
}

int list_selection(HWND dlg, int id) { return (int)SendDlgItemMessageW(dlg, id, CB_GETCURSEL, 0, 0); }

LPARAM list_data(HWND dlg, int id, int item)
{
    return item < 0 ? -1 : (LPARAM)SendDlgItemMessageW(dlg, id, CB_GETITEMDATA, (WPARAM)item, 0);
}

// ---- filling ---------------------------------------------------------------------------------

void theme_controls(HWND dlg)
{
    theme_window(dlg);
    // Every check box is a setting's, but for autostart (which lives in the registry); every edit
    // a number's or a folder's.
    for (const CheckSetting& c : CHECKS) theme_checkbox(GetDlgItem(dlg, c.id));
    theme_checkbox(GetDlgItem(dlg, IDC_AUTOSTART));
    for (const NumberSetting& n : NUMBERS) theme_edit(GetDlgItem(dlg, n.id));
    for (int id : {IDC_FOLDER, IDC_VIDFOLDER}) theme_edit(GetDlgItem(dlg, id));
    for (int id : BUTTONS) theme_button(GetDlgItem(dlg, id));
    // A dark dialog with light drop-down lists would look broken.
    for (int id : {IDC_LANGUAGE, IDC_HDRFORMAT, IDC_RECAUDIO, IDC_RECENC}) theme_drop_down(GetDlgItem(dlg, id));
    InvalidateRect(GetDlgItem(dlg, IDC_TABS), nullptr, TRUE);
}

void localise(HWND dlg)
{
    SetWindowTextW(dlg, lang_text(DLG_CAPTION));
    for (const TextKey& t : TEXTS) SetDlgItemTextW(dlg, t.id, lang_text(t.key));
    const wchar_t* tabs[SETTINGS_PAGE_COUNT] = {lang_text(TAB_GENERAL), lang_text(TAB_HDR), lang_text(TAB_RECORD),
                                                lang_text(TAB_HOTKEYS), lang_text(TAB_ADVANCED)};
    tab_strip_set_labels(GetDlgItem(dlg, IDC_TABS), tabs, SETTINGS_PAGE_COUNT);
}

void fill_folder(HWND dlg, int id, const wchar_t* stored, int videos)
{
    wchar_t shown[PATH_CAP] = L"";
    if (stored[0]) text_copy(shown, PATH_CAP, stored);
    else if (!(videos ? folder_videos(shown, PATH_CAP) : folder_pictures(shown, PATH_CAP))) shown[0] = 0;
    SetDlgItemTextW(dlg, id, shown);
}

void fill_sound_list(HWND dlg)
{
    SendDlgItemMessageW(dlg, IDC_RECAUDIO, CB_RESETCONTENT, 0, 0);
    list_add(dlg, IDC_RECAUDIO, lang_text(AUDIO_NONE), 0);
    list_add(dlg, IDC_RECAUDIO, lang_text(AUDIO_SYSTEM), 1);
    list_add(dlg, IDC_RECAUDIO, lang_text(AUDIO_MIC), 2);
    SendDlgItemMessageW(dlg, IDC_RECAUDIO, CB_SETCURSEL, (WPARAM)settings_audio_item(g_settings.RecordAudio), 0);
}

// The HDR file formats in HdrFormat's order, the item's data being the format; `format` selected.
void fill_hdr_format_list(HWND dlg, int format)
{
    SendDlgItemMessageW(dlg, IDC_HDRFORMAT, CB_RESETCONTENT, 0, 0);
    list_add(dlg, IDC_HDRFORMAT, lang_text(UI_HDRFORMAT_JXR), HDR_FORMAT_JXR);
    list_add(dlg, IDC_HDRFORMAT, lang_text(UI_HDRFORMAT_PNG), HDR_FORMAT_PNG);
    list_add(dlg, IDC_HDRFORMAT, lang_text(UI_HDRFORMAT_BOTH), HDR_FORMAT_BOTH);
    SendDlgItemMessageW(dlg, IDC_HDRFORMAT, CB_SETCURSEL, (WPARAM)format, 0);
}

// The format shown in the list, -1 while it shows none.
int hdr_format_shown(HWND dlg)
{
    LPARAM format = list_data(dlg, IDC_HDRFORMAT, list_selection(dlg, IDC_HDRFORMAT));
    return format >= HDR_FORMAT_JXR && format <= HDR_FORMAT_BOTH ? (int)format : -1;
}

// A codec's item: its label, and once the probe has found its encoder, the encoder's name.
const wchar_t* encoder_item_text(wchar_t* item, int codec, int probed)
{
    static const int LABELS[4] = {ENC_AUTO, ENC_H264, ENC_HEVC8, ENC_HEVC10};
    if (!probed || codec == CODEC_AUTO) return lang_text(LABELS[codec]);
    const wchar_t* name = g_encoder_table.name[codec][0] ? g_encoder_table.name[codec] : lang_text(ENC_SOFTWARE);
    const wchar_t* kind = g_encoder_table.hardware[codec] ? lang_text(ENC_HARDWARE) : L"";
    settings_encoder_item_text(item, ITEM_TEXT_CAP, lang_text(LABELS[codec]), name, kind);
    return item;
}

// Only encoders that probed clean are offered. While the probe still runs (the first start, and
// after each driver update) the stored codec is offered alone beside "automatic", and the list
// is filled again when the probe tells the dialog it has finished; a pick made meanwhile stays
// if it probed clean.
void fill_encoder_list(HWND dlg)
{
    int probed = encoder_table_ready(ENCODER_WAIT_MS);
    int stored = encoder_parse_key(g_settings.RecordEncoder);
    SettingsEncoderList list = settings_encoder_list(probed, g_encoder_table.usable, stored, g_dialog.encoder_picked);
    SendDlgItemMessageW(dlg, IDC_RECENC, CB_RESETCONTENT, 0, 0);
    for (int i = 0; i < list.count; i++) {
        wchar_t item[ITEM_TEXT_CAP];
        list_add(dlg, IDC_RECENC, encoder_item_text(item, list.kinds[i], probed), list.kinds[i]);
    }
    SendDlgItemMessageW(dlg, IDC_RECENC, CB_SETCURSEL, (WPARAM)list.selected, 0);
    g_dialog.encoder_picked = list.picked;
}

void fill_language_list(HWND dlg)
{
    wchar_t codes[LOCALE_MAX][LANG_CODE_CHARS];
    int count = lang_list(codes, LOCALE_MAX);
    SendDlgItemMessageW(dlg, IDC_LANGUAGE, CB_RESETCONTENT, 0, 0);
    list_add(dlg, IDC_LANGUAGE, lang_text(LANG_AUTO), 0);
    int chosen = 0;
    for (int i = 0; i < count; i++) {
        wchar_t native[64], item[ITEM_TEXT_CAP];
        text_copy(g_dialog.locales[i], LOCALE_CHARS, codes[i]);
        if (GetLocaleInfoEx(codes[i], LOCALE_SNATIVEDISPLAYNAME, native, 64) > 0)
            text_format(item, ITEM_TEXT_CAP, L"%s  (%s)", native, codes[i]);
        else
            text_copy(item, ITEM_TEXT_CAP, codes[i]);
        LRESULT at = list_add(dlg, IDC_LANGUAGE, item, i + 1);
        if (at >= 0 && text_equal_nocase(codes[i], g_settings.Language)) chosen = (int)at;
    }
    SendDlgItemMessageW(dlg, IDC_LANGUAGE, CB_SETCURSEL, (WPARAM)chosen, 0);
}

void fill_hdr_status(HWND dlg)
{
    wchar_t text[ITEM_TEXT_CAP];
    if (!display_any_advanced_colour()) {
        SetDlgItemTextW(dlg, IDC_HDR_STATUS, lang_text(HDR_STATUS_OFF));
        return;
    }
    POINT at = {0, 0};
    GetCursorPos(&at);
    MONITORINFOEXW monitor = {};
    monitor.cbSize = sizeof monitor;
    DisplayColourInfo info = {0, 0, 80.0f};
    if (GetMonitorInfoW(MonitorFromPoint(at, MONITOR_DEFAULTTOPRIMARY), &monitor))
        display_colour_for_device(monitor.szDevice, &info);
    wchar_t nits[16];
    text_format(nits, 16, L"%.0f", info.sdr_white_nits);
    SetDlgItemTextW(dlg, IDC_HDR_STATUS, lang_format(text, ITEM_TEXT_CAP, HDR_STATUS_ON, nits));
}

void apply_enabling(HWND dlg)
{
    SettingsEnabled e = settings_enabled(checked(dlg, IDC_SAVEDISK), checked(dlg, IDC_JXR), hdr_format_shown(dlg),
                                         checked(dlg, IDC_HOOKPRTSC), list_selection(dlg, IDC_RECAUDIO),
                                         checked(dlg, IDC_RECWAV));
    for (int id : {IDC_FOLDER_LABEL, IDC_FOLDER, IDC_BROWSE, IDC_JXR}) EnableWindow(GetDlgItem(dlg, id), e.folder);
    EnableWindow(GetDlgItem(dlg, IDC_HDRFORMAT), e.hdr_format);
    EnableWindow(GetDlgItem(dlg, IDC_SIDECAR), e.hdr_extra);
    EnableWindow(GetDlgItem(dlg, IDC_QUALITY), e.jxr_quality);
    EnableWindow(GetDlgItem(dlg, IDC_HOOKPRTSC), TRUE);
    EnableWindow(GetDlgItem(dlg, IDC_PRTSCFULL), e.prtsc_full);
    EnableWindow(GetDlgItem(dlg, IDC_RECWAV), e.wav);
    EnableWindow(GetDlgItem(dlg, IDC_RECMUX), e.mux);
}

void fill(HWND dlg)
{
    for (const CheckSetting& c : CHECKS) check(dlg, c.id, g_settings.*c.field);
    check(dlg, IDC_AUTOSTART, autostart_is_on());
    fill_folder(dlg, IDC_FOLDER, g_settings.SaveFolder, 0);
    fill_folder(dlg, IDC_VIDFOLDER, g_settings.VideoFolder, 1);
    for (const NumberSetting& n : NUMBERS) SetDlgItemInt(dlg, n.id, (UINT)(g_settings.*n.field), FALSE);
    fill_hdr_format_list(dlg, settings_hdr_format(g_settings.HdrFormat, nullptr));
    fill_sound_list(dlg);
    fill_encoder_list(dlg);
    fill_language_list(dlg);
    fill_hdr_status(dlg);
    apply_enabling(dlg);
}

// ---- reading back ----------------------------------------------------------------------------

// The default folder, shown unchanged (in any letter case), is stored as "the default": empty.
void read_folder(HWND dlg, int id, wchar_t* setting, int videos)
{
    wchar_t typed[PATH_CAP], fallback[PATH_CAP];
    GetDlgItemTextW(dlg, id, typed, PATH_CAP);
    if (folder_default(videos, fallback, PATH_CAP) && text_equal_nocase(typed, fallback)) typed[0] = 0;
    text_copy(setting, SETTING_TEXT_PATH, typed);
}

// A folder path the setting cannot hold is refused as a whole, never cut into some other folder:
// nothing is stored, the user is told and lands in the field to shorten it.
int folders_fit(HWND dlg)
{
    for (int id : {IDC_FOLDER, IDC_VIDFOLDER}) {
        HWND edit = GetDlgItem(dlg, id);
        if (GetWindowTextLengthW(edit) < SETTING_TEXT_PATH) continue;
        log_write(L"settings: a folder of more than %d characters was refused", SETTING_TEXT_PATH - 1);
        tab_strip_select(GetDlgItem(dlg, IDC_TABS), settings_page_of(id));
        SetFocus(edit);
        SendMessageW(edit, EM_SETSEL, 0, -1);
        MessageBoxW(dlg, lang_text(MSG_FOLDER_TOO_LONG), lang_text(DLG_CAPTION), MB_OK | MB_ICONWARNING);
        return 0;
    }
    return 1;
}

void read_numbers(HWND dlg)
{
    for (const NumberSetting& n : NUMBERS) {
        wchar_t text[16];
        uint32_t value = 0;
        GetDlgItemTextW(dlg, n.id, text, 16);
        if (settings_parse_unsigned(text, &value)) g_settings.*n.field = settings_number_clamp(n.rule, value);
        // What was stored is shown, so a clamped or refused number does not linger in the field.
        g_dialog.filling = 1;
        SetDlgItemInt(dlg, n.id, (UINT)(g_settings.*n.field), FALSE);
        g_dialog.filling = 0;
    }
}

// Stores what the dialog shows (the caller has seen that the folders fit).
void read_back(HWND dlg)
{
    for (const CheckSetting& c : CHECKS) g_settings.*c.field = checked(dlg, c.id);
    read_folder(dlg, IDC_FOLDER, g_settings.SaveFolder, 0);
    read_folder(dlg, IDC_VIDFOLDER, g_settings.VideoFolder, 1);
    read_numbers(dlg);
    int audio = list_selection(dlg, IDC_RECAUDIO);
    if (audio >= 0) g_settings.RecordAudio = audio;
    // Only a codec the user picked is written: what the list shows may be a stand-in for the
    // stored choice (a probe still running, a codec that no longer probes clean, unknown text).
    const wchar_t* encoder = settings_encoder_to_store(g_settings.RecordEncoder, g_dialog.encoder_picked);
    if (encoder) text_copy(g_settings.RecordEncoder, SETTING_TEXT_SHORT, encoder);
    g_dialog.encoder_picked = -1;
    // Text the program does not know stays as typed until the user picks another format.
    const wchar_t* format = settings_hdr_format_to_store(g_settings.HdrFormat, hdr_format_shown(dlg));
    if (format) text_copy(g_settings.HdrFormat, SETTING_TEXT_SHORT, format);
    autostart_set(checked(dlg, IDC_AUTOSTART));
    settings_save();
    log_set_enabled(g_settings.DebugLog);
}

// ---- pages, placement, keys ------------------------------------------------------------------

void show_page(HWND dlg, int page)
{
    page = settings_page_clamp(page);
    for (int p = 0; p < SETTINGS_PAGE_COUNT; p++)
        for (int i = 0; i < g_settings_pages[p].count; i++)
            ShowWindow(GetDlgItem(dlg, g_settings_pages[p].ids[i]), p == page ? SW_SHOW : SW_HIDE);
    g_dialog.page = page;
}

// Bit i for control i of the page that can take the keyboard focus: shown, enabled, a tab stop.
uint32_t focusable_on(HWND dlg, int page)
{
    uint32_t focusable = 0;
    for (int i = 0; i < g_settings_pages[page].count; i++) {
        LONG style = GetWindowLongW(GetDlgItem(dlg, g_settings_pages[page].ids[i]), GWL_STYLE);
        if ((style & (WS_VISIBLE | WS_DISABLED | WS_TABSTOP)) == (WS_VISIBLE | WS_TABSTOP)) focusable |= 1u << i;
    }
    return focusable;
}

// The tab strip chose a page (a click, its keys, Ctrl+Tab). The focus is read before the old page
// hides: a control hidden with the focus hands it to the dialog itself.
void on_page_chosen(HWND dlg)
{
    HWND tabs = GetDlgItem(dlg, IDC_TABS);
    int old_page = g_dialog.page;
    int focus_on_strip = GetFocus() == tabs;
    show_page(dlg, tab_strip_current(tabs));
    if (!g_dialog.hwnd) return;  // opening: the dialog manager gives the first focus itself
    int id = settings_focus_after_switch(old_page, g_dialog.page, focus_on_strip, focusable_on(dlg, g_dialog.page));
    // Through the dialog manager, so that the default button and an edit's selection follow.
    if (id) SendMessageW(dlg, WM_NEXTDLGCTL, (WPARAM)GetDlgItem(dlg, id), TRUE);
}

struct WorkAreas {
    RECT rects[16];
    int count;
};

BOOL CALLBACK collect_work_area(HMONITOR monitor, HDC, LPRECT, LPARAM data)
{
    WorkAreas* areas = (WorkAreas*)data;
    MONITORINFO info = {};
    info.cbSize = sizeof info;
    if (areas->count < 16 && GetMonitorInfoW(monitor, &info)) areas->rects[areas->count++] = info.rcWork;
    return TRUE;
}

void place(HWND dlg)
{
    WorkAreas areas = {};
    EnumDisplayMonitors(nullptr, nullptr, collect_work_area, (LPARAM)&areas);
    RECT window, centre_in = {0, 0, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN)};
    GetWindowRect(dlg, &window);
    POINT cursor = {0, 0};
    GetCursorPos(&cursor);
    MONITORINFO info = {};
    info.cbSize = sizeof info;
    if (GetMonitorInfoW(MonitorFromPoint(cursor, MONITOR_DEFAULTTOPRIMARY), &info)) centre_in = info.rcWork;
    POINT at = settings_place(g_settings.SettingsX, g_settings.SettingsY, window.right - window.left,
                              window.bottom - window.top, areas.rects, areas.count, &centre_in);
    SetWindowPos(dlg, nullptr, at.x, at.y, 0, 0, SWP_NOSIZE | SWP_NOACTIVATE | SWP_NOZORDER);
    g_dialog.initial = at;
}

void remember_position(HWND dlg)
{
    RECT now;
    if (!GetWindowRect(dlg, &now) || (now.left == g_dialog.initial.x && now.top == g_dialog.initial.y)) return;
    g_settings.SettingsX = (int)now.left;
    g_settings.SettingsY = (int)now.top;
}

// Ctrl+Tab and Ctrl+Page Down step forward, with Shift or Page Up backward, from any control.
LRESULT CALLBACK page_keys(int code, WPARAM wparam, LPARAM lparam)
{
    MSG* msg = (MSG*)lparam;
    if (code == MSGF_DIALOGBOX && msg->message == WM_KEYDOWN && g_dialog.hwnd &&
        (msg->hwnd == g_dialog.hwnd || IsChild(g_dialog.hwnd, msg->hwnd)) && (GetKeyState(VK_CONTROL) & 0x8000)) {
        int step = 0;
        if (msg->wParam == VK_TAB) step = (GetKeyState(VK_SHIFT) & 0x8000) ? -1 : 1;
        else if (msg->wParam == VK_NEXT) step = 1;
        else if (msg->wParam == VK_PRIOR) step = -1;
        if (step) {
            HWND tabs = GetDlgItem(g_dialog.hwnd, IDC_TABS);
            tab_strip_select(tabs, settings_page_step(tab_strip_current(tabs), step));
            return 1;
        }
    }
    return CallNextHookEx(g_dialog.hook, code, wparam, lparam);
}

// ---- the dialog ------------------------------------------------------------------------------

void on_init(HWND dlg)
{
    HICON icon = (HICON)LoadImageW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(101), IMAGE_ICON, 0, 0,
                                   LR_SHARED | LR_DEFAULTSIZE);
    if (icon) SendMessageW(dlg, WM_SETICON, ICON_SMALL, (LPARAM)icon);
    text_copy(g_dialog.language_saved, SETTING_TEXT_SHORT, g_settings.Language);
    g_dialog.encoder_picked = -1;
    encoder_probe_notify(dlg, WM_ENCODERS_KNOWN);
    g_dialog.filling = 1;
    theme_controls(dlg);
    localise(dlg);
    fill(dlg);
    g_dialog.filling = 0;
    EnableWindow(GetDlgItem(dlg, IDC_APPLY), FALSE);
    tab_strip_select(GetDlgItem(dlg, IDC_TABS), g_dialog.page);
    show_page(dlg, g_dialog.page);
    place(dlg);
    g_dialog.hook = SetWindowsHookExW(WH_MSGFILTER, page_keys, nullptr, GetCurrentThreadId());
    g_dialog.hwnd = dlg;  // only now is the dialog whole
}

void on_language_chosen(HWND dlg)
{
    int item = list_selection(dlg, IDC_LANGUAGE);
    LPARAM data = list_data(dlg, IDC_LANGUAGE, item);
    const wchar_t* code = data >= 1 && data <= LOCALE_MAX ? g_dialog.locales[data - 1] : L"auto";
    g_dialog.filling = 1;
    if (!lang_switch(code)) {
        // The program keeps its language; the list shows it again.
        fill_language_list(dlg);
        g_dialog.filling = 0;
        return;
    }
    text_copy(g_settings.Language, SETTING_TEXT_SHORT, code);
    localise(dlg);
    // The lists are rebuilt from what is stored: an unapplied choice in them reverts.
    g_dialog.encoder_picked = -1;
    fill_hdr_format_list(dlg, settings_hdr_format(g_settings.HdrFormat, nullptr));
    fill_sound_list(dlg);
    fill_encoder_list(dlg);
    fill_hdr_status(dlg);
    fill_language_list(dlg);
    apply_enabling(dlg);
    g_dialog.filling = 0;
    InvalidateRect(dlg, nullptr, TRUE);
}

void browse(HWND dlg, int edit, int title)
{
    IFileOpenDialog* picker = nullptr;
    IShellItem* start = nullptr;
    IShellItem* chosen = nullptr;
    PWSTR path = nullptr;
    FILEOPENDIALOGOPTIONS options = 0;
    wchar_t current[PATH_CAP];
    if (FAILED(CoCreateInstance(CLSID_FileOpenDialog, nullptr, CLSCTX_INPROC_SERVER, IID_PPV_ARGS(&picker)))) goto done;
    if (SUCCEEDED(picker->GetOptions(&options))) picker->SetOptions(options | FOS_PICKFOLDERS | FOS_FORCEFILESYSTEM);
    picker->SetTitle(lang_text(title));
    GetDlgItemTextW(dlg, edit, current, PATH_CAP);
    if (current[0] && SUCCEEDED(SHCreateItemFromParsingName(current, nullptr, IID_PPV_ARGS(&start))))
        picker->SetFolder(start);
    if (FAILED(picker->Show(dlg)) || FAILED(picker->GetResult(&chosen))) goto done;
    if (SUCCEEDED(chosen->GetDisplayName(SIGDN_FILESYSPATH, &path))) SetDlgItemTextW(dlg, edit, path);
done:
    CoTaskMemFree(path);
    if (chosen) chosen->Release();
    if (start) start->Release();
    if (picker) picker->Release();
}

void on_cancel(HWND dlg)
{
    remember_position(dlg);
    if (!text_equal_nocase(g_settings.Language, g_dialog.language_saved)) {
        text_copy(g_settings.Language, SETTING_TEXT_SHORT, g_dialog.language_saved);
        lang_load(g_settings.Language);
    }
    settings_save();
    EndDialog(dlg, IDCANCEL);
}

void on_apply(HWND dlg)
{
    if (!folders_fit(dlg)) return;
    read_back(dlg);
    text_copy(g_dialog.language_saved, SETTING_TEXT_SHORT, g_settings.Language);
    HWND apply = GetDlgItem(dlg, IDC_APPLY);
    if (GetFocus() == apply) SendMessageW(dlg, WM_NEXTDLGCTL, (WPARAM)GetDlgItem(dlg, IDOK), TRUE);
    EnableWindow(apply, FALSE);
}

void on_encoder_picked(HWND dlg)
{
    LPARAM kind = list_data(dlg, IDC_RECENC, list_selection(dlg, IDC_RECENC));
    g_dialog.encoder_picked = kind >= CODEC_AUTO && kind <= CODEC_HEVC10 ? (int)kind : -1;
}

SettingsNotice notice_of(int id, int code)
{
    if (code == BN_CLICKED) return NOTICE_CLICK;
    if (code == CBN_SELCHANGE &&
        (id == IDC_LANGUAGE || id == IDC_HDRFORMAT || id == IDC_RECAUDIO || id == IDC_RECENC))
        return NOTICE_SELECTION;
    if (code == EN_CHANGE) return NOTICE_TEXT;
    return NOTICE_OTHER;
}

void on_command(HWND dlg, int id, int code)
{
    if (settings_lights_apply(id, notice_of(id, code), g_dialog.filling))
        EnableWindow(GetDlgItem(dlg, IDC_APPLY), TRUE);
    if (g_dialog.filling) return;
    switch (id) {
    case IDC_BROWSE: if (code == BN_CLICKED) browse(dlg, IDC_FOLDER, UI_BROWSE_PICS); break;
    case IDC_VIDBROWSE: if (code == BN_CLICKED) browse(dlg, IDC_VIDFOLDER, UI_BROWSE_VIDS); break;
    case IDC_LANGUAGE: if (code == CBN_SELCHANGE) on_language_chosen(dlg); break;
    case IDC_HDRFORMAT:
    case IDC_RECAUDIO: if (code == CBN_SELCHANGE) apply_enabling(dlg); break;
    case IDC_RECENC: if (code == CBN_SELCHANGE) on_encoder_picked(dlg); break;
    case IDC_SAVEDISK:
    case IDC_HOOKPRTSC:
    case IDC_JXR:
    case IDC_RECWAV: apply_enabling(dlg); break;
    case IDC_TABS: if (code == TAB_STRIP_CHANGED) on_page_chosen(dlg); break;
    case IDC_APPLY: on_apply(dlg); break;
    case IDOK:
        if (!folders_fit(dlg)) break;
        remember_position(dlg);
        read_back(dlg);
        EndDialog(dlg, IDOK);
        break;
    case IDCANCEL: on_cancel(dlg); break;
    default: break;
    }
}

void on_colour_change(HWND dlg)
{
    theme_set_dark(theme_system_prefers_dark());
    theme_controls(dlg);
    InvalidateRect(dlg, nullptr, TRUE);
}

// Dark colours for what the system draws itself (the theme's answer, with the HDR status as
// secondary text); in light mode the system's defaults stand. The opened list of a drop-down
// asks through its combo box with WM_CTLCOLORLISTBOX: unanswered, it stays white in a dark dialog.
INT_PTR on_colour(UINT message, HDC dc, HWND control)
{
    HBRUSH brush = theme_control_colours(message, dc);
    if (brush && message == WM_CTLCOLORSTATIC && GetDlgCtrlID(control) == IDC_HDR_STATUS)
        SetTextColor(dc, theme_grey_text_colour());
    return (INT_PTR)brush;
}

INT_PTR CALLBACK dialog_proc(HWND dlg, UINT message, WPARAM wparam, LPARAM lparam)
{
    switch (message) {
    case WM_INITDIALOG: on_init(dlg); return TRUE;
    case WM_COMMAND: on_command(dlg, LOWORD(wparam), HIWORD(wparam)); return TRUE;
    case WM_CTLCOLOREDIT:
    case WM_CTLCOLORLISTBOX:
    case WM_CTLCOLORSTATIC:
    case WM_CTLCOLORBTN:
    case WM_CTLCOLORDLG: return on_colour(message, (HDC)wparam, (HWND)lparam);
    case WM_SETTINGCHANGE:
        if (theme_is_colour_change(message, (const wchar_t*)lparam)) on_colour_change(dlg);
        return FALSE;
    case WM_ENCODERS_KNOWN:
        g_dialog.filling = 1;
        fill_encoder_list(dlg);
        g_dialog.filling = 0;
        return TRUE;
    case WM_CLOSE: on_cancel(dlg); return TRUE;  // the title bar's close is Cancel, language and all
    case WM_DESTROY:
        encoder_probe_notify(nullptr, 0);
        if (g_dialog.hook) UnhookWindowsHookEx(g_dialog.hook);
        g_dialog.hook = nullptr;
        g_dialog.hwnd = nullptr;
        return FALSE;
    default: return FALSE;
    }
}

}  // namespace

int settings_dialog_show(HWND owner)
{
    if (g_dialog.open) {
        // The tray item brings the open dialog to the front instead of making a second one.
        if (g_dialog.hwnd) SetForegroundWindow(g_dialog.hwnd);
        return 0;
    }
    if (!tab_strip_register()) return 0;
    g_dialog.open = 1;
    INT_PTR result = DialogBoxParamW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(IDD_SETTINGS), owner, dialog_proc, 0);
    g_dialog.open = 0;
    if (result == -1) log_write(L"settings: the dialog could not be shown (%lu)", (unsigned long)GetLastError());
    return result == IDOK;
}

HWND settings_dialog_window(void) { return g_dialog.hwnd; }
