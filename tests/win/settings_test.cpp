// The settings store against the real profile functions, registry and known folders.
// Every test starts without settings.ini and without our Run values, and puts back what the
// prefix held before, so other tests and programs see the state they expect.
#define WIN32_LEAN_AND_MEAN
#include <windows.h>
#include <shlobj.h>

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "base/log.h"
#include "settings/settings.h"
#include "tests/support/win_files.h"

namespace {

const wchar_t RUN_KEY[] = L"Software\\Microsoft\\Windows\\CurrentVersion\\Run";
const wchar_t LEGACY_NAME[] = L"HarbourGrab";

std::string utf8(const wchar_t* text)
{
    char buf[2048];
    int n = WideCharToMultiByte(CP_UTF8, 0, text, -1, buf, sizeof buf, nullptr, nullptr);
    return n > 0 ? std::string(buf, n - 1) : std::string();
}

bool is_directory(const std::wstring& path)
{
    DWORD attr = GetFileAttributesW(path.c_str());
    return attr != INVALID_FILE_ATTRIBUTES && (attr & FILE_ATTRIBUTE_DIRECTORY);
}

// The key=value lines of one section as they stand in the file, in file order.
std::vector<std::pair<std::string, std::string>> section_entries(const std::string& text, const char* section)
{
    std::vector<std::pair<std::string, std::string>> entries;
    std::string header = std::string("[") + section + "]";
    bool inside = false;
    size_t pos = 0;
    while (pos < text.size()) {
        size_t end = text.find('\n', pos);
        if (end == std::string::npos) end = text.size();
        std::string line = text.substr(pos, end - pos);
        pos = end + 1;
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (!line.empty() && line[0] == '[') {
            inside = line == header;
            continue;
        }
        size_t eq = line.find('=');
        if (inside && eq != std::string::npos) entries.emplace_back(line.substr(0, eq), line.substr(eq + 1));
    }
    return entries;
}

std::string entry_value(const std::vector<std::pair<std::string, std::string>>& entries, const std::string& key)
{
    for (const auto& e : entries)
        if (e.first == key) return e.second;
    return "<missing>";
}

const SettingDef* def_of(const wchar_t* key)
{
    for (const SettingDef& def : g_setting_defs)
        if (wcscmp(def.key, key) == 0) return &def;
    return nullptr;
}

struct RunValue {
    bool present = false;
    DWORD type = 0;
    std::vector<BYTE> data;
};

RunValue run_value_get(const wchar_t* name)
{
    RunValue v;
    HKEY run = nullptr;
    if (RegOpenKeyExW(HKEY_CURRENT_USER, RUN_KEY, 0, KEY_QUERY_VALUE, &run) != ERROR_SUCCESS) return v;
    DWORD size = 0;
    if (RegQueryValueExW(run, name, nullptr, &v.type, nullptr, &size) == ERROR_SUCCESS) {
        v.data.resize(size);
        v.present = RegQueryValueExW(run, name, nullptr, &v.type, v.data.data(), &size) == ERROR_SUCCESS;
        v.data.resize(size);
    }
    RegCloseKey(run);
    return v;
}

void run_value_put(const wchar_t* name, const RunValue& v)
{
    HKEY run = nullptr;
    if (RegCreateKeyExW(HKEY_CURRENT_USER, RUN_KEY, 0, nullptr, 0, KEY_SET_VALUE, nullptr, &run, nullptr) !=
        ERROR_SUCCESS)
        return;
    if (v.present) RegSetValueExW(run, name, 0, v.type, v.data.data(), (DWORD)v.data.size());
    else RegDeleteValueW(run, name);
    RegCloseKey(run);
}

RunValue run_string(const std::wstring& text)
{
    RunValue v;
    v.present = true;
    v.type = REG_SZ;
    const BYTE* bytes = (const BYTE*)text.c_str();
    v.data.assign(bytes, bytes + (text.size() + 1) * sizeof(wchar_t));
    return v;
}

// What a Run value pointing at this very program holds: its path in quotes, terminator counted.
RunValue run_value_for_this_exe()
{
    wchar_t exe[MAX_PATH];
    GetModuleFileNameW(nullptr, exe, MAX_PATH);
    return run_string(L"\"" + std::wstring(exe) + L"\"");
}

std::wstring log_file() { return test_data_dir() + L"\\Vistrel.log"; }

// The executable path as GetModuleFileNameW gives it for a program too deep for a Run value:
// the buffer filled and its size returned.
unsigned long exe_path_too_long(wchar_t* buf, unsigned long size)
{
    wmemset(buf, L'x', size);
    buf[size - 1] = 0;
    return size;
}

unsigned long exe_path_unknown(wchar_t* buf, unsigned long size)
{
    if (size) buf[0] = 0;
    return 0;
}

class SettingsStore : public ::testing::Test {
protected:
    std::wstring path;

