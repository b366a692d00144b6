/*
 * Checks how raw values from the settings file become usable ones: numbers pass through the rule
 * of their entry in g_setting_defs, positions through a signed parser and the HDR format through a
 * text match. It also pins the defaults and the uniqueness of the keys, on which looking an entry
 * up by its key depends.
 */
#include <gtest/gtest.h>

#include <string>

#include "base/text.h"
#include "settings/settings.h"

namespace {

// Casts one character at a time for the failure messages, which is right only for ASCII keys. key
// must not be null.
std::string narrow(const wchar_t* key)
{
    std::string out;
    for (size_t i = 0; key[i]; i++) out += (char)key[i];
    return out;
}

// Returns a pointer into g_setting_defs itself, or null for an unknown key. The first match wins.
const SettingDef* def_of(const wchar_t* key)
{
    for (const SettingDef& def : g_setting_defs)
        if (text_equal_nocase(def.key, key)) return &def;
    return nullptr;
}

TEST(SettingsRules, ReadValuesAreClamped)
{
    // Two kinds of rule show here. DimPercent, HdrJxrQuality and RecordFps move to the nearest
    // bound, so 61 becomes 60, while RecordAudio and DefaultMode drop an impossible value for a
    // fixed one: 7 becomes 1 and 4 becomes 0.
    struct Case {
        const wchar_t* key;
        int raw;
        int expected;
    } cases[] = {
        {L"DimPercent", 150, 90},   {L"DimPercent", -5, 0},       {L"DimPercent", 40, 40},
        {L"HdrJxrQuality", 0, 1},   {L"HdrJxrQuality", -3, 1},    {L"HdrJxrQuality", 101, 100},
        {L"RecordFps", 2, 5},       {L"RecordFps", 61, 60},       {L"RecordFps", 60, 60},
        {L"RecordAudio", 7, 1},     {L"RecordAudio", -1, 1},      {L"RecordAudio", 2, 2},
        {L"DefaultMode", 4, 0},     {L"DefaultMode", -2, 0},      {L"DefaultMode", 3, 3},
        {L"CopyToClipboard", 2, 1}, {L"CopyToClipboard", -1, 1},  {L"DebugLog", 0, 0},
    };
    for (const Case& c : cases) {
        const SettingDef* def = def_of(c.key);
        // Stops the test on an unknown key, because the next line hands def on.
        ASSERT_NE(def, nullptr) << narrow(c.key);
        EXPECT_EQ(settings_apply_rule(def, c.raw), c.expected) << narrow(c.key) << " read as " << c.raw;
    }
}

TEST(SettingsRules, SignedPositions)
{
    // More lenient than the parser for typed numbers: leading blanks, a sign and trailing text are
    // accepted. Text without a digit gives the fallback, and too large a number stops at the int
    // limits.
    struct Case {
        const wchar_t* text;
        int expected;
    } cases[] = {
        {L"-1200", -1200},    {L"  +35", 35},         {L"12px", 12},
        {L"left", SETTINGS_NO_POSITION},              {L"", SETTINGS_NO_POSITION},
        {L"-", SETTINGS_NO_POSITION},                 {L"99999999999", 2147483647},
        {L"-99999999999", -2147483647 - 1},           {nullptr, SETTINGS_NO_POSITION},
    };
    for (const Case& c : cases) EXPECT_EQ(settings_parse_signed(c.text, SETTINGS_NO_POSITION), c.expected);
}

TEST(SettingsRules, TableListsEveryKeyOnceWithItsDefault)
{
    Settings s;
    settings_defaults(&s);
    EXPECT_EQ(s.CopyToClipboard, 1);
    EXPECT_EQ(s.DimPercent, 40);
    EXPECT_EQ(s.HdrJxrQuality, 90);
    EXPECT_EQ(s.RecordFps, 30);
    EXPECT_EQ(s.RecordAudio, 1);
    EXPECT_EQ(s.SettingsX, SETTINGS_NO_POSITION);
    EXPECT_STREQ(s.RecordEncoder, L"auto");
    EXPECT_STREQ(s.Language, L"auto");
    EXPECT_STREQ(s.SaveFolder, L"");
    EXPECT_EQ(s.DebugLog, 0);
    // The first and last keys pin both ends of the table, so an entry added at the end shows up
    // here.
    EXPECT_STREQ(g_setting_defs[0].key, L"CopyToClipboard");
    EXPECT_STREQ(g_setting_defs[SETTINGS_KEY_COUNT - 1].key, L"DebugLog");
    // Compares each pair once, ignoring case as the lookup does; keys differing only in case would
    // hide one another.
    for (int i = 0; i < SETTINGS_KEY_COUNT; i++)
        for (int j = i + 1; j < SETTINGS_KEY_COUNT; j++)
            EXPECT_FALSE(text_equal_nocase(g_setting_defs[i].key, g_setting_defs[j].key)) << i << " " << j;
}

} // namespace

namespace {

// HdrFormat is free text in the file: what a hand-edited value means, and what goes back.
TEST(SettingsRules, HdrFormatText)
{
    // known tells a real "jxr" from text that merely falls back to it. A trailing blank is enough
    // to make "png " unknown.
    struct Case {
        const wchar_t* text;
        int format, known;
    } cases[] = {
        {L"jxr", HDR_FORMAT_JXR, 1}, {L"png", HDR_FORMAT_PNG, 1},  {L"both", HDR_FORMAT_BOTH, 1},
        {L"PNG", HDR_FORMAT_PNG, 1}, {L"Both", HDR_FORMAT_BOTH, 1}, {L"", HDR_FORMAT_JXR, 0},
        {L"png ", HDR_FORMAT_JXR, 0}, {L"avif", HDR_FORMAT_JXR, 0}, {nullptr, HDR_FORMAT_JXR, 0},
    };
    for (const Case& c : cases) {
        // Starts at neither 0 nor 1, so a call that leaves known unwritten fails.
        int known = -1;
        EXPECT_EQ(settings_hdr_format(c.text, &known), c.format) << (c.text ? c.text : L"(null)");
        EXPECT_EQ(known, c.known) << (c.text ? c.text : L"(null)");
    }
    EXPECT_STREQ(settings_hdr_format_key(HDR_FORMAT_BOTH), L"both");
    EXPECT_STREQ(settings_hdr_format_key(HDR_FORMAT_PNG), L"png");
    EXPECT_STREQ(settings_hdr_format_key(7), L"jxr");
    Settings s;
    settings_defaults(&s);
    EXPECT_STREQ(s.HdrFormat, L"jxr");
}

} // namespace
