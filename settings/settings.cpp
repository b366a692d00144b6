#define WIN32_LEAN_AND_MEAN
#include <windows.h>
#include <shlobj.h>

#include "base/heap.h"
#include "base/text.h"
#include "settings/settings.h"

namespace {

const wchar_t SECTION[] = L"Vistrel";
const wchar_t LEGACY_SECTION[] = L"HarbourGrab";
const wchar_t RUN_KEY[] = L"Software\\Microsoft\\Windows\\CurrentVersion\\Run";
enum { SECTION_BUFFER_CHARS = 32767 };

struct SettingsState {
    wchar_t ini_path[MAX_PATH];
    SRWLOCK lock;  // writers of g_settings hold it exclusively; snapshots share it
};

SettingsState g_store = {{0}, SRWLOCK_INIT};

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

int autostart_write(HKEY run)
{
    wchar_t exe[MAX_PATH], quoted[MAX_PATH + 2];
    DWORD len = GetModuleFileNameW(nullptr, exe, MAX_PATH);
    if (len == 0 || len >= MAX_PATH) return 0;
    if (!text_format(quoted, MAX_PATH + 2, L"\"%s\"", exe)) return 0;
    DWORD bytes = (DWORD)((text_length(quoted) + 1) * sizeof(wchar_t));
    return RegSetValueExW(run, L"Vistrel", 0, REG_SZ, (const BYTE*)quoted, bytes) == ERROR_SUCCESS;
}

void migrate_run_value(void)
{
    HKEY run = nullptr;
    if (RegOpenKeyExW(HKEY_CURRENT_USER, RUN_KEY, 0, KEY_QUERY_VALUE | KEY_SET_VALUE, &run) != ERROR_SUCCESS) return;
    int moved = RegQueryValueExW(run, LEGACY_SECTION, nullptr, nullptr, nullptr, nullptr) == ERROR_SUCCESS &&
                RegDeleteValueW(run, LEGACY_SECTION) == ERROR_SUCCESS;
    RegCloseKey(run);
    if (!moved) return;
    if (RegOpenKeyExW(HKEY_CURRENT_USER, RUN_KEY, 0, KEY_SET_VALUE, &run) != ERROR_SUCCESS) return;
    autostart_write(run);
    RegCloseKey(run);
}

void settings_read_all(Settings* s, const wchar_t* path)
{
    for (const SettingDef& def : g_setting_defs) {
        if (def.kind == SETTING_TEXT) {
            GetPrivateProfileStringW(SECTION, def.key, def.default_text, settings_text_field(s, &def),
                                     (DWORD)def.capacity, path);
        } else if (def.kind == SETTING_SIGNED) {
            *settings_int_field(s, &def) = settings_read_signed(def.key, def.default_value);
        } else {
            int raw = (int)GetPrivateProfileIntW(SECTION, def.key, def.default_value, path);
            *settings_int_field(s, &def) = settings_apply_rule(&def, raw);
        }
    }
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
    wchar_t text[32];
    GetPrivateProfileStringW(SECTION, key, L"", text, 32, settings_path());
    return settings_parse_signed(text, default_value);
}

void settings_load(void)
{
    const wchar_t* path = settings_path();
    migrate_section(path);
    migrate_run_value();
    Settings loaded;
    settings_defaults(&loaded);
    settings_read_all(&loaded, path);
    AcquireSRWLockExclusive(&g_store.lock);
    g_settings = loaded;
    ReleaseSRWLockExclusive(&g_store.lock);
}

void settings_save(void)
{
    const wchar_t* path = settings_path();
    Settings s;
    settings_snapshot(&s);
    for (const SettingDef& def : g_setting_defs) {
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
        ok = autostart_write(run);
    } else {
        LONG rc = RegDeleteValueW(run, L"Vistrel");
        ok = rc == ERROR_SUCCESS || rc == ERROR_FILE_NOT_FOUND;
    }
    RegCloseKey(run);
    return ok;
}
