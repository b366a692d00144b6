// Language files on disk: where they are looked for, which one wins, what is listed, and how
// broken files are taken (never a crash; the English text stays where a file says nothing).
#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <gtest/gtest.h>

#include <string>

#include "base/log.h"
#include "lang/lang.h"
#include "lang/strings.h"
#include "tests/support/utf16_bytes.h"
#include "tests/support/win_files.h"

namespace {

// The path comes back by value, so the buffer can live on the stack. Pass 1 for the roaming folder
// and 0 for the one beside the program.
std::wstring folder(int roaming)
{
    wchar_t buf[MAX_PATH];
    EXPECT_TRUE(lang_folder(buf, MAX_PATH, roaming));
    return buf;
}

// ASSERT_TRUE needs a function returning void, and it leaves only this helper: after a failed
// write the calling test still runs on.
void write_bytes(const std::wstring& path, const std::string& bytes)
{
    ASSERT_TRUE(test_write_file(path, bytes));
}

std::wstring log_file() { return test_data_dir() + L"\\Vistrel.log"; }

class LangFiles : public ::testing::Test {
protected:
    std::wstring roaming, beside;

    void SetUp() override
    {
        test_data_dir();
        roaming = folder(1);
        beside = folder(0);
        // Leftover language files would change which file wins and what is listed, so both folders
        // are emptied before they are made again.
        test_remove_tree(roaming);
        test_remove_tree(beside);
        CreateDirectoryW(roaming.c_str(), nullptr);
        CreateDirectoryW(beside.c_str(), nullptr);
        // Deleted before logging is switched on, so that searches in the log see only lines of the
        // current test.
        DeleteFileW(log_file().c_str());
        log_set_enabled(1);
    }

    void TearDown() override
    {
        log_set_enabled(0);
        lang_load(L"en");
        test_remove_tree(roaming);
        test_remove_tree(beside);
        DeleteFileW(log_file().c_str());
    }

