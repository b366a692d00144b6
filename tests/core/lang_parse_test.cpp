/*
 * Feeds short language texts to lang_parse_text and checks what lang_text then gives for a key,
 * together with the counts of recognised and unrecognised lines. Parsed values become overrides
 * that outlive the call, so the fixture clears them after each of its tests and the table loop
 * clears them before each case. Two tests without the fixture cover the neighbouring helpers:
 * which file names yield a language code, and how codes gather in a list of fixed size.
 */
#include <gtest/gtest.h>

#include <string>

#include "lang/lang_parse.h"
#include "lang/strings.h"

namespace {

class LangParse : public ::testing::Test {
protected:
    void TearDown() override { lang_overrides_clear(); }

    // The text comes in by value because the parser is handed a writable pointer into it; a case's
    // own string stays as written whatever happens to the copy.
    LangParseCounts parse(std::wstring text) { return lang_parse_text(&text[0], text.size()); }
};

TEST_F(LangParse, LinesKeysAndValues)
{
    struct Case {
        const char* name;
        std::wstring file;
        int index;
        std::wstring expected;  // text of index afterwards
        // Counted per line, not per key: MENU_EXIT given twice makes 2, and a known key with an
        // empty value still counts although the English text stays. Comments, sections and lines
        // without an equals sign count in neither.
        int recognised, unrecognised;
    } cases[] = {
        {"plain", L"MENU_EXIT=Beenden", MENU_EXIT, L"Beenden", 1, 0},
        {"lower-case key", L"menu_exit=Beenden", MENU_EXIT, L"Beenden", 1, 0},
        {"blanks around key and value", L"  \tMENU_EXIT \t=  Beenden \t ", MENU_EXIT, L"Beenden", 1, 0},
        {"empty value keeps English", L"MENU_EXIT=", MENU_EXIT, L"E&xit", 1, 0},
        {"blank value keeps English", L"MENU_EXIT=   \t", MENU_EXIT, L"E&xit", 1, 0},
        {"unknown key", L"MENU_QUIT=Beenden", MENU_EXIT, L"E&xit", 0, 1},
        {"first equals splits", L"TRAY_TIP=a=b", TRAY_TIP, L"a=b", 1, 0},
        {"no equals", L"MENU_EXIT Beenden", MENU_EXIT, L"E&xit", 0, 0},
        {"comments and sections", L"# MENU_EXIT=a\n; MENU_EXIT=b\n[MENU_EXIT=c]\n  #MENU_EXIT=d", MENU_EXIT, L"E&xit", 0, 0},
        {"keys after a section", L"[de]\nMENU_EXIT=Beenden", MENU_EXIT, L"Beenden", 1, 0},
        {"later line wins", L"MENU_EXIT=a\nMENU_EXIT=b", MENU_EXIT, L"b", 2, 0},
        {"CR only and mixed ends", L"MENU_SNIP=x\rMENU_EXIT=Ende\r\n\n\rTRAY_TIP=y", MENU_EXIT, L"Ende", 3, 0},
        {"empty key is unknown", L"=value", MENU_EXIT, L"E&xit", 0, 1},
        {"escapes", L"TRAY_TIP=a\\tb\\nc\\rd\\\\e", TRAY_TIP, L"a\tb\nc\rd\\e", 1, 0},
        {"unknown escape stays", L"TRAY_TIP=C:\\Bilder\\x", TRAY_TIP, L"C:\\Bilder\\x", 1, 0},
        {"backslash at the end", L"TRAY_TIP=tip\\", TRAY_TIP, L"tip\\", 1, 0},
        {"escaped backslash before n", L"TRAY_TIP=\\\\n", TRAY_TIP, L"\\n", 1, 0},
        {"trailing blanks go, escaped tab stays", L"TRAY_TIP=a\\t   ", TRAY_TIP, L"a\t", 1, 0},
        {"non-ASCII value", L"MENU_EXIT=\u0412\u044B\u0445\u043E\u0434", MENU_EXIT, L"\u0412\u044B\u0445\u043E\u0434", 1, 0},
    };
    for (const Case& c : cases) {
        // Without this a "Beenden" from one case would still be there in the next one that expects
        // the English E&xit.
        lang_overrides_clear();
        LangParseCounts counts = parse(c.file);
        EXPECT_EQ(std::wstring(lang_text(c.index)), c.expected) << c.name;
        EXPECT_EQ(counts.recognised, c.recognised) << c.name;
        EXPECT_EQ(counts.unrecognised, c.unrecognised) << c.name;
    }
}

TEST_F(LangParse, BigInputsAreCountedNotChoked)
{
    std::wstring many;
    for (int i = 0; i < 5000; i++) many += L"UNKNOWN_" + std::to_wstring(i) + L"=x\n";
    // The known key stands last, so it is found only if the parser gets through all 5000 unknown
    // lines before it.
    many += L"MENU_ABOUT=\u00DCber";
    LangParseCounts counts = parse(many);
    EXPECT_EQ(counts.unrecognised, 5000);
    EXPECT_EQ(counts.recognised, 1);
    EXPECT_EQ(std::wstring(lang_text(MENU_ABOUT)), L"\u00DCber");

    std::wstring long_line = L"ABOUT_BODY=" + std::wstring(1000000, L'y');
    counts = parse(long_line);
    EXPECT_EQ(counts.recognised, 1);
    EXPECT_EQ(std::wstring(lang_text(ABOUT_BODY)).size(), 1000000u);
}

TEST(LangFileNames, CodesFromFileNames)
{
    struct Case {
        const wchar_t* name;
        int ok;
        const wchar_t* code;
    } cases[] = {
        {L"de.ini", 1, L"de"},   {L"DE.INI", 1, L"DE"},  {L"abc.ini", 1, L"abc"},
        {L"pt-BR.ini", 0, L""},  {L"abcd.ini", 0, L""},  {L".ini", 0, L""},
        {L"de.txt", 0, L""},     {L"ini", 0, L""},
    };
    for (const Case& c : cases) {
        wchar_t code[8] = L"";
        int ok = lang_code_from_file_name(c.name, code);
        EXPECT_EQ(ok, c.ok) << (const void*)c.name;
        // A refused name is judged by the return value alone; what is left in the buffer is not
        // looked at.
        if (ok) {
            EXPECT_STREQ(code, c.code);
        }
    }
}

TEST(LangFileNames, ListKeepsFirstOfEachCodeUpToTheMaximum)
{
    wchar_t list[3][8];
    int n = 0;
    // The returned count is passed back in as the current length. It runs 1, 2, 2, 3, 3: DE
    // repeats de in another case, and es finds the list full.
    for (const wchar_t* code : {L"de", L"fr", L"DE", L"it", L"es"}) n = lang_list_add(list, n, 3, code);
    ASSERT_EQ(n, 3);
    EXPECT_STREQ(list[0], L"de");
    EXPECT_STREQ(list[1], L"fr");
    EXPECT_STREQ(list[2], L"it");
}

} // namespace
