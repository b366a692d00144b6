/*
 * Checks the wide string helpers: formatting, copying, appending, comparing, taking a file name
 * and converting to and from UTF-8. The writing helpers share one contract, in which the capacity
 * counts the terminator, output that does not fit is cut, and a flag says whether the text is
 * whole. The tests therefore look at both the text and the flag, mostly right at the edge of the
 * room available.
 */
#include <gtest/gtest.h>

#include <string>

#include "base/text.h"

namespace {

// The capacity is in characters and includes the terminator. The full text has 12 characters, so
// 13 is the smallest capacity that reports 1, and 12 leaves room for 11 of them.
struct FormatCase {
    const char* name;
    size_t cap;
    std::wstring expected;
    int whole;
};

// Every case formats the same call so the rows differ only in the room given.
TEST(TextFormat, CutsAtCapacityAndReports)
{
    const FormatCase cases[] = {
        {"fits with room", 32, L"snip 7 of ab", 1},
        {"exactly full", 13, L"snip 7 of ab", 1},
        {"one short", 12, L"snip 7 of a", 0},
        {"only the terminator", 1, L"", 0},
    };
    for (const FormatCase& c : cases) {
        wchar_t buf[64];
        // The filler makes both a missing terminator and a write past the capacity visible.
        // Capacities in the table must stay below 64, because the element at that index is read
        // afterwards.
        wmemset(buf, L'#', 64);
        int whole = text_format(buf, c.cap, L"snip %d of %s", 7, L"ab");
        EXPECT_EQ(buf, c.expected) << c.name;
        EXPECT_EQ(whole, c.whole) << c.name;
        EXPECT_EQ(buf[c.cap], L'#') << c.name << ": wrote past the capacity";
    }
}

TEST(TextFormat, ZeroCapacityWritesNothing)
{
    // With no capacity there is no room even for a terminator, so the buffer must stay as it was
    // and the result is 0.
    wchar_t buf[2] = {L'#', L'#'};
    EXPECT_EQ(text_format(buf, 0, L"x"), 0);
    EXPECT_EQ(buf[0], L'#');
    EXPECT_EQ(text_format(nullptr, 10, L"x"), 0);
}

TEST(TextFormat, ConversionsTheProgramUses)
{
    struct Case {
        std::wstring expected;
        std::wstring got;
    };
    // Each call gets a row of its own, since the table below copies the results only after all the
    // calls have run.
    wchar_t b[16][96];
    text_format(b[0], 96, L"%d %u %ld %lu", -5, 7u, -70000L, 4000000000UL);
    text_format(b[1], 96, L"%llu", 18446744073709551615ULL);
    text_format(b[2], 96, L"hr=0x%08lX", 0x887A0026UL);
    text_format(b[3], 96, L"%.0f %.1f %.2f %.4f", 2.4, 12.26, 0.007, 3.14159265);
    // In these wide formats %s takes a wide string, while %hs and %S both take a narrow one.
    text_format(b[4], 96, L"%s|%hs|%S", L"wide", "narrow", "upper");
    text_format(b[5], 96, L"%02u:%02u:%02u.%03u", 9u, 5u, 0u, 7u);
    // A conversion that is not recognised comes out as written, and no argument is read for it.
    text_format(b[6], 96, L"100%% done %q");
    text_format(b[7], 96, L"[%5s][%-5s][%.2s]", L"ab", L"ab", L"abcdef");
    // The casts matter because variadic arguments carry no type: each conversion must get the kind
    // of pointer it reads.
    text_format(b[8], 96, L"%s %hs", (const wchar_t*)nullptr, (const char*)nullptr);
    text_format(b[9], 96, L"%hs", "\xD0\x9F\xD1\x80\xD0\xB8");  // UTF-8 text shows as its characters
    text_format(b[10], 96, L"%c%c %5d|%-4d|%+d", L'o', L'k', 42, 7, 3);
    // A star takes the width or precision from an int placed before the value: 4 pads the 9, and 2
    // cuts xyz to xy.
    text_format(b[11], 96, L"%*d|%.*s", 4, 9, 2, L"xyz");
    text_format(b[12], 96, L"%I64u %zu", 12345678901ULL, (size_t)99);
    const Case cases[] = {
        {L"-5 7 -70000 4000000000", b[0]},
        {L"18446744073709551615", b[1]},
        {L"hr=0x887A0026", b[2]},
        {L"2 12.3 0.01 3.1416", b[3]},
        {L"wide|narrow|upper", b[4]},
        {L"09:05:00.007", b[5]},
        {L"100% done %q", b[6]},
        {L"[   ab][ab   ][ab]", b[7]},
        {L"(null) (null)", b[8]},
        {L"\u041F\u0440\u0438", b[9]},
        {L"ok    42|7   |+3", b[10]},
        {L"   9|xy", b[11]},
        {L"12345678901 99", b[12]},
    };
    for (const Case& c : cases) EXPECT_EQ(c.got, c.expected);
}

TEST(TextCopy, ReportsCutsAndTerminates)
{
    wchar_t buf[4];
    EXPECT_EQ(text_copy(buf, 4, L"abc"), 1);
    EXPECT_STREQ(buf, L"abc");
    EXPECT_EQ(text_copy(buf, 4, L"abcd"), 0);
    EXPECT_STREQ(buf, L"abc");
    // A null source counts as an empty string, so the result is whole and the old content is
    // cleared.
    EXPECT_EQ(text_copy(buf, 4, nullptr), 1);
    EXPECT_STREQ(buf, L"");
    wchar_t path[8] = L"C:\\a";
    // Four characters plus four need nine places with the terminator, so the last one is dropped
    // and seven remain.
    EXPECT_EQ(text_append(path, 8, L"\\b.p"), 0);
    EXPECT_STREQ(path, L"C:\\a\\b.");
    EXPECT_EQ(text_append(path, 8, L""), 1);
}

TEST(TextCompare, FoldsOnlyAsciiLetters)
{
    EXPECT_TRUE(text_equal_nocase(L"ImmersiveColorSet", L"immersivecolorset"));
    EXPECT_TRUE(text_equal_nocase(L"AUTO", L"auto"));
    EXPECT_FALSE(text_equal_nocase(L"auto", L"autos"));
    // These two differ by 0x20, just like the two cases of a letter, so folding without a range
    // check would make them equal.
    EXPECT_FALSE(text_equal_nocase(L"[", L"{"));  // neighbours of the letters do not fold
    EXPECT_TRUE(text_equal_nocase(nullptr, L""));
    // Folding decides the order here: by raw code, small d comes after capital E.
    EXPECT_LT(text_compare_nocase(L"de", L"EN"), 0);
}

TEST(TextFileName, TakesThePartAfterTheLastBackslash)
{
    EXPECT_STREQ(text_file_name(L"C:\\Users\\a\\Pictures\\Vistrel\\Screenshot 1.png"), L"Screenshot 1.png");
    EXPECT_STREQ(text_file_name(L"plain.png"), L"plain.png");
    EXPECT_STREQ(text_file_name(L"C:\\dir\\"), L"");
    EXPECT_STREQ(text_file_name(nullptr), L"");
}

TEST(TextUtf8, RoundTripsAndNeverSplitsACharacter)
{
    const wchar_t* text = L"a\u00E9\u041F\u20AC\U0001F600";  // 1, 2, 2, 3 and 4 bytes
    char utf8[32];
    int whole = 0;
    size_t n = text_utf8_from_wide(utf8, sizeof utf8, text, text_length(text), &whole);
    EXPECT_EQ(n, 12u);
    EXPECT_EQ(whole, 1);
    EXPECT_EQ(std::string(utf8), "a\xC3\xA9\xD0\x9F\xE2\x82\xAC\xF0\x9F\x98\x80");

    wchar_t back[16];
    // The byte count from the first conversion is used here, before the shorter conversion below
    // overwrites it.
    text_wide_from_utf8(back, 16, utf8, n, &whole);
    EXPECT_STREQ(back, text);
    EXPECT_EQ(whole, 1);

    // Room for 9 bytes + terminator: the euro sign (bytes 6-8) fits, the emoji does not.
    n = text_utf8_from_wide(utf8, 10, text, text_length(text), &whole);
    // The text stops at 1 + 2 + 2 + 3 bytes and the ninth stays unused, since part of the emoji
    // would be invalid UTF-8.
    EXPECT_EQ(n, 8u);
    EXPECT_EQ(whole, 0);
}

TEST(TextUtf8, InvalidInputBecomesReplacementCharacters)
{
    // The literal is split because b is a hex digit and would otherwise be read as part of the
    // escape before it.
    const char bad[] = "a\xFF" "b\xC3";  // a stray byte, then a sequence cut off at the end
    wchar_t out[8];
    text_wide_from_utf8(out, 8, bad, sizeof bad - 1, nullptr);
    EXPECT_STREQ(out, L"a\uFFFDb\uFFFD");
}

} // namespace