    static std::string log() { return test_read_file(log_file()); }
};

TEST_F(LangFiles, RoamingFolderWinsOverTheProgramFolder)
{
    write_bytes(roaming + L"\\de.ini", "MENU_EXIT=Beenden\n");
    // MENU_ABOUT stands only in this file. If the two files were merged instead of one being
    // chosen, the text would become "Info" below.
    write_bytes(beside + L"\\de.ini", "MENU_EXIT=Schliessen\nMENU_ABOUT=Info\n");
    lang_load(L"de");
    EXPECT_STREQ(lang_text(MENU_EXIT), L"Beenden");
    EXPECT_STREQ(lang_text(MENU_ABOUT), L"&About") << "the other file is not looked at";
    EXPECT_NE(log().find("lang: de, 1 string(s) from "), std::string::npos);

    // With the roaming copy gone, the same code falls through to the program folder. Upper case
    // still finds de.ini.
    DeleteFileW((roaming + L"\\de.ini").c_str());
    lang_load(L"DE");
    EXPECT_STREQ(lang_text(MENU_EXIT), L"Schliessen");
    EXPECT_STREQ(lang_text(MENU_ABOUT), L"Info");

    // The name begins with "auto" but must not be taken as the request for the user's language;
    // the log shows it was handled as an ordinary code.
    lang_load(L"auto-not-a-code");  // cut to 7 characters: "auto-no"
    EXPECT_STREQ(lang_text(MENU_EXIT), L"E&xit") << "a new load starts from English";
    EXPECT_NE(log().find("lang: no file for auto-no, using the built-in English"), std::string::npos);
}

TEST_F(LangFiles, EnglishFileAdjustsTheBuiltInTexts)
{
    write_bytes(beside + L"\\en.ini", "\xEF\xBB\xBFMENU_EXIT=Quit\n");
    // No xx.ini exists, yet the text from en.ini shows: the English file also applies beneath
    // another language.
    lang_load(L"xx");
    EXPECT_STREQ(lang_text(MENU_EXIT), L"Quit");
    EXPECT_NE(log().find("lang: no file for xx"), std::string::npos);
    // The line about xx would otherwise match the "no file" search that follows.
    DeleteFileW(log_file().c_str());
    lang_load(L"en");
    EXPECT_EQ(log().find("no file"), std::string::npos) << "English needs no file";
}

TEST_F(LangFiles, ListSkipsLongNamesButTheyStillLoad)
{
    for (const wchar_t* name : {L"\\de.ini", L"\\fr.ini", L"\\pt-BR.ini", L"\\abcd.ini", L"\\note.txt"})
        write_bytes(beside + name, "MENU_EXIT=x\n");
    // Differs from the program folder's de.ini only in case, so the two count as one language and
    // the list holds DE and fr, not three entries.
    write_bytes(roaming + L"\\DE.ini", "MENU_EXIT=y\n");
    // A folder whose name looks like a language file must not be listed.
    CreateDirectoryW((roaming + L"\\it.ini").c_str(), nullptr);

    wchar_t codes[8][LANG_CODE_CHARS];
    int n = lang_list(codes, 8);
    std::wstring listed;
    for (int i = 0; i < n; i++) listed += std::wstring(codes[i]) + L" ";
    EXPECT_EQ(n, 2) << std::string(listed.begin(), listed.end());
    EXPECT_STREQ(codes[0], L"DE") << "the roaming folder comes first";
    // The joined text is "DE fr ", so fr starts at 3: two letters and a space.
    EXPECT_EQ(listed.find(L"fr"), 2u + 1u);

    // Written again with a text of its own, so the check cannot pass on the earlier "x".
    write_bytes(beside + L"\\pt-BR.ini", "MENU_EXIT=Sair\n");
    lang_load(L"pt-BR");
    EXPECT_STREQ(lang_text(MENU_EXIT), L"Sair");
}

TEST_F(LangFiles, BrokenFilesNeverBreakTheTexts)
{
    std::string huge(LANG_FILE_MAX_BYTES + 1, '#');
    std::string unknown;
    for (int i = 0; i < 3000; i++) unknown += "NOT_A_KEY_" + std::to_string(i) + "=v\n";
    struct Case {
        const char* name;
        std::string bytes;
        // The number of strings taken, or -1 when the file is not used. Unknown keys do not count:
        // 3000 of them and one MENU_EXIT give 1. A readable file with no usable line gives 0.
        int result;                // lang_file_parse
        const wchar_t* menu_exit;  // MENU_EXIT afterwards
        // Byte figures include the 2-byte mark: 2 + 14 characters * 2 + 1 stray byte = 31, and the
        // lone surrogate after 10 characters sits at 2 + 20 = 22.
        const char* log_line;      // expected in the log, or null
    } cases[] = {
        {"empty", "", -1, L"E&xit", nullptr},
        {"only a byte-order mark", "\xEF\xBB\xBF", -1, L"E&xit", nullptr},
        {"over 4 MiB", huge, -1, L"E&xit", nullptr},
        {"not UTF-8", "MENU_EXIT=Fin\xE9\xFF\n", 1, L"Fin\uFFFD\uFFFD", nullptr},
        {"CR only", "MENU_ABOUT=a\rMENU_EXIT=b\r", 2, L"b", nullptr},
        {"one 1 MB line", "TRAY_TIP=" + std::string(1 << 20, 'z'), 1, L"E&xit", nullptr},
        {"thousands of unknown keys", unknown + "MENU_EXIT=ok\n", 1, L"ok", "had 3000 unrecognised key(s), ignored"},
        {"keys without equals", "MENU_EXIT\nMENU_EXIT Fin\n", 0, L"E&xit", nullptr},
        {"escape at the very end", "MENU_EXIT=Fin \\", 1, L"Fin \\", nullptr},
        {"UTF-16 with a byte missing", test_utf16_file(false, u"MENU_EXIT=Fin\n") + "x", -1, L"E&xit",
         "is UTF-16 but its last character is cut (31 bytes), not used"},
        {"UTF-16 with a lone surrogate",
         test_utf16_file(true, {u'M', u'E', u'N', u'U', u'_', u'E', u'X', u'I', u'T', u'=', 0xD83D}),
         -1, L"E&xit", "is UTF-16 with an unpaired surrogate at byte 22, not used"},
        {"UTF-16 mark only", test_utf16_file(false, u""), -1, L"E&xit", nullptr},
    };
    std::wstring path = beside + L"\\zz.ini";
    for (const Case& c : cases) {
        // Puts the English text back first; otherwise the "ok" of one case would still stand in
        // the next, which takes nothing from its file.
        lang_load(L"en");
        write_bytes(path, c.bytes);
        EXPECT_EQ(lang_file_parse(path.c_str()), c.result) << c.name;
        EXPECT_STREQ(lang_text(MENU_EXIT), c.menu_exit) << c.name;
        // The log grows over all cases, so an expected line has to be one that no earlier case
        // writes.
        if (c.log_line) EXPECT_NE(log().find(c.log_line), std::string::npos) << c.name;
    }
    EXPECT_EQ(lang_file_parse((beside + L"\\missing.ini").c_str()), -1);
}

// Files saved as "Unicode" by an editor, in either byte order, translate like UTF-8 ones,
// with no key reported as unrecognised.
TEST_F(LangFiles, Utf16FilesAreRead)
{
    // The last character needs a surrogate pair, so both halves must be read in the right byte
    // order. The [de] line is neither counted as a string nor reported as a key.
    const std::u16string text = u"[de]\r\nMENU_EXIT=Beenden\r\nMENU_ABOUT=\u00DCber \U0001F600\r\n";
    for (bool big_endian : {false, true}) {
        SCOPED_TRACE(big_endian ? "big-endian" : "little-endian");
        // Without this, the little-endian pass's log line would satisfy the big-endian check.
        DeleteFileW(log_file().c_str());
        write_bytes(roaming + L"\\de.ini", test_utf16_file(big_endian, text));
        lang_load(L"de");
        EXPECT_STREQ(lang_text(MENU_EXIT), L"Beenden");
        EXPECT_STREQ(lang_text(MENU_ABOUT), L"\u00DCber \U0001F600");
        std::string logged = log();
        EXPECT_NE(logged.find("lang: de, 2 string(s) from "), std::string::npos) << logged;
        EXPECT_EQ(logged.find("unrecognised"), std::string::npos) << logged;
    }
}

// Needs a German user: the test command runs it once more under a German locale and sets
// VISTREL_TEST_GERMAN there, so a locale that failed to take is a failure, not a skip.
TEST_F(LangFiles, AutomaticLanguageFollowsTheUser)
{
    // Only the primary language is compared, so Austrian or Swiss German counts too.
    if (PRIMARYLANGID(GetUserDefaultUILanguage()) != LANG_GERMAN) {
        // With no buffer the call returns the size needed, which is nonzero when the variable
        // exists.
        if (GetEnvironmentVariableW(L"VISTREL_TEST_GERMAN", nullptr, 0)) FAIL() << "the German locale did not apply";
        GTEST_SKIP() << "user language is not German";
    }
    // No file exists yet, so the text alone would not show which language was chosen; the "de" in
    // the log does.
    lang_load(L"auto");
    EXPECT_STREQ(lang_text(MENU_EXIT), L"E&xit");
    EXPECT_NE(log().find("lang: no file for de, using the built-in English"), std::string::npos);

    write_bytes(roaming + L"\\de.ini", "MENU_EXIT=Beenden\n");
    // The keyword is accepted in upper case as well.
    lang_load(L"AUTO");
    EXPECT_STREQ(lang_text(MENU_EXIT), L"Beenden");
}

} // namespace