    void SetUp() override
    {
        path = settings_path();
        had_file = GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES;
        saved_file = test_read_file(path);
        saved_run = run_value_get(L"Vistrel");
        saved_legacy_run = run_value_get(LEGACY_NAME);
        settings_snapshot(&saved_settings);

        run_value_put(L"Vistrel", RunValue());
        run_value_put(LEGACY_NAME, RunValue());
        remove_ini();
        ASSERT_EQ(path, test_data_dir() + L"\\settings.ini") << "the file lives in the roaming data folder";
    }

    void TearDown() override
    {
        autostart_set_exe_path(nullptr);
        log_set_enabled(0);
        remove_ini();
        if (had_file) test_write_file(path, saved_file);
        run_value_put(L"Vistrel", saved_run);
        run_value_put(LEGACY_NAME, saved_legacy_run);
        g_settings = saved_settings;
    }

    void remove_ini()
    {
        SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_NORMAL);
        DeleteFileW(path.c_str());
    }

    std::string file_text() { return test_read_file(path); }

private:
    bool had_file = false;
    std::string saved_file;
    RunValue saved_run, saved_legacy_run;
    Settings saved_settings;
};

// Without a file every key takes its default; the save then lists every key, in table order.
TEST_F(SettingsStore, FreshFileListsEveryKeyInOrderWithDefaults)
{
    settings_load();
    settings_save();
    auto entries = section_entries(file_text(), "Vistrel");
    ASSERT_EQ(entries.size(), (size_t)SETTINGS_KEY_COUNT);
    for (size_t i = 0; i < SETTINGS_KEY_COUNT; i++) {
        const SettingDef& def = g_setting_defs[i];
        std::string expected = def.kind == SETTING_TEXT ? utf8(def.default_text) : std::to_string(def.default_value);
        EXPECT_EQ(entries[i].first, utf8(def.key)) << "position " << i;
        EXPECT_EQ(entries[i].second, expected) << utf8(def.key);
    }
}

// Whatever a user or another program left in the file, every field lands within its rule.
TEST_F(SettingsStore, GarbledValuesStayWithinTheirRules)
{
    const std::string garbage[] = {
        "abc", "", " ", "-", "+-7", "12abc", "99999999999", "-99999999999", "0x7fffffff",
        "\xD0\xA1\xD0\xBD", std::string(400, '9'), std::string(400, 'x'),
    };
    for (const std::string& g : garbage) {
        std::string text = "[Vistrel]\r\n";
        for (const SettingDef& def : g_setting_defs) text += utf8(def.key) + "=" + g + "\r\n";
        ASSERT_TRUE(test_write_file(path, text));
        settings_load();
        Settings s;
        settings_snapshot(&s);
        for (const SettingDef& def : g_setting_defs) {
            SCOPED_TRACE(utf8(def.key) + "=" + g.substr(0, 20));
            const int* v = settings_int_field(&s, &def);
            switch (def.kind) {
            case SETTING_BOOL: EXPECT_TRUE(*v == 0 || *v == 1) << *v; break;
            case SETTING_CLAMP:
                EXPECT_GE(*v, def.low);
                EXPECT_LE(*v, def.high);
                break;
            case SETTING_UNSIGNED:
                EXPECT_GE(*v, 0);
                EXPECT_LE(*v, def.high);
                break;
            case SETTING_SIGNED: break;  // any int is a position
            case SETTING_TEXT: EXPECT_LT(wcsnlen(settings_text_field(&s, &def), def.capacity), def.capacity); break;
            }
        }
    }
}

