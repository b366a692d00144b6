/*
 * Checks how file names for snips and recordings are built: a base from folder, word, time and
 * index, then a path from that base with an extension and perhaps a tag. The functions return 1 on
 * success and 0 when there is no valid name. The second test works out buffer sizes to the
 * character, so changing the name pattern means changing its lengths too.
 */
#include <gtest/gtest.h>

#include <string>

#include "base/text.h"
#include "base/types.h"
#include "snip/snip_name.h"

namespace {

// Single-digit parts show the zero padding: 9, 7, 4 must come out as 090704. The month counts from
// 1.
const SnipTime MARCH_5 = {2027, 3, 5, 9, 7, 4};

TEST(SnipName, Patterns)
{
    // Index 1 adds nothing to the name; from 2 on the number follows in brackets. The folder comes
    // without a trailing backslash, even for a bare drive such as "C:".
    struct Case {
        const wchar_t* folder;
        SnipTime time;
        int index;
        const wchar_t* base;
    } cases[] = {
        {L"C:\\Pics", MARCH_5, 1, L"C:\\Pics\\Screenshot 2027-03-05 090704"},
        {L"C:\\Pics", MARCH_5, 2, L"C:\\Pics\\Screenshot 2027-03-05 090704 (2)"},
        {L"C:\\Pics", MARCH_5, 3, L"C:\\Pics\\Screenshot 2027-03-05 090704 (3)"},
        {L"C:\\Pics", MARCH_5, 99, L"C:\\Pics\\Screenshot 2027-03-05 090704 (99)"},
        {L"D:\\\u0421\u043D\u0438\u043C\u043A\u0438", {1999, 12, 31, 23, 59, 59}, 1,
         L"D:\\\u0421\u043D\u0438\u043C\u043A\u0438\\Screenshot 1999-12-31 235959"},
        {L"C:", {2030, 1, 1, 0, 0, 0}, 10, L"C:\\Screenshot 2030-01-01 000000 (10)"},
    };
    for (const Case& c : cases) {
        wchar_t base[PATH_CAP], path[PATH_CAP], sidecar[PATH_CAP];
        // The paths below are built from base, so a failure here ends the test.
        ASSERT_EQ(snip_name_base(base, PATH_CAP, c.folder, &c.time, c.index), 1) << c.index;
        EXPECT_EQ(std::wstring(base), c.base);
        ASSERT_EQ(snip_name_path(path, PATH_CAP, base, L"jxr"), 1);
        EXPECT_EQ(std::wstring(path), std::wstring(c.base) + L".jxr");
        // The tone-mapped copy of an HDR snip: the same base as a PNG.
        ASSERT_EQ(snip_name_path(sidecar, PATH_CAP, base, L"png"), 1);
        EXPECT_EQ(std::wstring(sidecar), std::wstring(c.base) + L".png");
        // Its 16-bit HDR PNG, told apart from the tone-mapped one.
        ASSERT_EQ(snip_name_path_tagged(path, PATH_CAP, base, L" (HDR)", L"png"), 1);
        // The tag goes behind the whole base, number included, so index 2 ends in " (2)
        // (HDR).png".
        EXPECT_EQ(std::wstring(path), std::wstring(c.base) + L" (HDR).png");
    }
    // Recordings are named the same way with their own word.
    wchar_t base[PATH_CAP];
    ASSERT_EQ(snip_name_base_as(base, PATH_CAP, L"C:\\Videos", L"Recording", &MARCH_5, 2), 1);
    EXPECT_EQ(std::wstring(base), L"C:\\Videos\\Recording 2027-03-05 090704 (2)");
    EXPECT_EQ(snip_name_base_as(base, PATH_CAP, L"C:\\Videos", nullptr, &MARCH_5, 1), 0);
}

// A name that does not fit is no name at all: the buffer ends up empty, never cut.
TEST(SnipName, NoNameWhenItDoesNotFit)
{
    // This part has 29 characters and "C:\Pics" has 7, so plain_len is 36 and a buffer needs 37
    // with the terminator. A " (2)" or a ".png" adds 4 more, so plain_len + 4 is again one short.
    const size_t name_len = std::wstring(L"\\Screenshot 2027-03-05 090704").size();
    const size_t plain_len = std::wstring(L"C:\\Pics").size() + name_len;
    std::wstring long_folder(PATH_CAP - 1 - name_len, L'a');  // its plain base fills 259 characters
    long_folder[1] = L':';
    struct Case {
        const char* what;
        std::wstring folder;
        int index;
        size_t base_cap;
        const wchar_t* ext;  // null: only the base is built
        size_t path_cap;
    } cases[] = {
        {"index 0", L"C:\\Pics", 0, PATH_CAP, nullptr, 0},
        {"index 100", L"C:\\Pics", 100, PATH_CAP, nullptr, 0},
        {"base one short", L"C:\\Pics", 1, plain_len, nullptr, 0},
        {"base with number one short", L"C:\\Pics", 2, plain_len + 4, nullptr, 0},
        {"extension does not fit", L"C:\\Pics", 1, PATH_CAP, L"png", plain_len + 4},
        {"long folder, path over 259", long_folder, 1, PATH_CAP, L"png", PATH_CAP},
        {"long folder, numbered base over 259", long_folder, 2, PATH_CAP, nullptr, 0},
    };
    for (const Case& c : cases) {
        // Both buffers start with text, so an empty result proves that the failing call cleared
        // them.
        wchar_t base[PATH_CAP] = L"stale", path[PATH_CAP] = L"stale";
        int ok = snip_name_base(base, c.base_cap, c.folder.c_str(), &MARCH_5, c.index);
        if (!c.ext) {
            EXPECT_EQ(ok, 0) << c.what;
            EXPECT_EQ(base[0], 0) << c.what;
            continue;
        }
        // In the rows with an extension the base must fit, so that the failure comes from the path
        // step alone.
        ASSERT_EQ(ok, 1) << c.what;
        EXPECT_EQ(snip_name_path(path, c.path_cap, base, c.ext), 0) << c.what;
        EXPECT_EQ(path[0], 0) << c.what;
    }
    // Exact fits still work.
    wchar_t base[PATH_CAP];
    // One more than plain_len leaves room for the terminator, the smallest buffer that works.
    EXPECT_EQ(snip_name_base(base, plain_len + 1, L"C:\\Pics", &MARCH_5, 1), 1);
    EXPECT_EQ(snip_name_base(base, PATH_CAP, long_folder.c_str(), &MARCH_5, 1), 1);
    EXPECT_EQ(text_length(base), (size_t)PATH_CAP - 1);
}

} // namespace
