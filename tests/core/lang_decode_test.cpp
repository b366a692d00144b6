/*
 * Checks how the bytes of a language file become text: the encoding is taken from the byte order
 * mark, with UTF-8 when there is none, and damaged UTF-16 is refused with the place of the fault.
 * The decode helper copies the text out and frees it, so the table tests compare plain values. The
 * last test goes on through lang_parse_text to the translated texts, which live in a table shared
 * by the whole process and so are cleared around each round.
 */
#include <gtest/gtest.h>

#include <string>

#include "base/heap.h"
#include "lang/lang_parse.h"
#include "lang/strings.h"
#include "tests/support/utf16_bytes.h"

namespace {

const bool LE = false, BE = true;  // the byte order of test_utf16_file

// After decode returns, result.text has been freed and is fit only for a null check; the
// characters to compare are in text.
struct Decoded {
    LangDecodeStatus status;
    LangDecoded result;
    std::wstring text;
};

// Reads result.text whatever the status, so lang_decode_file has to set it on refused files too.
Decoded decode(const std::string& bytes)
{
    Decoded d;
    d.status = lang_decode_file((const unsigned char*)bytes.data(), bytes.size(), &d.result);
    // Copied by length, so a terminator is not relied on and a zero inside the text would not cut
    // it short.
    if (d.result.text) d.text.assign(d.result.text, d.result.len);
    heap_free(d.result.text);
    return d;
}

// Only the first mark is dropped. In bad UTF-8 each faulty byte becomes its own U+FFFD: E9 opens a
// sequence that FF cannot continue, and FF is never valid, hence two.
TEST(LangDecode, EncodingsAndTheirByteOrderMarks)
{
    struct Case {
        const char* name;
        std::string bytes;
        LangEncoding encoding;
        std::wstring text;
    } cases[] = {
        {"UTF-8 without a mark", "K=\xC3\xBC", LANG_UTF8, L"K=\u00FC"},
        {"UTF-8 mark skipped", "\xEF\xBB\xBFK=\xC3\xBC", LANG_UTF8, L"K=\u00FC"},
        {"one byte", "K", LANG_UTF8, L"K"},
        {"bad UTF-8 replaced", "K=\xE9\xFF", LANG_UTF8, L"K=\uFFFD\uFFFD"},
        {"UTF-16 LE", test_utf16_file(LE, u"K=\u00FC\u0416\r\n"), LANG_UTF16LE, L"K=\u00FC\u0416\r\n"},
        {"UTF-16 BE", test_utf16_file(BE, u"K=\u00FC\u0416\r\n"), LANG_UTF16BE, L"K=\u00FC\u0416\r\n"},
        {"UTF-16 LE pair", test_utf16_file(LE, u"K=\U0001F600!"), LANG_UTF16LE, L"K=\U0001F600!"},
        {"UTF-16 BE pair", test_utf16_file(BE, u"\U0001F600"), LANG_UTF16BE, L"\U0001F600"},
        {"UTF-16 keeps a later mark as text", test_utf16_file(LE, u"\uFEFFK"), LANG_UTF16LE, L"\uFEFFK"},
        {"UTF-16 noncharacters are text", test_utf16_file(LE, u"\uFFFF\uFFFE"), LANG_UTF16LE, L"\uFFFF\uFFFE"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Decoded d = decode(c.bytes);
        ASSERT_EQ(d.status, LANG_DECODE_OK);
        EXPECT_EQ(d.result.encoding, c.encoding);
        EXPECT_EQ(d.text, c.text);
    }
}

// Damaged UTF-16 is refused whole, and the fault is placed for the log.
TEST(LangDecode, DamagedOrEmptyFilesGiveNoText)
{
    struct Case {
        const char* name;
        std::string bytes;
        LangDecodeStatus status;
        // Counted in bytes from the start of the file, mark included: after the 2-byte mark, K and
        // = fill bytes 2 to 5, so a bad third unit is at 6. In the case of BE text behind a LE
        // mark, the bytes 00 4B 00 3D 00 D8 read as 4B00, 3D00 and D800, and that last one is a
        // high surrogate with nothing after it.
        size_t fault_offset;
    } cases[] = {
        {"no bytes", "", LANG_DECODE_EMPTY, 0},
        {"UTF-8 mark only", "\xEF\xBB\xBF", LANG_DECODE_EMPTY, 0},
        {"UTF-16 LE mark only", test_utf16_file(LE, u""), LANG_DECODE_EMPTY, 0},
        {"UTF-16 BE mark only", test_utf16_file(BE, u""), LANG_DECODE_EMPTY, 0},
        {"UTF-16 mark and one byte", test_utf16_file(LE, u"") + "K", LANG_DECODE_ODD_LENGTH, 2},
        {"UTF-16 last unit cut", test_utf16_file(LE, u"K=v") + "\n", LANG_DECODE_ODD_LENGTH, 8},
        {"high surrogate at the end", test_utf16_file(LE, {u'K', u'=', 0xD83D}), LANG_DECODE_BAD_SURROGATE, 6},
        {"high surrogate before a letter", test_utf16_file(BE, {u'K', 0xD83D, u'A'}), LANG_DECODE_BAD_SURROGATE, 4},
        {"two high surrogates", test_utf16_file(LE, {0xD83D, 0xD83D, 0xDE00}), LANG_DECODE_BAD_SURROGATE, 2},
        {"low surrogate alone", test_utf16_file(LE, {u'K', u'=', 0xDE00, u'A'}), LANG_DECODE_BAD_SURROGATE, 6},
        {"low before high", test_utf16_file(BE, {0xDE00, 0xD83D}), LANG_DECODE_BAD_SURROGATE, 2},
        {"BE text behind a LE mark", "\xFF\xFE" + test_utf16_file(BE, u"K=\u00D8").substr(2), LANG_DECODE_BAD_SURROGATE,
         6},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Decoded d = decode(c.bytes);
        EXPECT_EQ(d.status, c.status);
        // Holds even when good text came before the fault.
        EXPECT_EQ(d.result.text, nullptr);
        // An empty file has no fault to place, so the zeros in the table are not compared.
        if (c.status != LANG_DECODE_EMPTY) {
            EXPECT_EQ(d.result.fault_offset, c.fault_offset);
        }
    }
}

// What a user notices: a file saved as "Unicode" translates as well as one saved as UTF-8,
// with no keys reported as unrecognised.
TEST(LangDecode, Utf16FilesTranslateLikeUtf8)
{
    const std::u16string file = u"# Deutsch\r\n[de]\r\nMENU_EXIT = Beenden\r\nMENU_ABOUT=\u00DCber \U0001F600\r\n";
    for (bool order : {LE, BE}) {
        SCOPED_TRACE(order == LE ? "LE" : "BE");
        // Without this, translations left by the LE round could make the BE round pass.
        lang_overrides_clear();
        std::string bytes = test_utf16_file(order, file);
        LangDecoded d;
        ASSERT_EQ(lang_decode_file((const unsigned char*)bytes.data(), bytes.size(), &d), LANG_DECODE_OK);
        LangParseCounts counts = lang_parse_text(d.text, d.len);
        // Freed before the texts are looked up, so the table must hold copies of its own.
        heap_free(d.text);
        // The two MENU_ lines; neither the comment nor the section line may count, here or as
        // unrecognised.
        EXPECT_EQ(counts.recognised, 2);
        EXPECT_EQ(counts.unrecognised, 0);
        EXPECT_STREQ(lang_text(MENU_EXIT), L"Beenden");
        EXPECT_STREQ(lang_text(MENU_ABOUT), L"\u00DCber \U0001F600");
    }
    lang_overrides_clear();
}

} // namespace