// Values as they come from the file, what they read as, and what the next save writes back.
TEST_F(SettingsStore, ReadRulesAndWriteBack)
{
    struct Case {
        const wchar_t* key;
        const char* text;
        int expected;
        const wchar_t* expected_text;  // text keys
    } cases[] = {
        {L"CopyToClipboard", "2", 1, nullptr},
        {L"ShowToast", "-1", 1, nullptr},
        {L"ForceGdi", "abc", 0, nullptr},
        {L"DimPercent", "150", 90, nullptr},
        {L"DimPercent", "-5", 0, nullptr},
        {L"HdrJxrQuality", "0", 1, nullptr},
        {L"HdrJxrQuality", "101", 100, nullptr},
        {L"RecordFps", "2", 5, nullptr},
        {L"RecordFps", "61", 60, nullptr},
        {L"RecordAudio", "7", 1, nullptr},
        {L"RecordAudio", "-1", 1, nullptr},
        {L"RecordAudio", "0", 0, nullptr},
        {L"DefaultMode", "4", 0, nullptr},
        {L"DefaultMode", "3", 3, nullptr},
        {L"SettingsX", "-1200", -1200, nullptr},
        {L"SettingsX", "abc", SETTINGS_NO_POSITION, nullptr},
        {L"SettingsY", "", SETTINGS_NO_POSITION, nullptr},
        {L"SettingsY", "  +42px", 42, nullptr},
        {L"Language", "pt-BR", 0, L"pt-BR"},
        {L"RecordEncoder", "hevc10", 0, L"hevc10"},
    };
    for (const Case& c : cases) {
        const SettingDef* def = def_of(c.key);
        ASSERT_NE(def, nullptr);
        std::string key = utf8(c.key);
        SCOPED_TRACE(key + "=" + c.text);
        ASSERT_TRUE(test_write_file(path, "[Vistrel]\r\n" + key + "=" + c.text + "\r\n"));
        settings_load();
        Settings s;
        settings_snapshot(&s);
        std::string expected = c.expected_text ? utf8(c.expected_text) : std::to_string(c.expected);
        if (c.expected_text) EXPECT_STREQ(settings_text_field(&s, def), c.expected_text);
        else EXPECT_EQ(*settings_int_field(&s, def), c.expected);
        settings_save();
        EXPECT_EQ(entry_value(section_entries(file_text(), "Vistrel"), key), expected);
    }
}

// Folder keys are UTF-8 in the file (the process code page) and come back unchanged.
TEST_F(SettingsStore, NonAsciiFoldersSurviveSaveAndLoad)
{
    const wchar_t pictures[] = L"C:\\\u0421\u043D\u0438\u043C\u043A\u0438";
    const wchar_t videos[] = L"D:\\\u0412\u0438\u0434\u0435\u043E \u2116 2";
    settings_load();
    wcscpy(g_settings.SaveFolder, pictures);
    wcscpy(g_settings.VideoFolder, videos);
    settings_save();
    auto entries = section_entries(file_text(), "Vistrel");
    EXPECT_EQ(entry_value(entries, "SaveFolder"), "C:\\\xD0\xA1\xD0\xBD\xD0\xB8\xD0\xBC\xD0\xBA\xD0\xB8");
    EXPECT_EQ(entry_value(entries, "VideoFolder"), utf8(videos));

    settings_defaults(&g_settings);
    settings_load();
    EXPECT_STREQ(g_settings.SaveFolder, pictures);
    EXPECT_STREQ(g_settings.VideoFolder, videos);
}

