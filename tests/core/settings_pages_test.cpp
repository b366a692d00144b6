/*
 * Runs the decisions behind the settings dialog as plain function calls, with no window involved:
 * which page holds a control, where focus goes, what typed text becomes, what the codec list shows
 * and where the dialog is placed. Most tests walk a local table of cases and print the row's text
 * when one fails. Control ids, page numbers and focus bits all refer to g_settings_pages, so a
 * change to that table reaches several tests here. The storing tests share one rule: a setting's
 * text is rewritten only when the pick means something else than the text already does.
 */
#include <gtest/gtest.h>

#include <initializer_list>
#include <string>
#include <vector>

#include "record/encoder_rules.h"
#include "settings/settings.h"
#include "settings/settings_controls.h"
#include "settings/settings_pages.h"

namespace {

// The id table samples eleven placed controls; the sum of the page counts covers the rest, so a
// control added to or dropped from a page changes the total.
TEST(SettingsPages, EveryControlOnOnePageAndStepping)
{
    // Page -1 means the control belongs to no page, as with the tab strip, Apply and an unknown
    // id.
    struct Case {
        int id, page;
    } cases[] = {
        {IDC_COPYCLIP, 0}, {IDC_AUTOSTART, 0}, {IDC_LANGUAGE, 0}, {IDC_HDR_STATUS, 1}, {IDC_HDRFORMAT, 1},
        {IDC_FORCESDR, 1},
        {IDC_RECAUDIO, 2}, {IDC_RECMUX, 2},    {IDC_HOOKWSS, 3},  {IDC_PRTSCFULL, 3},  {IDC_DEBUGLOG, 4},
        {IDC_TABS, -1},    {1, -1}, {IDC_APPLY, -1},  {9999, -1},
    };
    for (const Case& c : cases) EXPECT_EQ(settings_page_of(c.id), c.page) << c.id;
    int total = 0;
    for (const SettingsPage& p : g_settings_pages) total += p.count;
    EXPECT_EQ(total, 37) << "the 41 controls less the tab strip, OK, Cancel and Apply";

    // Stepping wraps at both ends of pages 0 to 4. A page out of range is first brought to 0 and
    // then stepped: 7 with step 1 gives 1, where a bare modulo would give 3.
    struct Step {
        int page, step, next;
    } steps[] = {{0, -1, 4}, {4, 1, 0}, {2, 1, 3}, {2, -1, 1}, {7, 1, 1}, {-1, -1, 4}};
    for (const Step& s : steps) EXPECT_EQ(settings_page_step(s.page, s.step), s.next) << s.page << s.step;
    // Out of range falls back to the first page, not to the nearest one, which would be 4.
    EXPECT_EQ(settings_page_clamp(5), 0);
    EXPECT_EQ(settings_page_clamp(3), 3);
}

// Bits of a page's controls, in the page table's order.
uint32_t bits(std::initializer_list<int> indices)
{
    // bits({4, 7, 8}) gives 16 + 128 + 256 = 400. An index has to stay below 32, since shifting 1u
    // further is undefined.
    uint32_t mask = 0;
    for (int i : indices) mask |= 1u << i;
    return mask;
}

TEST(SettingsPages, FocusAfterAPageSwitch)
{
    // The HDR page: status label, HDR file, its format, sidecar, roll-off, quality label, quality,
    // HDR recording, force SDR.
    const uint32_t hdr_all = bits({1, 2, 3, 4, 6, 7, 8}), hdr_no_files = bits({4, 7, 8});
    // A set bit in focusable says the control at that index of the new page can take focus, and
    // the lowest set bit wins. hdr_all starts at bit 1, which is IDC_JXR; hdr_no_files starts at
    // bit 4, which is IDC_ROLLOFF. on_strip says focus was on the tab strip before the switch.
    struct Case {
        const char* what;
        int old_page, page, on_strip;
        uint32_t focusable;
        int focus;  // 0: left where it is
    } cases[] = {
        {"from a page: the new page's first control that can take it", 0, 1, 0, hdr_all, IDC_JXR},
        {"labels and disabled boxes passed over", 0, 1, 0, hdr_no_files, IDC_ROLLOFF},
        {"the first control itself", 1, 0, 0, bits({0, 1}), IDC_COPYCLIP},
        {"the tab strip keeps it", 0, 1, 1, hdr_all, 0},
        {"the same page again: left where it is", 1, 1, 0, hdr_all, 0},
        {"nothing on the page can take it: the tab strip", 3, 4, 0, 0, IDC_TABS},
        {"bits past the page's controls count for nothing", 3, 4, 0, bits({2, 5}), IDC_TABS},
    };
    for (const Case& c : cases)
        EXPECT_EQ(settings_focus_after_switch(c.old_page, c.page, c.on_strip, c.focusable), c.focus) << c.what;
}

TEST(SettingsPages, TypedNumbersBecomeSettings)
{
    // Parsing and clamping are separate steps: parsing takes bare digits only, so a sign, a
    // leading blank or a trailing letter refuses the whole text. Clamping then brings the number
    // into the field's range, so 95 for NUMBER_DIM becomes 90 and 2 for NUMBER_FPS becomes 5.
    struct Case {
        const wchar_t* text;
        SettingsNumber field;
        int parsed, value;
    } cases[] = {
        {L"95", NUMBER_DIM, 1, 90},          {L"0", NUMBER_DIM, 1, 0},          {L"", NUMBER_DIM, 0, 0},
        {L"-5", NUMBER_DIM, 0, 0},           {L"4x", NUMBER_DIM, 0, 0},         {L" 5", NUMBER_DIM, 0, 0},
        {L"0", NUMBER_QUALITY, 1, 1},        {L"250", NUMBER_QUALITY, 1, 100},  {L"85", NUMBER_QUALITY, 1, 85},
        {L"2", NUMBER_FPS, 1, 5},            {L"120", NUMBER_FPS, 1, 60},       {L"30", NUMBER_FPS, 1, 30},
        {L"99999999999999999999", NUMBER_FPS, 1, 60},  // saturates instead of wrapping to a small number
    };
    for (const Case& c : cases) {
        // If parsing reported success without writing v, 12345 would clamp to the field's upper
        // bound and rows such as 85 or 30 would fail.
        uint32_t v = 12345;
        ASSERT_EQ(settings_parse_unsigned(c.text, &v), c.parsed) << c.text;
        // Refused text leaves no number to clamp, so the value column of those rows is not read.
        if (c.parsed) {
            EXPECT_EQ(settings_number_clamp(c.field, v), c.value) << c.text;
        }
    }
    // A stored value outside 0 to 2 selects item 1, which is also the default of RecordAudio.
    struct Audio {
        int stored, item;
    } audio[] = {{0, 0}, {1, 1}, {2, 2}, {7, 1}, {-1, 1}};
    for (const Audio& a : audio) EXPECT_EQ(settings_audio_item(a.stored), a.item) << a.stored;
}

TEST(SettingsPages, ApplyLightsUpOnRealChangesOnly)
{
    // The same text notice from IDC_DIM lights Apply with filling 0 and leaves it dark with
    // filling 1. A click on a browse button changes nothing by itself; the changed text of
    // IDC_FOLDER is what counts.
    struct Case {
        int id;
        SettingsNotice notice;
        int filling, lights;
    } cases[] = {
        {IDC_COPYCLIP, NOTICE_CLICK, 0, 1},  {IDC_DIM, NOTICE_TEXT, 0, 1},      {IDC_RECENC, NOTICE_SELECTION, 0, 1},
        {IDC_DIM, NOTICE_TEXT, 1, 0},        {IDC_BROWSE, NOTICE_CLICK, 0, 0},  {IDC_VIDBROWSE, NOTICE_CLICK, 0, 0},
        {IDC_DIM, NOTICE_OTHER, 0, 0},       {IDC_APPLY, NOTICE_CLICK, 0, 0},   {IDC_TABS, NOTICE_CLICK, 0, 0},
        {IDC_FOLDER, NOTICE_TEXT, 0, 1},
    };
    for (const Case& c : cases)
        EXPECT_EQ(settings_lights_apply(c.id, c.notice, c.filling), c.lights) << c.id << " " << c.notice;
}

TEST(SettingsPages, EncoderListKeepsTheStoredChoiceWhileTheProbeRuns)
{
    const int A = CODEC_AUTO, H = CODEC_H264, E8 = CODEC_HEVC8, E10 = CODEC_HEVC10;
    // For stored and picked, -1 or a codec: picked is -1 until the user chooses. selected is an
    // index into kinds, not a codec, so E10 in {A, H, E8, E10} is 3. A pick goes before the stored
    // codec, but once the probe is done an unusable pick is reset to -1 and the stored codec is
    // selected again, as with pick E8 and stored H under "101".
    struct Case {
        const char* what;
        int probe_done;
        const char* usable;  // H.264, HEVC 8-bit, HEVC 10-bit
        int stored, picked;
        std::vector<int> kinds;
        int selected, picked_after;
    } cases[] = {
        {"running: the stored codec is listed and selected", 0, "000", E8, -1, {A, E8}, 1, -1},
        {"running: automatic (or text that is no codec) stored", 0, "000", A, -1, {A}, 0, -1},
        {"running: the user picked automatic", 0, "000", E10, A, {A, E10}, 0, A},
        {"running: a half-filled table is not read", 0, "111", H, -1, {A, H}, 1, -1},
        {"done: every codec usable", 1, "111", E10, -1, {A, H, E8, E10}, 3, -1},
        {"done: the stored codec did not probe clean", 1, "101", E8, -1, {A, H, E10}, 0, -1},
        {"done: the pick made meanwhile stays", 1, "111", E8, A, {A, H, E8, E10}, 0, A},
        {"done: a pick that did not probe clean is dropped", 1, "101", H, E8, {A, H, E10}, 1, -1},
        {"done: no codec works", 1, "000", H, -1, {A}, 0, -1},
    };
    for (const Case& c : cases) {
        // The text "101" becomes {0, 1, 0, 1}. Slot 0 stays 0 although each expected list begins
        // with automatic, so automatic must be offered without asking this table.
        int32_t usable[4] = {0, c.usable[0] == '1', c.usable[1] == '1', c.usable[2] == '1'};
        SettingsEncoderList list = settings_encoder_list(c.probe_done, usable, c.stored, c.picked);
        // Only the first count entries of kinds are compared; what lies behind them is not part of
        // the result.
        EXPECT_EQ(std::vector<int>(list.kinds, list.kinds + list.count), c.kinds) << c.what;
        EXPECT_EQ(list.selected, c.selected) << c.what;
        EXPECT_EQ(list.picked, c.picked_after) << c.what;
    }
}

TEST(SettingsPages, EncoderStoredOnlyWhenTheUserPickedAnotherCodec)
{
    // The comparison is by meaning, not by spelling. A pick of -1 (none made) or 7 (no codec)
    // writes nothing, so text such as "av1" survives until the user really chooses another codec.
    struct Case {
        const wchar_t* stored;
        int picked;
        const wchar_t* written;  // null: the stored text stays as it is
    } cases[] = {
        {L"hevc8", -1, nullptr},       {L"", -1, nullptr},           {L"av1", -1, nullptr},
        {L"hevc8", CODEC_AUTO, L"auto"}, {L"auto", CODEC_H264, L"h264"}, {L"hevc8", CODEC_HEVC10, L"hevc10"},
        {L"HEVC8", CODEC_HEVC8, nullptr},  // the codec it already means, in its own letter case
        {L"", CODEC_AUTO, nullptr},        // empty and unknown text already mean automatic
        {L"av1", CODEC_AUTO, nullptr},     {L"hevc8", 7, nullptr},
    };
    for (const Case& c : cases) {
        const wchar_t* written = settings_encoder_to_store(c.stored, c.picked);
        // A null result means keep the text. It is turned into "(kept)" because building a
        // std::wstring from a null pointer is undefined.
        EXPECT_EQ(std::wstring(written ? written : L"(kept)"), std::wstring(c.written ? c.written : L"(kept)"))
            << "stored \"" << std::wstring(c.stored) << "\", picked " << c.picked;
    }
}

TEST(SettingsPages, HdrFormatStoredOnlyWhenTheUserPickedAnotherFormat)
{
    const int J = HDR_FORMAT_JXR, P = HDR_FORMAT_PNG, B = HDR_FORMAT_BOTH;
    // Letter case and unknown text are settled before comparing: "PNG" with J picked is a real
    // change and writes "jxr", while "bogus" with J picked already means that and stays.
    struct Case {
        const wchar_t* stored;
        int picked;
        const wchar_t* written;  // null: the stored text stays as it is
    } cases[] = {
        {L"jxr", J, nullptr},     {L"png", P, nullptr},    {L"both", B, nullptr},
        {L"Both", B, nullptr},    // the format it already means, in its own letter case
        {L"bogus", J, nullptr},   {L"", J, nullptr},       // unknown and empty text already mean JPEG XR
        {L"jxr", P, L"png"},      {L"png", B, L"both"},    {L"both", J, L"jxr"},
        {L"bogus", P, L"png"},    {L"PNG", J, L"jxr"},
        {L"png", -1, nullptr},    {L"png", 3, nullptr},    // no selection, or an item that is no format
    };
    for (const Case& c : cases) {
        const wchar_t* written = settings_hdr_format_to_store(c.stored, c.picked);
        EXPECT_EQ(std::wstring(written ? written : L"(kept)"), std::wstring(c.written ? c.written : L"(kept)"))
            << "stored \"" << std::wstring(c.stored) << "\", picked " << c.picked;
    }
}

TEST(SettingsPages, EnablingRules)
{
    const int J = HDR_FORMAT_JXR, P = HDR_FORMAT_PNG, B = HDR_FORMAT_BOTH;
    // The quality box needs files saved, the HDR file on and a format other than PNG alone; mux
    // needs both sound and the WAV. With audio 2 and wav 0, the WAV box stays enabled and only mux
    // goes off. The expected values are filled in by position, so reordering the members of
    // SettingsEnabled would shift them.
    struct Case {
        const char* what;
        int save, jxr, format, prtsc, audio, wav;
        SettingsEnabled e;  // folder, HDR format, sidecar, quality, PrtScn full, WAV, mux
    } cases[] = {
        {"everything on", 1, 1, J, 1, 1, 1, {1, 1, 1, 1, 1, 1, 1}},
        {"no files: no folder, no HDR file or its options", 0, 1, J, 1, 1, 1, {0, 0, 0, 0, 1, 1, 1}},
        {"no HDR file: neither its format nor its options", 1, 0, B, 1, 1, 1, {1, 0, 0, 0, 1, 1, 1}},
        {"a PNG only: no quality, the sidecar stays", 1, 1, P, 1, 1, 1, {1, 1, 1, 0, 1, 1, 1}},
        {"both files: the JPEG XR has its quality", 1, 1, B, 1, 1, 1, {1, 1, 1, 1, 1, 1, 1}},
        {"no selection counts as JPEG XR", 1, 1, -1, 1, 1, 1, {1, 1, 1, 1, 1, 1, 1}},
        {"PrtScn not taken over", 1, 1, J, 0, 1, 1, {1, 1, 1, 1, 0, 1, 1}},
        {"no sound: neither WAV box", 1, 1, J, 1, 0, 1, {1, 1, 1, 1, 1, 0, 0}},
        {"no WAV: no mux", 1, 1, J, 1, 2, 0, {1, 1, 1, 1, 1, 1, 0}},
    };
    for (const Case& c : cases) {
        // Names the row in any failure below, as the field checks carry no text of their own.
        SCOPED_TRACE(c.what);
        SettingsEnabled e = settings_enabled(c.save, c.jxr, c.format, c.prtsc, c.audio, c.wav);
        EXPECT_EQ(e.folder, c.e.folder);
        EXPECT_EQ(e.hdr_format, c.e.hdr_format);
        EXPECT_EQ(e.hdr_extra, c.e.hdr_extra);
        EXPECT_EQ(e.jxr_quality, c.e.jxr_quality);
        EXPECT_EQ(e.prtsc_full, c.e.prtsc_full);
        EXPECT_EQ(e.wav, c.e.wav);
        EXPECT_EQ(e.mux, c.e.mux);
    }
}

TEST(SettingsPages, PlacementKeepsTheDialogOnScreen)
{
    const RECT works[2] = {{0, 0, 1920, 1040}, {-1280, -200, 0, 824}};  // primary, and one left of it
    const long W = 520, H = 360;
    // Centring on the primary gives (1920 - 520) / 2 = 700 and (1040 - 360) / 2 = 340. A stored
    // place that still touches a work area is pulled inside: 1700 + 520 passes 1920, so x becomes
    // 1400. At -1000 the dialog ends at x -480 and misses the primary altogether, so without the
    // left monitor it is centred instead.
    struct Case {
        const char* what;
        long x, y;
        int count;
        long want_x, want_y;
    } cases[] = {
        {"never placed: centred under the pointer", SETTINGS_NO_POSITION, SETTINGS_NO_POSITION, 2, 700, 340},
        {"stored on the primary", 100, 50, 2, 100, 50},
        {"stored on the left monitor (negative coordinates)", -1000, -100, 2, -1000, -100},
        {"half off the right edge: pulled in", 1700, 100, 2, 1400, 100},
        {"above the top of the work area: pulled down", 300, -150, 1, 300, 0},
        {"the left monitor is gone: centred", -1000, -100, 1, 700, 340},
        {"only one coordinate stored", 100, SETTINGS_NO_POSITION, 2, 700, 340},
    };
    for (const Case& c : cases) {
        // count decides how many of the work areas exist for a row; 1 takes the left monitor away.
        // The last argument is the area to centre on.
        POINT at = settings_place(c.x, c.y, W, H, works, c.count, &works[0]);
        EXPECT_EQ(at.x, c.want_x) << c.what;
        EXPECT_EQ(at.y, c.want_y) << c.what;
    }
    // A work area smaller than the dialog: its top-left corner stays reachable.
    const RECT tiny = {0, 0, 400, 300};
    POINT at = settings_place(SETTINGS_NO_POSITION, SETTINGS_NO_POSITION, W, H, &tiny, 1, &tiny);
    // Centring alone would give (300 - 360) / 2 = -30, so the top is raised to the edge of the
    // work area.
    EXPECT_EQ(at.y, 0);
    EXPECT_EQ(at.x, -60);  // centred: (400 - 520) / 2, rounding toward zero
}

}  // namespace

namespace {

// The kind of encoder sits one blank after its name, whether or not the text brings the blank.
TEST(SettingsPages, EncoderItemText)
{
    // An empty kind adds no blank either: the item ends right after the encoder's name.
    struct Case {
        const wchar_t* kind;
        const wchar_t* expected;
    } cases[] = {
        {L" (hardware)", L"HEVC, 8-bit  -  Some encoder (hardware)"},
        {L"(Hardware)", L"HEVC, 8-bit  -  Some encoder (Hardware)"},
        {L"", L"HEVC, 8-bit  -  Some encoder"},
    };
    for (const Case& c : cases) {
        wchar_t item[160];
        settings_encoder_item_text(item, 160, L"HEVC, 8-bit", L"Some encoder", c.kind);
        EXPECT_STREQ(item, c.expected);
    }
}

} // namespace
