// The prefix the tests run in keeps whatever they save: the shell folders the program writes to,
// and the others a new prefix links to the Unix home, are folders of the prefix itself.
#define WIN32_LEAN_AND_MEAN
#include <windows.h>
#include <shlobj.h>

#include <gtest/gtest.h>

#include <string>

#include "tests/support/win_files.h"

namespace {

TEST(TestPrefix, ShellFoldersStayInsideIt)
{
    struct Case {
        const char* name;
        const KNOWNFOLDERID* id;
    } cases[] = {
        {"Pictures", &FOLDERID_Pictures}, {"Videos", &FOLDERID_Videos}, {"Documents", &FOLDERID_Documents},
        {"Desktop", &FOLDERID_Desktop},   {"Music", &FOLDERID_Music},   {"Downloads", &FOLDERID_Downloads},
    };
    for (const Case& c : cases) {
        std::wstring folder = test_known_folder(*c.id);
        ASSERT_FALSE(folder.empty()) << c.name;
        EXPECT_TRUE(test_folder_is_local(folder)) << c.name << " leads out of the prefix";
    }
}

} // namespace