// A value longer than its field is never cut into some other folder, language, encoder or
// position: the field keeps its default, the log says so, and the file keeps the value.
TEST_F(SettingsStore, TooLongValuesAreNeitherCutNorLost)
{
    const std::wstring deep = L"C:\\" + std::wstring(256, L'd');                    // 259 characters
    const std::wstring cyrillic = L"C:\\" + std::wstring(256, L'\u0414');           // 259, 515 bytes
    const std::wstring zeros(26, L'0');
    struct Case {
        const wchar_t* key;
        std::wstring value;
        std::wstring reads_as;  // the field afterwards; a number for positions
        std::wstring saved_as;  // the file after the next save
    } cases[] = {
        {L"SaveFolder", deep, deep, deep},
        {L"SaveFolder", cyrillic, cyrillic, cyrillic},
        {L"SaveFolder", deep + L"e", L"", deep + L"e"},
        {L"SaveFolder", deep + L"\\and\\more\\below", L"", deep + L"\\and\\more\\below"},
        {L"SaveFolder", deep.substr(0, 258) + L"\U0001F600", L"", deep.substr(0, 258) + L"\U0001F600"},
        {L"VideoFolder", cyrillic + L"\u0414", L"", cyrillic + L"\u0414"},
        {L"Language", L"abcdefghijklmno", L"abcdefghijklmno", L"abcdefghijklmno"},
        {L"Language", L"abcdefghijklmnop", L"auto", L"abcdefghijklmnop"},
        {L"RecordEncoder", L"hevc10-and-more", L"hevc10-and-more", L"hevc10-and-more"},
        {L"RecordEncoder", L"hevc10-and-more!", L"auto", L"hevc10-and-more!"},
        {L"SettingsX", L"-" + zeros + L"1200", L"-1200", L"-1200"},
        {L"SettingsX", L"-0" + zeros + L"1200", L"-1000000", L"-0" + zeros + L"1200"},  // cut, it would read -120
    };
    for (const Case& c : cases) {
        const SettingDef* def = def_of(c.key);
        ASSERT_NE(def, nullptr);
        std::string key = utf8(c.key);
        SCOPED_TRACE(key + " of " + std::to_string(c.value.size()) + " characters");
        // DebugLog on in the file: the load's own complaints must reach the log at start-up.
        ASSERT_TRUE(test_write_file(path, "[Vistrel]\r\n" + key + "=" + utf8(c.value.c_str()) + "\r\nDebugLog=1\r\n"));
        DeleteFileW(log_file().c_str());
        settings_load();
        Settings s;
        settings_snapshot(&s);
        const wchar_t* text = settings_text_field(&s, def);
        EXPECT_EQ(text ? std::wstring(text) : std::to_wstring(*settings_int_field(&s, def)), c.reads_as);
        bool refused = c.saved_as != c.reads_as;
        std::string log = test_read_file(log_file());
        EXPECT_EQ(log.find("settings: " + key + " in ") != std::string::npos, refused) << log;
        settings_save();
        EXPECT_EQ(entry_value(section_entries(file_text(), "Vistrel"), key), utf8(c.saved_as.c_str()));
    }

    // Meanwhile snips go to the default folder, never to the cut one; a folder the user then
    // picks replaces the long value, and so does going back to the default after that.
    const std::string too_deep = utf8((deep + L"e").c_str());
    ASSERT_TRUE(test_write_file(path, "[Vistrel]\r\nSaveFolder=" + too_deep + "\r\n"));
    settings_load();
    wchar_t buf[MAX_PATH];
    EXPECT_EQ(folder_pictures(buf, MAX_PATH), 1);
    EXPECT_EQ(std::wstring(buf), test_known_folder(FOLDERID_Pictures) + L"\\Vistrel");
    EXPECT_FALSE(is_directory(deep)) << "the cut folder was created";
    wcscpy(g_settings.SaveFolder, L"C:\\snips");
    settings_save();
    EXPECT_EQ(entry_value(section_entries(file_text(), "Vistrel"), "SaveFolder"), "C:\\snips");
    g_settings.SaveFolder[0] = 0;
    settings_save();
    EXPECT_EQ(entry_value(section_entries(file_text(), "Vistrel"), "SaveFolder"), "");
}

