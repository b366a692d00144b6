/*
 * Checks the two steps behind a log line: log_message_vformat formats a wide message and cuts it
 * to LOG_MESSAGE_MAX characters, and log_line_build puts the time stamp before it, turns it into
 * UTF-8 and ends it with CR LF. Two helpers run these steps in stack buffers and return strings,
 * so a test can chain them or give the builder a message directly.
 */
#include <gtest/gtest.h>

#include <string>

#include "base/log_line.h"
#include "base/text.h"

namespace {

// A cap below LOG_LINE_BYTES plays a short buffer; a larger one would overrun the array. The
// string is made from the returned length, so a result of 0 gives "".
std::string build(const LogStamp& stamp, const std::wstring& message, size_t cap = LOG_LINE_BYTES)
{
    char line[LOG_LINE_BYTES];
    size_t n = log_line_build(line, cap, &stamp, message.c_str());
    return std::string(line, n);
}

std::wstring format_message(const wchar_t* fmt, ...)
{
    wchar_t message[LOG_MESSAGE_MAX + 1];
    va_list args;
    va_start(args, fmt);
    log_message_vformat(message, fmt, args);
    va_end(args);
    return message;
}

TEST(LogLine, StampMessageAndLineEnd)
{
    struct Case {
        LogStamp stamp;
        std::wstring message;
        std::string expected;
    } cases[] = {
        {{14, 3, 7, 412}, L"snip: trigger=3", "14:03:07.412  snip: trigger=3\r\n"},
        {{0, 0, 0, 5}, L"", "00:00:00.005  \r\n"},
        {{23, 59, 59, 999}, L"---- start ----", "23:59:59.999  ---- start ----\r\n"},
        {{9, 1, 2, 30}, L"save: C:\\\u041A\u0430\u0440\u0442\u0438\u043D\u043A\u0438\\a.png",
         "09:01:02.030  save: C:\\\xD0\x9A\xD0\xB0\xD1\x80\xD1\x82\xD0\xB8\xD0\xBD\xD0\xBA\xD0\xB8\\a.png\r\n"},
    };
    for (const Case& c : cases) EXPECT_EQ(build(c.stamp, c.message), c.expected);
}

TEST(LogLine, LongMessageKeepsItsFirst1023Characters)
{
    std::wstring long_text(1500, L'x');
    long_text[1022] = L'E';  // last character kept
    long_text[1023] = L'C';  // first character cut
    std::wstring message = format_message(L"%s", long_text.c_str());
    ASSERT_EQ(message.size(), 1023u);
    EXPECT_EQ(message.back(), L'E');

    std::string line = build({1, 2, 3, 4}, message);
    // The stamp takes 14 bytes, 12 for 01:02:03.004 and two blanks; each ASCII letter takes one
    // and the line end two.
    EXPECT_EQ(line.size(), 14u + 1023u + 2u);
    EXPECT_EQ(line.substr(line.size() - 3), "E\r\n");
}

// 1023 Cyrillic letters need 2046 bytes: the line would not fit in one write buffer. It is
// cut at a letter boundary instead of being dropped, and still ends the line.
TEST(LogLine, LongNonAsciiMessageIsCutNotDropped)
{
    std::wstring cyrillic(LOG_MESSAGE_MAX, L'\u0416');
    std::string line = build({12, 0, 0, 0}, cyrillic);
    ASSERT_GT(line.size(), 2000u);
    EXPECT_LE(line.size(), (size_t)LOG_LINE_BYTES - 1);
    EXPECT_EQ(line.substr(line.size() - 2), "\r\n");
    // Takes off the 14 bytes of stamp and the 2 of line end. U+0416 is D0 96 in UTF-8, so an odd
    // length would mean a cut inside a letter.
    std::string body = line.substr(14, line.size() - 16);
    EXPECT_EQ(body.size() % 2, 0u) << "a two-byte letter was split";
    EXPECT_EQ((unsigned char)body[0], 0xD0);
}

TEST(LogLine, NoRoomForAStampWritesNothing)
{
    // Ten bytes cannot hold the 14-byte stamp, and the result is then empty rather than part of a
    // stamp.
    EXPECT_EQ(build({1, 2, 3, 4}, L"x", 10), "");
}

} // namespace
