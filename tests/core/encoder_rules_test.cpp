/*
 * Checks the rules that choose a video codec for a recording, along with the codec's setting keys
 * and display names, its bit rate and the key for cached encoder results. The ranking and
 * next-codec tests depend on the global g_encoder_table, so they refill it through set_usable
 * before each row and clear it when done. The other tests work from arguments alone.
 */
#include <gtest/gtest.h>

#include <string>

#include "record/encoder_rules.h"

namespace {

// Sets the usable flags from three letters, H.264 first: "1.1" = H.264 and HEVC 10-bit.
void set_usable(const char* flags)
{
    // Replacing the whole table drops flags left by the previous row. The index codec - 1 relies
    // on CODEC_H264 being 1 with the HEVC codecs right after it, and flags must have three
    // characters; anything but '1' means not usable.
    g_encoder_table = EncoderTable{};
    for (int codec = CODEC_H264; codec <= CODEC_HEVC10; codec++) g_encoder_table.usable[codec] = flags[codec - 1] == '1';
}

TEST(EncoderKeys, ParseKeyAndNames)
{
    // Case is ignored, but the whole text has to match: a missing digit, an extra digit or a
    // trailing space gives CODEC_AUTO, just as null and empty text do.
    struct Case {
        const wchar_t* text;
        VideoCodec codec;
    } parse[] = {
        {L"h264", CODEC_H264}, {L"H264", CODEC_H264},     {L"hevc8", CODEC_HEVC8}, {L"HeVc10", CODEC_HEVC10},
        {L"auto", CODEC_AUTO}, {L"", CODEC_AUTO},         {nullptr, CODEC_AUTO},   {L"h265", CODEC_AUTO},
        {L"hevc", CODEC_AUTO}, {L"hevc10 ", CODEC_AUTO},  {L"hevc100", CODEC_AUTO},
    };
    for (const Case& c : parse) EXPECT_EQ(encoder_parse_key(c.text), c.codec) << (c.text ? c.text : L"(null)");

    // Values outside the real choices still get usable text, "auto" as key and "(none)" as display
    // name, so callers need no range check of their own.
    struct Name {
        int codec;
        const wchar_t* key;
        const wchar_t* ui;
    } names[] = {
        {-1, L"auto", L"(none)"},
        {CODEC_AUTO, L"auto", L"Automatic (best available)"},
        {CODEC_H264, L"h264", L"H.264, 8-bit"},
        {CODEC_HEVC8, L"hevc8", L"HEVC, 8-bit"},
        {CODEC_HEVC10, L"hevc10", L"HEVC, 10-bit HDR"},
        {CODEC_NONE, L"auto", L"(none)"},
        {17, L"auto", L"(none)"},
    };
    for (const Name& n : names) {
        EXPECT_EQ(std::wstring(encoder_key(n.codec)), n.key) << n.codec;
        EXPECT_EQ(std::wstring(encoder_ui_name(n.codec)), n.ui) << n.codec;
        // What the settings dialog writes reads back as the same choice.
        if (n.codec >= CODEC_AUTO && n.codec <= CODEC_HEVC10) {
            // CODEC_NONE and out-of-range values are left out because their key, "auto", reads
            // back as CODEC_AUTO.
            EXPECT_EQ(encoder_parse_key(encoder_key(n.codec)), n.codec);
        }
    }
}

// Automatic choice over every combination of working encoders, for SDR and HDR recordings.
TEST(EncoderRank, AutomaticChoiceForEveryCombination)
{
    // The eight rows cover all settings of three flags. SDR prefers H.264, then HEVC 8-bit, then
    // HEVC 10-bit. HDR takes HEVC 10-bit first, then H.264, then HEVC 8-bit, so "110" gives H.264
    // for both.
    struct Case {
        const char* usable;  // H.264, HEVC 8-bit, HEVC 10-bit
        int sdr, hdr;
    } cases[] = {
        {"000", CODEC_NONE, CODEC_NONE},     {"100", CODEC_H264, CODEC_H264},
        {"010", CODEC_HEVC8, CODEC_HEVC8},   {"001", CODEC_HEVC10, CODEC_HEVC10},
        {"110", CODEC_H264, CODEC_H264},     {"101", CODEC_H264, CODEC_HEVC10},
        {"011", CODEC_HEVC8, CODEC_HEVC10},  {"111", CODEC_H264, CODEC_HEVC10},
    };
    for (const Case& c : cases) {
        set_usable(c.usable);
        // Starts at a value the function should not report, so finding 0 afterwards proves that
        // the call wrote it.
        int refused = -1;
        EXPECT_EQ(encoder_rank(CODEC_AUTO, 0, &refused), c.sdr) << c.usable;
        EXPECT_EQ(refused, 0);
        EXPECT_EQ(encoder_rank(CODEC_AUTO, 1, &refused), c.hdr) << c.usable;
        // A choice the settings never write (the "(none)" slot, junk) ranks like automatic.
        EXPECT_EQ(encoder_rank(CODEC_NONE, 1, nullptr), c.hdr) << c.usable;
        // The refused pointer is optional; null is passed when the caller doesn't need the answer.
        EXPECT_EQ(encoder_rank(-3, 0, nullptr), c.sdr) << c.usable;

        // An explicit choice is kept when it works, whatever the display; otherwise it is
        // reported as refused and the ranking decides.
        for (int choice = CODEC_H264; choice <= CODEC_HEVC10; choice++) {
            for (int hdr = 0; hdr <= 1; hdr++) {
                // With "100" and HEVC 10-bit chosen for HDR, the choice doesn't work, so H.264 is
                // expected and refused must be 1.
                int expected = c.usable[choice - 1] == '1' ? choice : (hdr ? c.hdr : c.sdr);
                EXPECT_EQ(encoder_rank(choice, hdr, &refused), expected) << c.usable << " choice " << choice;
                EXPECT_EQ(refused, c.usable[choice - 1] == '1' ? 0 : 1);
            }
        }
    }
    // The table outlives this test, so it is emptied to keep the flags from reaching others.
    g_encoder_table = EncoderTable{};
}

TEST(EncoderRank, NextUsableSkipsTheCurrentCodec)
{
    // Codecs on either side of the current one can be found: with "111", H.264 leads to HEVC 8-bit
    // and HEVC 10-bit leads back to H.264. If only the current codec works, the answer is
    // CODEC_NONE, not the same codec again.
    struct Case {
        const char* usable;
        int current, next;
    } cases[] = {
        {"111", CODEC_HEVC10, CODEC_H264}, {"111", CODEC_H264, CODEC_HEVC8}, {"011", CODEC_HEVC10, CODEC_HEVC8},
        {"001", CODEC_HEVC10, CODEC_NONE}, {"000", CODEC_AUTO, CODEC_NONE},  {"001", CODEC_AUTO, CODEC_HEVC10},
        {"100", CODEC_NONE, CODEC_H264},
    };
    for (const Case& c : cases) {
        set_usable(c.usable);
        EXPECT_EQ(encoder_next_usable(c.current), c.next) << c.usable << " after " << c.current;
    }
    g_encoder_table = EncoderTable{};
}

TEST(EncoderRates, BitRateFormulaAndClamps)
{
    // The rate is width x height x fps times 0.12 for H.264, 0.078 for HEVC 8-bit and 0.1053 for
    // HEVC 10-bit, held between 2000000 and 40000000. 1920 x 1080 x 30 is 62208000, which gives
    // 7464960 for H.264. The last row's product, 16106127360, no longer fits 32 bits.
    struct Case {
        uint32_t width, height, fps;
        uint32_t h264, hevc8, hevc10;
    } cases[] = {
        {1920, 1080, 30, 7464960, 4852224, 6550502},
        {1280, 720, 30, 3317760, 2156544, 2911334},
        {320, 240, 30, 2000000, 2000000, 2000000},
        {3840, 2160, 60, 40000000, 38817792, 40000000},
        {2, 2, 5, 2000000, 2000000, 2000000},
        {16384, 16384, 60, 40000000, 40000000, 40000000},  // no overflow on huge areas
    };
    for (const Case& c : cases) {
        EXPECT_EQ(encoder_bit_rate(CODEC_H264, c.width, c.height, c.fps), c.h264) << c.width << "x" << c.height;
        EXPECT_EQ(encoder_bit_rate(CODEC_HEVC8, c.width, c.height, c.fps), c.hevc8) << c.width << "x" << c.height;
        EXPECT_EQ(encoder_bit_rate(CODEC_HEVC10, c.width, c.height, c.fps), c.hevc10) << c.width << "x" << c.height;
    }
}

TEST(EncoderCache, KeyNamesAdapterAndDriverVersion)
{
    wchar_t key[ENCODER_CACHE_KEY_CAP];
    ASSERT_EQ(encoder_cache_key(key, ENCODER_CACHE_KEY_CAP, L"Example GPU 5", 0x001F00020003ABCDull), 1);
    // Description, a space, then the version as 16 upper-case hex digits with leading zeros, so
    // the version part has a fixed length.
    EXPECT_EQ(std::wstring(key), L"Example GPU 5 001F00020003ABCD");
    ASSERT_EQ(encoder_cache_key(key, ENCODER_CACHE_KEY_CAP, L"", 0), 1);
    EXPECT_EQ(std::wstring(key), L" 0000000000000000");
    // A null description drops the version too: 0x1234 does not appear in the key.
    ASSERT_EQ(encoder_cache_key(key, ENCODER_CACHE_KEY_CAP, nullptr, 0x1234), 1);
    EXPECT_EQ(std::wstring(key), L"unknown");
    // A description that cannot fit is reported, not silently made into another adapter's key.
    std::wstring huge(300, L'x');
    // The version comes last, so cutting the text to fit would lose it and give different drivers
    // one key.
    EXPECT_EQ(encoder_cache_key(key, ENCODER_CACHE_KEY_CAP, huge.c_str(), 1), 0);
}

}  // namespace