// The chosen folder, or the known folder's "Vistrel" subfolder, created with missing parents.
TEST_F(SettingsStore, FoldersResolveAndAreCreated)
{
    const std::wstring root = L"C:\\\u0421\u043D\u0438\u043C\u043A\u0438";
    struct Case {
        const char* name;
        wchar_t* field;
        int (*resolve)(wchar_t*, size_t);
        const KNOWNFOLDERID* known;
        int videos;
        std::wstring chosen;
    } cases[] = {
        {"pictures", g_settings.SaveFolder, folder_pictures, &FOLDERID_Pictures, 0, root},
        {"videos", g_settings.VideoFolder, folder_videos, &FOLDERID_Videos, 1,
         root + L"\\\u0412\u0438\u0434\u0435\u043E"},
    };
    // Empty folders only: anything a user keeps there stays.
    RemoveDirectoryW(cases[1].chosen.c_str());
    RemoveDirectoryW(root.c_str());

    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        wchar_t buf[MAX_PATH];

        wcscpy(c.field, c.chosen.c_str());
        EXPECT_EQ(c.resolve(buf, MAX_PATH), 1);
        EXPECT_EQ(std::wstring(buf), c.chosen);
        EXPECT_TRUE(is_directory(c.chosen));
        EXPECT_EQ(c.resolve(buf, MAX_PATH), 1) << "an existing folder is fine";

        // A file standing at the chosen path counts as existing; the caller's open then fails.
        std::wstring blocker = c.chosen + L"\\blocker";
        ASSERT_TRUE(test_write_file(blocker, ""));
        wcscpy(c.field, blocker.c_str());
        EXPECT_EQ(c.resolve(buf, MAX_PATH), 1);
        EXPECT_EQ(std::wstring(buf), blocker);
        DeleteFileW(blocker.c_str());
        wcscpy(c.field, c.chosen.c_str());

        // Too long for the caller's buffer: a failure, never a cut path.
        wmemset(buf, L'x', MAX_PATH);
        EXPECT_EQ(c.resolve(buf, c.chosen.size()), 0);
        EXPECT_EQ(buf[0], 0);
        EXPECT_EQ(c.resolve(nullptr, MAX_PATH), 0);
        EXPECT_EQ(c.resolve(buf, 0), 0);

        std::wstring standard = test_known_folder(*c.known) + L"\\Vistrel";
        ASSERT_NE(standard, L"\\Vistrel");
        RemoveDirectoryW(standard.c_str());
        EXPECT_EQ(folder_default(c.videos, buf, MAX_PATH), 1) << "regardless of the key";
        EXPECT_EQ(std::wstring(buf), standard);
        RemoveDirectoryW(standard.c_str());
        c.field[0] = 0;
        EXPECT_EQ(c.resolve(buf, MAX_PATH), 1);
        EXPECT_EQ(std::wstring(buf), standard);
        EXPECT_TRUE(is_directory(standard));
    }
    RemoveDirectoryW(cases[1].chosen.c_str());
    RemoveDirectoryW(root.c_str());
}

