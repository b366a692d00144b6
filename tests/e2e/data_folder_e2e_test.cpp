// The data folder as a user upgrading from the program's earlier name finds it: the real
// vistrel.exe is started once and exited from its menu, then the roaming folders are checked.
#define WIN32_LEAN_AND_MEAN
#include <windows.h>
#include <shlobj.h>

#include <gtest/gtest.h>

#include <string>

#include "app/messages.h"
#include "tests/support/e2e_process.h"
#include "tests/support/win_files.h"

namespace {

const wchar_t* const DATA_FOLDERS[] = {L"Vistrel", L"HarbourGrab"};
const wchar_t PUT_ASIDE[] = L".before-data-folder-test";

std::wstring roaming(const std::wstring& name)
{
    std::wstring base = test_known_folder(FOLDERID_RoamingAppData);
    return base.empty() ? base : base + L"\\" + name;
}

bool exists(const std::wstring& path) { return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

// A whole line of an INI text written by the profile functions (CR LF line ends).
bool has_line(const std::string& text, const std::string& line)
{
    return text.find("\n" + line + "\r\n") != std::string::npos || text.compare(0, line.size() + 2, line + "\r\n") == 0;
}

// Each test starts with neither data folder (what was there is put aside and brought back
// afterwards, so the other tests find %APPDATA%\Vistrel as they left it).
class DataFolder : public ::testing::Test {
protected:
    HANDLE process = nullptr;
    std::wstring current = roaming(L"Vistrel");
    std::wstring legacy = roaming(L"HarbourGrab");

    void SetUp() override
    {
        ASSERT_EQ(host_window(), nullptr) << "an instance from an earlier test still runs";
        ASSERT_FALSE(current.empty());
        for (const wchar_t* name : DATA_FOLDERS) {
            std::wstring folder = roaming(name);
            if (!exists(folder)) continue;
            ASSERT_FALSE(exists(folder + PUT_ASIDE)) << "left over from an interrupted run";
            ASSERT_TRUE(MoveFileW(folder.c_str(), (folder + PUT_ASIDE).c_str()));
        }
    }

    void TearDown() override
    {
        end_instance(process);
        for (const wchar_t* name : DATA_FOLDERS) {
            std::wstring folder = roaming(name);
            test_remove_tree(folder);
            DeleteFileW(folder.c_str());  // a test may have put a file where the folder goes
            if (exists(folder + PUT_ASIDE)) MoveFileW((folder + PUT_ASIDE).c_str(), folder.c_str());
        }
        test_data_dir();
    }

    // One start and exit, as a user's session: start-up migrations, start-up and exit saves.
    void run_once()
    {
        process = start(exe_dir() + L"\\vistrel.exe");
        ASSERT_NE(process, nullptr);
        ASSERT_TRUE(wait_until([] { return host_window() != nullptr; })) << "no host window";
        PostMessageW(host_window(), WM_COMMAND, IDM_EXIT, 0);
        EXPECT_EQ(wait_exit(process), 0u);
    }
};

// The upgrade: the old folder becomes the new one with everything in it, and its settings
// file, still under the old section name, is taken over as well.
TEST_F(DataFolder, LegacyFolderIsRenamed)
{
    ASSERT_TRUE(CreateDirectoryW(legacy.c_str(), nullptr));
    ASSERT_TRUE(test_write_file(legacy + L"\\notes.txt", "kept across the rename"));
    ASSERT_TRUE(test_write_file(legacy + L"\\settings.ini", "[HarbourGrab]\r\nDimPercent=33\r\n"));

    ASSERT_NO_FATAL_FAILURE(run_once());

    EXPECT_FALSE(exists(legacy));
    EXPECT_EQ(test_read_file(current + L"\\notes.txt"), "kept across the rename");
    std::string ini = test_read_file(current + L"\\settings.ini");
    EXPECT_TRUE(has_line(ini, "DimPercent=33")) << ini;
    EXPECT_EQ(ini.find("[HarbourGrab]"), std::string::npos) << ini;
}

TEST_F(DataFolder, ExistingFolderIsNeverReplaced)
{
    const std::string legacy_ini = "[Vistrel]\r\nDimPercent=33\r\n";
    ASSERT_TRUE(CreateDirectoryW(legacy.c_str(), nullptr));
    ASSERT_TRUE(test_write_file(legacy + L"\\notes.txt", "old"));
    ASSERT_TRUE(test_write_file(legacy + L"\\settings.ini", legacy_ini));
    ASSERT_TRUE(CreateDirectoryW(current.c_str(), nullptr));
    ASSERT_TRUE(test_write_file(current + L"\\settings.ini", "[Vistrel]\r\nDimPercent=20\r\n"));

    ASSERT_NO_FATAL_FAILURE(run_once());

    EXPECT_EQ(test_read_file(legacy + L"\\notes.txt"), "old");
    EXPECT_EQ(test_read_file(legacy + L"\\settings.ini"), legacy_ini);
    EXPECT_FALSE(exists(current + L"\\notes.txt"));
    std::string ini = test_read_file(current + L"\\settings.ini");
    EXPECT_TRUE(has_line(ini, "DimPercent=20")) << ini;
}

// A hand-edited file with values out of range is rewritten with the values the program used.
TEST_F(DataFolder, OutOfRangeValuesAreWrittenBackClamped)
{
    ASSERT_TRUE(CreateDirectoryW(current.c_str(), nullptr));
    ASSERT_TRUE(test_write_file(current + L"\\settings.ini", "[Vistrel]\r\nDimPercent=150\r\nRecordFps=2\r\n"));

    ASSERT_NO_FATAL_FAILURE(run_once());

    std::string ini = test_read_file(current + L"\\settings.ini");
    EXPECT_TRUE(has_line(ini, "DimPercent=90")) << ini;
    EXPECT_TRUE(has_line(ini, "RecordFps=5")) << ini;
}

// Nowhere to keep settings or a log (a file stands where the data folder goes): the program
// still starts with its defaults and exits cleanly.
TEST_F(DataFolder, UnusableDataFolderStillRuns)
{
    ASSERT_TRUE(test_write_file(current, "not a folder"));
    ASSERT_NO_FATAL_FAILURE(run_once());
    EXPECT_EQ(test_read_file(current), "not a folder");
}

// The language named in the settings is read from the roaming langs folder at start-up.
TEST_F(DataFolder, LanguageFileFromTheDataFolderIsUsed)
{
    ASSERT_TRUE(CreateDirectoryW(current.c_str(), nullptr));
    ASSERT_TRUE(CreateDirectoryW((current + L"\\langs").c_str(), nullptr));
    ASSERT_TRUE(test_write_file(current + L"\\settings.ini", "[Vistrel]\r\nLanguage=de\r\nDebugLog=1\r\n"));
    ASSERT_TRUE(test_write_file(current + L"\\langs\\de.ini", "MENU_EXIT=Beenden\nMENU_ABOUT=\xC3\x9C&ber\nNOT_A_KEY=x\n"));

    ASSERT_NO_FATAL_FAILURE(run_once());

    std::string log = test_read_file(current + L"\\Vistrel.log");
    EXPECT_NE(log.find("lang: de, 2 string(s) from "), std::string::npos) << log;
    EXPECT_NE(log.find("\\langs\\de.ini had 1 unrecognised key(s), ignored"), std::string::npos) << log;
}

} // namespace
