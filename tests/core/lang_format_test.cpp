/*
 * Checks the table of interface texts: lookup by index and by key, the filling of %1 to %9 by
 * lang_format, and the overrides that put a translation in place of the English text. Overrides
 * stay in a table shared by the whole process until lang_overrides_clear, so tests that set them
 * use the LangOverrides fixture, and the tests that expect English rely on that cleanup. Lookups
 * and formatting are expected to answer bad input with an empty text, not a null pointer.
 */
#include <gtest/gtest.h>
#include <limits.h>
#include <stdint.h>
#include <wchar.h>

#include "lang/strings.h"

namespace {

// Tests that install overrides leave the table in English for the next one.
struct LangOverrides : testing::Test {
    // Runs after the test body even when an ASSERT ended it early, which a call at the end of the
    // body would not.
    void TearDown() override { lang_overrides_clear(); }
};

TEST(LangTable, IndexesPastTheTableGiveEmptyText)
{
    // Covers both sides of the valid range 0 to LANG_COUNT - 1. For the functions that take an
    // unsigned index, the cast turns -1 into 4294967295, so negative values arrive as very large
    // ones.
    const int bad[] = {LANG_COUNT, -1, INT_MIN, INT_MAX};
    for (int index : bad) {
        SCOPED_TRACE(index);
        EXPECT_STREQ(L"", lang_text(index));
        EXPECT_STREQ(L"", lang_key((unsigned)index));
        EXPECT_STREQ(L"", lang_english((unsigned)index));
        // Filled beforehand, so handing back the buffer without writing to it would show.
        wchar_t buf[16] = L"junk";
        EXPECT_STREQ(L"", lang_format(buf, 16, index, L"x", L"y"));
    }
}

// Goes through each row by index and looks its key up again, as written and in small letters; both
// must lead back to the same index.
TEST(LangTable, EveryKeyIsUniqueAndFoundIgnoringCase)
{
    for (int i = 0; i < LANG_COUNT; i++) {
        const wchar_t* key = lang_key((unsigned)i);
        ASSERT_NE(L'\0', key[0]) << i;
        ASSERT_NE(L'\0', lang_english((unsigned)i)[0]) << i;
        wchar_t lower[64] = {};
        // Stops at 63 characters so that the zero fill still ends the string. Only A to Z change;
        // underscores and digits stay as they are.
        for (size_t c = 0; key[c] && c + 1 < 64; c++)
            lower[c] = (key[c] >= L'A' && key[c] <= L'Z') ? (wchar_t)(key[c] - L'A' + L'a') : key[c];
        EXPECT_EQ(i, lang_find_key(key)) << i;  // a duplicate key would find the earlier row
        EXPECT_EQ(i, lang_find_key(lower)) << i;
    }
    // One letter too many, one too few, empty, a leading space and null: a key must match whole,
    // with no prefix match and no trimming.
    const wchar_t* unknown[] = {L"MENU_EXITS", L"MENU_EXI", L"", L" MENU_EXIT", nullptr};
    for (const wchar_t* key : unknown) EXPECT_EQ(-1, lang_find_key(key)) << (key ? key : L"(null)");
    EXPECT_EQ(MENU_EXIT, lang_find_key(L"menu_exit"));
}

// Language files address rows by key, the program by enum: the two must line up everywhere,
// and these rows are the ones a reader is most likely to compare by eye.
TEST(LangTable, KeysAndEnglishTextsMatchTheirIndex)
{
    struct Row {
        int index;
        const wchar_t* key;
        const wchar_t* english;
    };
    const Row rows[] = {
        {MENU_SNIP, L"MENU_SNIP", L"&New snip\tWin+Shift+S"},
        {MENU_EXIT, L"MENU_EXIT", L"E&xit"},
        {TOAST_HDR, L"TOAST_HDR", L"\nHDR"},
        {MSG_HOOK_FAILED, L"MSG_HOOK_FAILED",
         L"The keyboard hook could not be installed, so Win+Shift+S and PrtScn will not be "
         L"captured.\n\n%1 will keep running; use the tray icon to capture."},
        {ERR_FINALISE, L"ERR_FINALISE", L"The file could not be finalised."},
        {DLG_CAPTION, L"DLG_CAPTION", L"Vistrel settings"},
        {UI_RECMUX, L"UI_RECMUX", L"...and build the .mp4's sound from it, keeping only the .mp4"},
        {UI_OK, L"UI_OK", L"OK"},
        {ENC_HARDWARE, L"ENC_HARDWARE", L" (hardware)"},
        {HDR_STATUS_ON, L"HDR_STATUS_ON",
         L"Advanced colour is on. SDR white is at %1 nits, so snips are captured in floating "
         L"point."},
        {HDR_STATUS_OFF, L"HDR_STATUS_OFF",
         L"No display has advanced colour on, so snips are captured as ordinary 8-bit images."},
        {MSG_FOLDER_TOO_LONG, L"MSG_FOLDER_TOO_LONG",
         L"This folder's path is too long. Please choose a folder with a shorter path."},
        {TOAST_RECORD_SOUND_KEPT, L"TOAST_RECORD_SOUND_KEPT", L"\nThe sound was kept in\n%1\nClick to show it."},
        {UI_HDRFORMAT_JXR, L"UI_HDRFORMAT_JXR", L"JPEG XR (.jxr)"},
        {UI_HDRFORMAT_PNG, L"UI_HDRFORMAT_PNG", L"PNG with HDR (.png)"},
        {UI_HDRFORMAT_BOTH, L"UI_HDRFORMAT_BOTH", L"JPEG XR and PNG with HDR"},
        {TOAST_HDR_PNG_FAILED, L"TOAST_HDR_PNG_FAILED", L"\nThe HDR .png could not be saved."},
        {OVL_MARKUP, L"OVL_MARKUP", L"Mark up after selecting (Shift while releasing: the other way)"},
        {MARKUP_ESC_AGAIN, L"MARKUP_ESC_AGAIN", L"Press Esc again to discard the marks"},
        {PIN_CLOSE, L"PIN_CLOSE", L"C&lose"},
        {MENU_SNIP_DELAYED, L"MENU_SNIP_DELAYED", L"Snip in &3 seconds"},
        {MSG_TIMED_DISPLAYS, L"MSG_TIMED_DISPLAYS", L"Timed snip cancelled: the displays changed."},
    };
    // Shipped language files address texts by key and the code by index: a new text is only
    // ever added after the last one.
    EXPECT_EQ(109, LANG_COUNT);
    // With 109 texts the last index is 108. Adding a text at the end means changing the count
    // above and the name here together.
    EXPECT_EQ(LANG_COUNT - 1, MSG_TIMED_DISPLAYS);
    for (const Row& r : rows) {
        SCOPED_TRACE(r.key);
        EXPECT_STREQ(r.key, lang_key((unsigned)r.index));
        EXPECT_STREQ(r.english, lang_english((unsigned)r.index));
        // Equal to the English only while no override is installed, so this also notices a test
        // that left one behind.
        EXPECT_STREQ(r.english, lang_text(r.index));
    }
}

// The paths and shortcuts sit in fixed lines with tabs, and %1 is the folder. The absence of %2
// matters because a translation can't use a placeholder that the English lacks.
TEST(LangTable, AboutTextKeepsItsFixedMiddleAndOnePlaceholder)
{
    const wchar_t* about = lang_english(ABOUT_BODY);
    EXPECT_NE(nullptr, wcsstr(about, L"\n\nWin+Shift+S\topen the capture overlay\nPrtScn\t\tthe same"
                                     L"\n\nScreenshots go to:\n%1\n\n"));
    EXPECT_EQ(nullptr, wcsstr(about, L"%2"));
    wchar_t buf[512];
    EXPECT_NE(nullptr, wcsstr(lang_format(buf, 512, ABOUT_BODY, L"C:\\shots"), L"to:\nC:\\shots\n"));
}

struct FormatCase {
    const char* name;
    int index;
    const wchar_t* translation;  // null: the English text
    const wchar_t* a1;
    const wchar_t* a2;
    // Counts the terminator: "Saved as", a line feed and "ab" make 11 characters, so 12 is an
    // exact fit.
    size_t cap;
    const wchar_t* expect;
};

// The English text decides which placeholders count. TOAST_SAVED has only %1, so the translation
// "%1 %2" with x and y gives "x " and the y is dropped. Percent signs are read from the left in
// pairs: "%%1" is a literal percent followed by the digit 1, while a percent before anything but a
// placeholder digit or another percent stays as it is.
const FormatCase k_format_cases[] = {
    {"both arguments", TOAST_RECORDED, nullptr, L"1:05", L"a.mp4", 64, L"Recorded 1:05 to\na.mp4"},
    {"null arguments are empty", TOAST_RECORDED, nullptr, nullptr, nullptr, 64, L"Recorded  to\n"},
    {"translation may reorder", TOAST_RECORDED, L"%2 <- %1", L"1:05", L"a.mp4", 64, L"a.mp4 <- 1:05"},
    {"placeholder beyond English's is empty", TOAST_SAVED, L"%1 %2", L"x", L"y", 64, L"x "},
    {"no placeholder in English uses none", TOAST_COPIED, L"[%1]", L"x", nullptr, 64, L"[]"},
    {"doubled percent", TOAST_SAVED, L"100%% %1", L"f", nullptr, 64, L"100% f"},
    {"doubled percent before a digit", TOAST_SAVED, L"%%1", L"f", nullptr, 64, L"%1"},
    {"lone percent stays", TOAST_SAVED, L"%x % %0 end %", L"f", nullptr, 64, L"%x % %0 end %"},
    {"capacity 1", TOAST_RECORDED, nullptr, L"1:05", L"a.mp4", 1, L""},
    {"cut in the text", MSG_HOOK_FAILED, nullptr, L"Vistrel", nullptr, 5, L"The "},
    {"cut in an argument", TOAST_SAVED, nullptr, L"abcdef", nullptr, 12, L"Saved as\nab"},
    {"cut before a doubled percent", TOAST_SAVED, L"ab%%", nullptr, nullptr, 3, L"ab"},
    {"exact fit", TOAST_SAVED, nullptr, L"ab", nullptr, 12, L"Saved as\nab"},
};

TEST_F(LangOverrides, FormatFillsPlaceholdersAndCuts)
{
    for (const FormatCase& c : k_format_cases) {
        SCOPED_TRACE(c.name);
        // Several cases share TOAST_SAVED, and those with a null translation expect its English
        // text, so the previous case's override has to go first.
        lang_overrides_clear();
        if (c.translation) lang_override_set((unsigned)c.index, c.translation, wcslen(c.translation));
        wchar_t buf[65];  // one guard character past the largest capacity
        wmemset(buf, L'#', 65);
        // Nine arguments are passed each time, though the English texts here use two at most; the
        // digits 3 to 9 must not turn up in the result.
        const wchar_t* got = lang_format(buf, c.cap, c.index, c.a1, c.a2, L"3", L"4", L"5", L"6",
                                         L"7", L"8", L"9");
        EXPECT_EQ(buf, got);
        EXPECT_STREQ(c.expect, got);
        // At index cap, the first character beyond what lang_format may touch; for a capacity of
        // 64 this is the guard at the end.
        EXPECT_EQ(L'#', buf[c.cap]) << "wrote past the capacity";
    }
}

// A capacity of 0 has no room even for a terminator, so the result must be an empty text held
// elsewhere, and the caller's buffer stays as it was.
TEST(LangFormat, MissingBufferGivesEmptyText)
{
    wchar_t buf[4] = L"abc";
    const wchar_t* got = lang_format(buf, 0, TOAST_SAVED, L"x");
    EXPECT_STREQ(L"", got);
    EXPECT_NE(buf, got);
    EXPECT_STREQ(L"abc", buf);
    got = lang_format(nullptr, 64, TOAST_SAVED, L"x");
    ASSERT_NE(nullptr, got);
    EXPECT_STREQ(L"", got);
}

// The steps build on each other: each one starts from the overrides the previous ones left, so
// their order matters.
TEST_F(LangOverrides, OverrideReplacesAndClearRestoresEnglish)
{
    // The loader hands over a slice of its line, not a terminated text.
    const wchar_t line[] = L"Beenden=rest of line";
    // Takes just the first 7 characters, "Beenden"; the stored copy needs its own terminator
    // because the slice is followed by "=".
    lang_override_set(MENU_EXIT, line, 7);
    EXPECT_STREQ(L"Beenden", lang_text(MENU_EXIT));
    EXPECT_STREQ(L"E&xit", lang_english(MENU_EXIT));

    lang_override_set(MENU_EXIT, L"B&eenden", 8);  // a later line wins; the first copy is freed
    EXPECT_STREQ(L"B&eenden", lang_text(MENU_EXIT));
    EXPECT_STREQ(L"&About", lang_text(MENU_ABOUT));

    lang_override_set(LANG_COUNT, L"x", 1);  // past the table: ignored
    // A null text is ignored whatever its length, and the row stays English.
    lang_override_set(MENU_ABOUT, nullptr, 3);
    EXPECT_STREQ(L"&About", lang_text(MENU_ABOUT));

    // A size that cannot be allocated leaves the row English rather than the old translation.
    lang_override_set(MENU_EXIT, L"x", SIZE_MAX);
    // The row held "B&eenden" until the failed call, so the old text is dropped even though no new
    // one could be stored. SIZE_MAX plus one for a terminator wraps to 0, so the size has to be
    // checked before it is computed.
    EXPECT_STREQ(L"E&xit", lang_text(MENU_EXIT));

    // Two rows well apart, so a clear that stopped after the first override would be noticed.
    lang_override_set(MENU_SNIP, L"Neu", 3);
    lang_override_set(HDR_STATUS_OFF, L"Aus", 3);
    lang_overrides_clear();
    EXPECT_STREQ(L"&New snip\tWin+Shift+S", lang_text(MENU_SNIP));
    EXPECT_STREQ(lang_english(HDR_STATUS_OFF), lang_text(HDR_STATUS_OFF));
    lang_overrides_clear();  // twice is harmless
}

}  // namespace