// A file from the earlier name is taken over once; a file that has our section already wins.
TEST_F(SettingsStore, LegacySectionIsTakenOverOnce)
{
    const std::string legacy = "[HarbourGrab]\r\nDimPercent=55\r\nLanguage=de\r\n";
    struct Case {
        const char* name;
        std::string file;
        int dim;
        const wchar_t* language;
        bool legacy_kept;
    } cases[] = {
        {"legacy only", legacy, 55, L"de", false},
        {"our section empty", "[Vistrel]\r\n" + legacy, 55, L"de", false},
        {"both", "[Vistrel]\r\nDimPercent=20\r\n" + legacy, 20, L"auto", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(test_write_file(path, c.file));
        auto legacy_before = section_entries(c.file, "HarbourGrab");
        settings_load();
        EXPECT_EQ(g_settings.DimPercent, c.dim);
        EXPECT_STREQ(g_settings.Language, c.language);
        std::string text = file_text();
        EXPECT_EQ(entry_value(section_entries(text, "Vistrel"), "DimPercent"), std::to_string(c.dim));
        if (c.legacy_kept) EXPECT_EQ(section_entries(text, "HarbourGrab"), legacy_before);
        else EXPECT_EQ(text.find("[HarbourGrab]"), std::string::npos) << text;
    }
}

// The Run value of the earlier name becomes ours, but only once ours is written: when it cannot
// be, the old one stays exactly as it was, so the program still starts with Windows.
TEST_F(SettingsStore, LegacyRunValueIsReplacedOnlyOnceOursIsWritten)
{
    settings_load();
    EXPECT_EQ(autostart_is_on(), 0) << "loading alone never switches autostart on";

    const RunValue legacy = run_string(L"\"C:\\Program Files\\Old\\old.exe\" /tray");
    struct Case {
        const char* name;
        AutostartExePath exe_path;
        bool moved;
    } cases[] = {
        {"this program", nullptr, true},
        {"a path too long for the Run value", exe_path_too_long, false},
        {"no path", exe_path_unknown, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        run_value_put(L"Vistrel", RunValue());
        run_value_put(LEGACY_NAME, legacy);
        ASSERT_TRUE(test_write_file(path, "[Vistrel]\r\nDebugLog=1\r\n"));
        DeleteFileW(log_file().c_str());
        autostart_set_exe_path(c.exe_path);
        settings_load();
        RunValue old_after = run_value_get(LEGACY_NAME), ours = run_value_get(L"Vistrel");
        RunValue expected = c.moved ? run_value_for_this_exe() : RunValue();
        EXPECT_EQ(ours.present, expected.present);
        EXPECT_EQ(ours.type, expected.type);
        EXPECT_EQ(ours.data, expected.data);
        EXPECT_EQ(old_after.present, !c.moved);
        if (!c.moved) {
            EXPECT_EQ(old_after.type, legacy.type);
            EXPECT_EQ(old_after.data, legacy.data);
            EXPECT_NE(test_read_file(log_file()).find("settings: start with Windows not moved"), std::string::npos);
        }
    }
}

TEST_F(SettingsStore, AutostartSwitchesTheRunValue)
{
    ASSERT_EQ(autostart_is_on(), 0);
    EXPECT_EQ(autostart_set(1), 1);
    EXPECT_EQ(autostart_is_on(), 1);
    RunValue ours = run_value_get(L"Vistrel");
    RunValue expected = run_value_for_this_exe();
    EXPECT_EQ(ours.type, expected.type);
    EXPECT_EQ(ours.data, expected.data);

    EXPECT_EQ(autostart_set(0), 1);
    EXPECT_EQ(autostart_is_on(), 0);
    EXPECT_FALSE(run_value_get(L"Vistrel").present);
    EXPECT_EQ(autostart_set(0), 1) << "already off";

    // Whatever put the value there, and in whichever form, it counts as on.
    RunValue odd;
    odd.present = true;
    odd.type = REG_DWORD;
    odd.data.assign(4, 1);
    run_value_put(L"Vistrel", odd);
    EXPECT_EQ(autostart_is_on(), 1);

    // A path that cannot be stored whole is refused and leaves the value as it was.
    autostart_set_exe_path(exe_path_too_long);
    EXPECT_EQ(autostart_set(1), 0);
    RunValue kept = run_value_get(L"Vistrel");
    EXPECT_EQ(kept.type, odd.type);
    EXPECT_EQ(kept.data, odd.data);
    autostart_set_exe_path(nullptr);

    EXPECT_EQ(autostart_set(0), 1);
    EXPECT_EQ(autostart_is_on(), 0);
}

TEST_F(SettingsStore, ReadOnlyFileIsStillRead)
{
    const std::string text = "[Vistrel]\r\nDimPercent=33\r\nLanguage=fr\r\n";
    ASSERT_TRUE(test_write_file(path, text));
    ASSERT_TRUE(SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_READONLY));
    settings_load();
    EXPECT_EQ(g_settings.DimPercent, 33);
    EXPECT_STREQ(g_settings.Language, L"fr");
    // Whether the write is refused depends on who runs us (Wine run by root writes anyway), so
    // ask the file system first; the file then holds the new value exactly when it could, keeps
    // the rest, and the next load reads what the file holds.
    HANDLE probe = CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                               OPEN_EXISTING, 0, nullptr);
    bool writable = probe != INVALID_HANDLE_VALUE;
    if (writable) CloseHandle(probe);
    g_settings.DimPercent = 70;
    settings_save();
    auto entries = section_entries(file_text(), "Vistrel");
    EXPECT_EQ(entry_value(entries, "DimPercent"), writable ? "70" : "33");
    EXPECT_EQ(entry_value(entries, "Language"), "fr");
    settings_load();
    EXPECT_EQ(g_settings.DimPercent, writable ? 70 : 33);
}

} // namespace
