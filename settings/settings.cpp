#define WIN32_LEAN_AND_MEAN
#include <windows.h>
#include <shlobj.h>
#include <stdint.h>

#include "base/heap.h"
#include "base/log.h"
#include "base/text.h"
#include "settings/settings.h"

namespace {

const wchar_t SECTION[] = L"Vistrel";
const wchar_t LEGACY_SECTION[] = L"HarbourGrab";
const wchar_t RUN_KEY[] = L"Software\\Microsoft\\Windows\\CurrentVersion\\Run";
enum { SECTION_BUFFER_CHARS = 32767 };

struct SettingsState {
    wchar_t ini_path[MAX_PATH];
    SRWLOCK lock;           // writers of g_settings hold it exclusively; snapshots share it
    uint64_t too_long;      // bit i: key i of g_setting_defs held more than its field takes
    AutostartExePath exe_path;
};

SettingsState g_store = {{0}, SRWLOCK_INIT, 0, nullptr};
static_assert(SETTINGS_KEY_COUNT <= 64, "one bit per key in too_long");
enum { SIGNED_TEXT_CHARS = 32 };

// The data folder appears under the new name; a folder left by the earlier name is moved
// over once, and only when nothing exists under the new name yet.
void data_folder_prepare(const wchar_t* roaming)
{
    wchar_t folder[MAX_PATH], legacy[MAX_PATH];
    if (!text_format(folder, MAX_PATH, L"%s\\%s", roaming, L"Vistrel")) return;
    if (text_format(legacy, MAX_PATH, L"%s\\%s", roaming, LEGACY_SECTION)) {
        DWORD legacy_attr = GetFileAttributesW(legacy);
        if (GetFileAttributesW(folder) == INVALID_FILE_ATTRIBUTES && legacy_attr != INVALID_FILE_ATTRIBUTES &&
            (legacy_attr & FILE_ATTRIBUTE_DIRECTORY))
            MoveFileW(legacy, folder);
    }
    SHCreateDirectoryExW(nullptr, folder, nullptr);
    // A cut path would name some other file: no path here, so the fallback applies.
    if (!text_format(g_store.ini_path, MAX_PATH, L"%s\\settings.ini", folder)) g_store.ini_path[0] = 0;
}

void migrate_section(const wchar_t* path)
{
    wchar_t* legacy = (wchar_t*)heap_alloc(SECTION_BUFFER_CHARS * sizeof(wchar_t));
    wchar_t probe[4];
    if (!legacy) return;
    DWORD got = GetPrivateProfileSectionW(LEGACY_SECTION, legacy, SECTION_BUFFER_CHARS, path);
    if (got > 0 && GetPrivateProfileSectionW(SECTION, probe, 4, path) == 0) {
        if (WritePrivateProfileSectionW(SECTION, legacy, path))
            WritePrivateProfileStringW(LEGACY_SECTION, nullptr, nullptr, path);
    }
    heap_free(legacy);
}

// Writes our Run value: this program's path in quotes, terminator counted. A Win32 error code.
LONG autostart_write(HKEY run)
{
    wchar_t exe[MAX_PATH], quoted[MAX_PATH + 2];
    DWORD len = g_store.exe_path ? g_store.exe_path(exe, MAX_PATH) : GetModuleFileNameW(nullptr, exe, MAX_PATH);
    // A path that filled the buffer was cut, and a cut path would start some other program.
    if (len == 0 || len >= MAX_PATH) return ERROR_FILENAME_EXCED_RANGE;
    if (!text_format(quoted, MAX_PATH + 2, L"\"%s\"", exe)) return ERROR_FILENAME_EXCED_RANGE;
    DWORD bytes = (DWORD)((text_length(quoted) + 1) * sizeof(wchar_t));
    return RegSetValueExW(run, L"Vistrel", 0, REG_SZ, (const BYTE*)quoted, bytes);
}

// The Run value of the earlier name becomes ours. Ours is written first and the old one
// deleted only after that, so a write that fails leaves autostart as it was.
void migrate_run_value(void)
{
    HKEY run = nullptr;
    if (RegOpenKeyExW(HKEY_CURRENT_USER, RUN_KEY, 0, KEY_QUERY_VALUE | KEY_SET_VALUE, &run) != ERROR_SUCCESS) return;
    if (RegQueryValueExW(run, LEGACY_SECTION, nullptr, nullptr, nullptr, nullptr) == ERROR_SUCCESS) {
        LONG rc = autostart_write(run);
        if (rc != ERROR_SUCCESS)
            log_write(L"settings: start with Windows not moved to the new name, the old entry stays hr=0x%08lX",
                      (unsigned long)HRESULT_FROM_WIN32(rc));
        else if ((rc = RegDeleteValueW(run, LEGACY_SECTION)) != ERROR_SUCCESS)
            log_write(L"settings: old start-with-Windows entry not removed hr=0x%08lX",
                      (unsigned long)HRESULT_FROM_WIN32(rc));
    }
    RegCloseKey(run);
}

// Reads a key of our section whole into out (capacity characters with the terminator); 0
// when the value is longer, and then out holds the fallback. The profile reader cuts a long
// value to fit and returns size - 1 (or size - 2), so it gets two characters more than fit.
int profile_read_whole(const wchar_t* key, const wchar_t* fallback, wchar_t* out, size_t capacity,
                       const wchar_t* path)
{
    wchar_t whole[SETTING_TEXT_PATH + 2];  // no field holds more than a path
    DWORD len = GetPrivateProfileStringW(SECTION, key, fallback, whole, (DWORD)capacity + 2, path);
    if (len >= capacity) {
        text_copy(out, capacity, fallback);
        return 0;
    }
    text_copy(out, capacity, whole);
    return 1;
}

int read_signed(const wchar_t* key, int default_value, int* value, const wchar_t* path)
{
    wchar_t text[SIGNED_TEXT_CHARS];
    int whole = profile_read_whole(key, L"", text, SIGNED_TEXT_CHARS, path);
    *value = settings_parse_signed(text, default_value);
    return whole;
}

// Fills s from the file; returns a bit per key whose value was too long and was not used.
uint64_t settings_read_all(Settings* s, const wchar_t* path)
{
    uint64_t too_long = 0;
    for (size_t i = 0; i < SETTINGS_KEY_COUNT; i++) {
        const SettingDef& def = g_setting_defs[i];
        int whole = 1;
        if (def.kind == SETTING_TEXT) {
            whole = profile_read_whole(def.key, def.default_text, settings_text_field(s, &def), def.capacity, path);
        } else if (def.kind == SETTING_SIGNED) {
            whole = read_signed(def.key, def.default_value, settings_int_field(s, &def), path);
        } else {
            int raw = (int)GetPrivateProfileIntW(SECTION, def.key, def.default_value, path);
            *settings_int_field(s, &def) = settings_apply_rule(&def, raw);
        }
        if (!whole) too_long |= 1ull << i;
    }
    return too_long;
}

// Whether a value the load found too long is still unchanged, so the save leaves it in the file.
int settings_keeps_file_value(Settings* s, size_t i)
{
    const SettingDef& def = g_setting_defs[i];
    if (!(g_store.too_long & (1ull << i))) return 0;
    if (def.kind == SETTING_TEXT) return wcscmp(settings_text_field(s, &def), def.default_text) == 0;
    return *settings_int_field(s, &def) == def.default_value;
}

// The folder key when set, else the known folder's "Vistrel" subfolder; created if needed.
int folder_resolve(const wchar_t* chosen, REFKNOWNFOLDERID known, wchar_t* buf, size_t size)
{
    if (!buf || size == 0) return 0;
    buf[0] = 0;
    if (chosen && chosen[0]) {
        if (!text_copy(buf, size, chosen)) {
            buf[0] = 0;
            return 0;
        }
    } else {
        PWSTR base = nullptr;
        HRESULT hr = SHGetKnownFolderPath(known, 0, nullptr, &base);
        int ok = SUCCEEDED(hr) && text_format(buf, size, L"%s\\%s", base, L"Vistrel");
        CoTaskMemFree(base);
        if (!ok) {
            buf[0] = 0;
            return 0;
        }
    }
    int rc = SHCreateDirectoryExW(nullptr, buf, nullptr);
    return rc == ERROR_SUCCESS || rc == ERROR_ALREADY_EXISTS || rc == ERROR_FILE_EXISTS;
}

} // namespace

