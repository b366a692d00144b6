// The user's settings: one record, loaded from settings.ini at start-up, saved at start-up,
// when the settings dialog applies and at exit. Fields are named after their INI keys.
// The user-interface thread owns g_settings; worker threads take settings_snapshot() when a
// job starts instead of reading fields that the dialog may be rewriting.
#pragma once
#include <stddef.h>

enum { SETTING_TEXT_SHORT = 16, SETTING_TEXT_PATH = 260 };
enum { SETTINGS_NO_POSITION = -1000000 };

struct Settings {
    int CopyToClipboard;
    int SaveToDisk;
    wchar_t SaveFolder[SETTING_TEXT_PATH];
    wchar_t VideoFolder[SETTING_TEXT_PATH];
    int HookWinShiftS;
    int HookPrintScreen;
    int PrtScnFullscreen;
    int DefaultMode;
    int DimPercent;
    int MarkupAfterSelect;  // the mark-up stage follows every selection (Shift at release: the other way)
    int MarkupTool;         // a MarkKind, the last tool used
    int MarkupColour;       // 0..4: red, yellow, green, blue, black
    int MarkupWidth;        // 0..2: thin, medium, thick
    int SnipDelaySeconds;   // 0, 3, 5 or 10: the countdown between choosing an area and taking it
    int ShowToast;
    int HdrSaveJxr;
    int HdrSdrSidecar;
    int HdrSdrRollOff;
    int HdrJxrQuality;
    wchar_t HdrFormat[SETTING_TEXT_SHORT];
    int ForceGdi;
    int RecordAudio;
    int RecordFps;
    int RecordRawAudio;
    wchar_t RecordEncoder[SETTING_TEXT_SHORT];
    int RecordHdr;
    int RecordWavSidecar;
    int RecordMuxFromWav;
    wchar_t Language[SETTING_TEXT_SHORT];
    int SettingsX;
    int SettingsY;
    int ForceSdr;
    int DebugLog;
};

extern Settings g_settings;

// How a key is stored and what a read value is turned into.
enum SettingKind {
    SETTING_BOOL,       // any non-zero value reads as 1
    SETTING_CLAMP,      // clamped into [low, high]
    SETTING_UNSIGNED,   // taken as unsigned; above high gives the default
    SETTING_SIGNED,     // signed decimal text; no digits gives the default
    SETTING_TEXT,       // wide text of at most `capacity - 1` characters
};

struct SettingDef {
    const wchar_t* key;
    SettingKind kind;
    size_t offset;            // of the field in Settings
    int default_value;        // numbers
    const wchar_t* default_text;
    int low, high;            // SETTING_CLAMP, SETTING_UNSIGNED (high only)
    size_t capacity;          // SETTING_TEXT, in characters with the terminator
};

enum { SETTINGS_KEY_COUNT = 33 };
extern const SettingDef g_setting_defs[SETTINGS_KEY_COUNT];  // in file order

void settings_defaults(Settings* s);

// The files an HDR snip keeps its light in (HdrFormat): JPEG XR, a 16-bit PNG that says it is
// HDR, or both. Text other than "jxr", "png" or "both" (any letter case) counts as "jxr" and is
// left in the file as it is.
enum HdrFormat { HDR_FORMAT_JXR = 0, HDR_FORMAT_PNG = 1, HDR_FORMAT_BOTH = 2 };
int settings_hdr_format(const wchar_t* text, int* known);  // known (optional): 0 for other text
const wchar_t* settings_hdr_format_key(int format);         // "jxr", "png" or "both"

int settings_apply_rule(const SettingDef* def, int raw);        // what a read integer becomes
int settings_parse_signed(const wchar_t* text, int default_value);
int* settings_int_field(Settings* s, const SettingDef* def);
wchar_t* settings_text_field(Settings* s, const SettingDef* def);

// Windows side (settings.cpp).
const wchar_t* settings_path(void);
// The folder of the running executable with `name` appended; 0 when it does not fit.
int path_beside_exe(wchar_t* buf, size_t size, const wchar_t* name);
// A text value longer than its field is not cut into some other text: the field keeps its
// default, the save leaves the file's value alone until the field is changed, and the load logs
// it. The load switches the diagnostic log to the DebugLog it read, so those lines reach it.
void settings_load(void);
void settings_save(void);
int settings_read_signed(const wchar_t* key, int default_value);
void settings_snapshot(Settings* out);
int folder_pictures(wchar_t* buf, size_t size);
int folder_videos(wchar_t* buf, size_t size);
int folder_default(int videos, wchar_t* buf, size_t size);
// The same from a settings copy, for worker threads that work from a snapshot.
int folder_pictures_of(const Settings* s, wchar_t* buf, size_t size);
int folder_videos_of(const Settings* s, wchar_t* buf, size_t size);
int autostart_is_on(void);
int autostart_set(int on);
// Seam for the executable path that the Run value gets (GetModuleFileNameW(nullptr, ...) unless
// replaced; same contract: the length written, the buffer size when the path was cut).
typedef unsigned long (*AutostartExePath)(wchar_t* buf, unsigned long size);
void autostart_set_exe_path(AutostartExePath source);  // null restores
