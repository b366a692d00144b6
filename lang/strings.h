// Every user-visible text: 109 entries addressed by index, each with a key (as written in language
// files) and a built-in English text. The language loader clears and then sets overrides; between
// loads everyone else only reads, through lang_text or lang_format, at the moment a text is shown.
// lang_format fills %1..%9 from its arguments, "%%" gives one "%", and it cuts silently.
#pragma once
#include <stddef.h>

enum { LANG_COUNT = 109 };

enum {
    MENU_SNIP = 0,
    MENU_FULLSCREEN,
    MENU_OPENFOLDER,
    MENU_AUTOSTART,
    MENU_SETTINGS,
    MENU_ABOUT,
    MENU_EXIT,
    TRAY_TIP,
    TOAST_COPIED_SAVED,
    TOAST_SAVED,
    TOAST_COPIED,
    TOAST_NOTHING,
    TOAST_HDR,
    TOAST_HDR_SDR,
    TOAST_ENCODE,
    TOAST_RECORDED,
    TOAST_RECORD_WAV,
    TOAST_RECORD_FAIL,
    MSG_RECORD_START,
    MSG_CAPTURE_FAILED,
    MSG_SAVE_FAILED,
    MSG_FOLDER_FAILED,
    MSG_HOOK_FAILED,
    ERR_NO_ENCODER,
    ERR_NO_DISPLAY,
    ERR_AREA_SMALL,
    ERR_HDR_SETUP,
    ERR_CAPTURE_BUF,
    ERR_FILE_CREATE,
    ERR_ENC_FORMAT,
    ERR_ENC_START,
    ERR_FINALISE,
    ABOUT_BODY,
    DLG_CAPTION,
    TAB_GENERAL,
    TAB_HDR,
    TAB_RECORD,
    TAB_HOTKEYS,
    TAB_ADVANCED,
    UI_COPYCLIP,
    UI_SAVEDISK,
    UI_FOLDER,
    UI_BROWSE,
    UI_VIDFOLDER,
    UI_VIDBROWSE,
    UI_BROWSE_PICS,
    UI_BROWSE_VIDS,
    UI_HOOKWSS,
    UI_HOOKPRTSC,
    UI_PRTSCFULL,
    UI_DIM,
    UI_PERCENT,
    UI_TOAST,
    UI_JXR,
    UI_SIDECAR,
    UI_ROLLOFF,
    UI_QUALITY,
    UI_RECAUDIO,
    UI_RECFPS,
    UI_RECENC,
    UI_RECHDR,
    UI_RECWAV,
    UI_RECMUX,
    UI_LANGUAGE,
    UI_AUTOSTART,
    UI_DEBUGLOG,
    UI_FORCEGDI,
    UI_FORCESDR,
    UI_OK,
    UI_CANCEL,
    UI_APPLY,
    AUDIO_NONE,
    AUDIO_SYSTEM,
    AUDIO_MIC,
    ENC_AUTO,
    ENC_H264,
    ENC_HEVC8,
    ENC_HEVC10,
    ENC_SOFTWARE,
    ENC_HARDWARE,
    LANG_AUTO,
    HDR_STATUS_ON,
    HDR_STATUS_OFF = 82,
    MSG_FOLDER_TOO_LONG = 83,
    TOAST_RECORD_SOUND_KEPT = 84,
    UI_HDRFORMAT_JXR = 85,
    UI_HDRFORMAT_PNG = 86,
    UI_HDRFORMAT_BOTH = 87,
    TOAST_HDR_PNG_FAILED = 88,
    OVL_MARKUP = 89,
    MARKUP_ARROW = 90,
    MARKUP_RECT = 91,
    MARKUP_HIGHLIGHT = 92,
    MARKUP_TEXT = 93,
    MARKUP_STEP = 94,
    MARKUP_PIXELATE = 95,
    MARKUP_UNDO = 96,
    MARKUP_REDO = 97,
    MARKUP_DONE = 98,
    MARKUP_PIN = 99,
    MARKUP_CANCEL = 100,
    MARKUP_ESC_AGAIN = 101,
    PIN_COPY = 102,
    PIN_SAVE = 103,
    PIN_CLOSE = 104,
    OVL_TIMER = 105,
    MENU_SNIP_DELAYED = 106,
    MSG_TIMED_CANCELLED = 107,
    MSG_TIMED_DISPLAYS = 108
};

const wchar_t* lang_key(unsigned index);      // "" for an index past the table
const wchar_t* lang_english(unsigned index);  // "" for an index past the table

// The override when one is set, else English; "" for an index past the table (negative ones too,
// as the index is compared unsigned). Valid until the next lang_overrides_clear.
const wchar_t* lang_text(int index);

// Fills buf with the text of index, its placeholders replaced. Only as many arguments are used as
// the English text has placeholders (its highest %N), so a translation cannot show an argument the
// caller never meant for that text; a null argument is "". Returns buf, or a static "" when buf is
// null or cap is 0.
const wchar_t* lang_format(wchar_t* buf, size_t cap, int index, const wchar_t* a1 = nullptr,
                           const wchar_t* a2 = nullptr, const wchar_t* a3 = nullptr,
                           const wchar_t* a4 = nullptr, const wchar_t* a5 = nullptr,
                           const wchar_t* a6 = nullptr, const wchar_t* a7 = nullptr,
                           const wchar_t* a8 = nullptr, const wchar_t* a9 = nullptr);

// Override table, written by the language loader only. lang_override_set copies len characters
// (text need not be terminated there) to the process heap, replacing and freeing an earlier
// override of the same index; null text, or a copy that cannot be allocated, leaves the entry in
// English. Indexes past the table are ignored.
void lang_override_set(unsigned index, const wchar_t* text, size_t len);
void lang_overrides_clear(void);  // frees every override; the table is English again
// Exchanges the override table with `other` (LANG_COUNT entries, null for English), so a loader
// can set a table aside and put it back; lang_overrides_free frees such a set-aside table.
void lang_overrides_swap(wchar_t** other);
void lang_overrides_free(wchar_t** set);

// Index of a key, compared ignoring case; -1 when the key is unknown.
int lang_find_key(const wchar_t* key);