int path_beside_exe(wchar_t* buf, size_t size, const wchar_t* name)
{
    wchar_t exe[MAX_PATH];
    DWORD len = GetModuleFileNameW(nullptr, exe, MAX_PATH);
    if (len == 0 || len >= MAX_PATH) return 0;
    wchar_t* slash = wcsrchr(exe, L'\\');
    if (slash) *slash = 0;
    return text_format(buf, size, L"%s\\%s", exe, name);
}

const wchar_t* settings_path(void)
{
    if (g_store.ini_path[0]) return g_store.ini_path;
    PWSTR roaming = nullptr;
    if (SUCCEEDED(SHGetKnownFolderPath(FOLDERID_RoamingAppData, 0, nullptr, &roaming))) data_folder_prepare(roaming);
    CoTaskMemFree(roaming);
    // Without a roaming folder the file lives beside the program (cut to fit).
    if (!g_store.ini_path[0]) path_beside_exe(g_store.ini_path, MAX_PATH, L"settings.ini");
    return g_store.ini_path;
}

int settings_read_signed(const wchar_t* key, int default_value)
{
    int value;
    read_signed(key, default_value, &value, settings_path());
    return value;
}

void settings_load(void)
{
    const wchar_t* path = settings_path();
    Settings loaded;
    settings_defaults(&loaded);
    migrate_section(path);
    uint64_t too_long = settings_read_all(&loaded, path);
    AcquireSRWLockExclusive(&g_store.lock);
    g_settings = loaded;
    ReleaseSRWLockExclusive(&g_store.lock);
    g_store.too_long = too_long;

    // The log follows DebugLog from here on, so what this load finds wrong is in it.
    log_set_enabled(loaded.DebugLog);
    for (size_t i = 0; i < SETTINGS_KEY_COUNT; i++) {
        const SettingDef& def = g_setting_defs[i];
        size_t fits = def.kind == SETTING_TEXT ? def.capacity - 1 : SIGNED_TEXT_CHARS - 1;
        if (too_long & (1ull << i))
            log_write(L"settings: %s in %s is longer than %u characters, not used", def.key, path, (unsigned)fits);
    }
    migrate_run_value();
}

void settings_save(void)
{
    const wchar_t* path = settings_path();
    Settings s;
    settings_snapshot(&s);
    for (size_t i = 0; i < SETTINGS_KEY_COUNT; i++) {
        const SettingDef& def = g_setting_defs[i];
        // A value too long to use stays in the file until the user picks another one.
        if (settings_keeps_file_value(&s, i)) continue;
        g_store.too_long &= ~(1ull << i);
        wchar_t number[16];
        const wchar_t* value = settings_text_field(&s, &def);
        if (!value) {
            text_format(number, 16, L"%d", *settings_int_field(&s, &def));
            value = number;
        }
        WritePrivateProfileStringW(SECTION, def.key, value, path);
    }
}

void settings_snapshot(Settings* out)
{
    AcquireSRWLockShared(&g_store.lock);
    *out = g_settings;
    ReleaseSRWLockShared(&g_store.lock);
}

int folder_pictures_of(const Settings* s, wchar_t* buf, size_t size)
{
    return folder_resolve(s->SaveFolder, FOLDERID_Pictures, buf, size);
}

int folder_videos_of(const Settings* s, wchar_t* buf, size_t size)
{
    return folder_resolve(s->VideoFolder, FOLDERID_Videos, buf, size);
}

int folder_pictures(wchar_t* buf, size_t size)
{
    Settings s;
    settings_snapshot(&s);
    return folder_pictures_of(&s, buf, size);
}

int folder_videos(wchar_t* buf, size_t size)
{
    Settings s;
    settings_snapshot(&s);
    return folder_videos_of(&s, buf, size);
}

int folder_default(int videos, wchar_t* buf, size_t size)
{
    return folder_resolve(nullptr, videos ? FOLDERID_Videos : FOLDERID_Pictures, buf, size);
}

int autostart_is_on(void)
{
    HKEY run = nullptr;
    if (RegOpenKeyExW(HKEY_CURRENT_USER, RUN_KEY, 0, KEY_QUERY_VALUE, &run) != ERROR_SUCCESS) return 0;
    int on = RegQueryValueExW(run, L"Vistrel", nullptr, nullptr, nullptr, nullptr) == ERROR_SUCCESS;
    RegCloseKey(run);
    return on;
}

int autostart_set(int on)
{
    HKEY run = nullptr;
    if (RegCreateKeyExW(HKEY_CURRENT_USER, RUN_KEY, 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_SET_VALUE, nullptr, &run,
                        nullptr) != ERROR_SUCCESS)
        return 0;
    int ok;
    if (on) {
        ok = autostart_write(run) == ERROR_SUCCESS;
    } else {
        LONG rc = RegDeleteValueW(run, L"Vistrel");
        ok = rc == ERROR_SUCCESS || rc == ERROR_FILE_NOT_FOUND;
    }
    RegCloseKey(run);
    return ok;
}

void autostart_set_exe_path(AutostartExePath source) { g_store.exe_path = source; }
