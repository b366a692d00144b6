/*
 * Checks the colour boxes first as bytes in memory, then as changes to whole MP4 files. The files
 * are put together from small box builders, so the expected result can be built the same way and
 * compared byte for byte, along with the exact log lines. Tagging appends a grown moov and then
 * turns the old one into a free box. The remaining tests cover files that must stay untouched,
 * missing arguments, and writes or syncs that fail between those two steps.
 */
#include <gtest/gtest.h>

#include <math.h>

#include <functional>
#include <string>
#include <vector>

#include "media/mp4_tag.h"
#include "tests/support/fault_io.h"
#include "tests/support/log_capture.h"
#include "tests/support/mp4_boxes.h"
#include "tests/support/scratch_files.h"

namespace {

// An HDR10 recording: BT.2020 codes, optionally a BT.2020 mastering display of 1000 nits peak
// and 0.005 nits black, and light levels of 1000 (MaxCLL) and 400 (MaxFALL) nits.
Mp4ColourInfo hdr10(bool mastering, bool light)
{
    // Fields left at 0 count as unknown, and the builder leaves out the box that depends on them.
    // That is how the two flags choose between one, two and three boxes.
    Mp4ColourInfo info = {};
    info.colour_primaries = 9;
    info.transfer_characteristics = 16;
    info.matrix_coefficients = 9;
    if (mastering) {
        info.red_x = 0.708f, info.red_y = 0.292f;
        info.green_x = 0.170f, info.green_y = 0.797f;
        info.blue_x = 0.131f, info.blue_y = 0.046f;
        info.white_x = 0.3127f, info.white_y = 0.3290f;
        info.max_luminance = 1000.0f;
        info.min_luminance = 0.005f;
    }
    if (light) info.max_cll = 1000.0f, info.max_fall = 400.0f;
    return info;
}

// The size 0x13 is 19 bytes. The codes are 16-bit big-endian, so 0009 0010 0009 is 9, 16, 9 from
// hdr10; the last byte becomes 80 when full_range is set.
const char* const kColr = "00000013 636F6C72 6E636C78 0009 0010 0009 00";
// Green, blue, red, white in units of 0.00002; peak and black in units of 0.0001 nits.
const char* const kMdcv = "00000020 6D646376 2134 9BAA 1996 08FC 8A48 3908 3D13 4042 00989680 00000032";
// The two levels are whole nits in 16 bits: 03E8 is 1000 and 0190 is 400.
const char* const kClli = "0000000C 636C6C69 03E8 0190";

struct BoxesCase {
    const char* what;
    // Builds the input when the case runs, which lets a case start from hdr10 and change a few
    // fields.
    std::function<Mp4ColourInfo()> info;
    // The expected boxes in the order they must be written; they are joined before comparing.
    std::vector<const char*> hex;
};

const std::vector<BoxesCase>& boxes_cases()
{
    // Few fields decide whether a box is written at all. In these cases a zero or NaN in green_x
    // or white_x drops the mastering box, and a zero or NaN in max_cll drops the light box. A bad
    // value in another field leaves its box in place and is written as 0 or clamped.
    static const std::vector<BoxesCase> cases = {
        {"codes only", [] { return hdr10(false, false); }, {kColr}},
        {"light levels only", [] { return hdr10(false, true); }, {kColr, kClli}},
        {"mastering only", [] { return hdr10(true, false); }, {kColr, kMdcv}},
        {"everything", [] { return hdr10(true, true); }, {kColr, kMdcv, kClli}},
        {"other codes, full range",
         [] {
             // The matrix code 0x1234 has two different bytes, so a swapped byte order would show.
             Mp4ColourInfo i = hdr10(false, false);
             i.colour_primaries = 1, i.transfer_characteristics = 14, i.matrix_coefficients = 0x1234;
             i.full_range = 1;
             return i;
         },
         {"00000013 636F6C72 6E636C78 0001 000E 1234 80"}},
        {"white point unknown: no mastering box",
         [] {
             // The rest of the mastering display is still filled in here; the missing white_x
             // alone is enough to drop the box.
             Mp4ColourInfo i = hdr10(true, false);
             i.white_x = 0;
             return i;
         },
         {kColr}},
        {"green unknown: no mastering box",
         [] {
             Mp4ColourInfo i = hdr10(true, false);
             i.green_x = 0;
             return i;
         },
         {kColr}},
        // A display that reports garbage must not get a mastering or light box of zeros.
        {"green NaN: no mastering box",
         [] {
             // The light levels are still good, so their box must be written although the
             // mastering box is not.
             Mp4ColourInfo i = hdr10(true, true);
             i.green_x = NAN;
             return i;
         },
         {kColr, kClli}},
        {"white point NaN: no mastering box",
         [] {
             Mp4ColourInfo i = hdr10(true, true);
             i.white_x = NAN;
             return i;
         },
         {kColr, kClli}},
        {"MaxCLL NaN: no light box",
         [] {
             Mp4ColourInfo i = hdr10(true, true);
             i.max_cll = NAN;
             return i;
         },
         {kColr, kMdcv}},
        {"MaxFALL without MaxCLL: no light box",
         [] {
             Mp4ColourInfo i = hdr10(false, false);
             i.max_fall = 300;
             return i;
         },
         {kColr}},
        {"MaxCLL with MaxFALL 0", [] {
             Mp4ColourInfo i = hdr10(false, false);
             // 499.6 must round to 500, which is 01F4; cutting off the fraction would give 01F3.
             i.max_cll = 499.6f;
             return i;
         },
         {kColr, "0000000C 636C6C69 01F4 0000"}},
        {"out of range values are clamped, never wrapped",
         [] {
             Mp4ColourInfo i = hdr10(true, true);
             // 1.5 times 50000 is 75000, more than 16 bits hold, so red x becomes FFFF; the
             // negative red y becomes 0.
             i.red_x = 1.5f, i.red_y = -0.2f;
             i.blue_x = NAN;
             // A million nits in units of 0.0001 is 10000000000, beyond 32 bits, so the peak
             // becomes FFFFFFFF.
             i.max_luminance = 1e6f, i.min_luminance = -1.0f;
             i.max_cll = 70000.0f, i.max_fall = -3.0f;
             return i;
         },
         {kColr, "00000020 6D646376 2134 9BAA 0000 08FC FFFF 0000 3D13 4042 FFFFFFFF 00000000",
          "0000000C 636C6C69 FFFF 0000"}},
        {"NaN beside known values counts as 0",
         [] {
             Mp4ColourInfo i = hdr10(true, true);
             // green_x and white_x stay known, so the mastering box is kept and each NaN inside it
             // is written as zeros.
             i.green_y = NAN, i.red_x = NAN, i.white_y = NAN;
             i.max_luminance = NAN, i.min_luminance = NAN;
             i.max_fall = NAN;
             return i;
         },
         {kColr, "00000020 6D646376 2134 0000 1996 08FC 0000 3908 3D13 0000 00000000 00000000",
          "0000000C 636C6C69 03E8 0000"}},
    };
    return cases;
}

TEST(Mp4ColourBoxes, Bytes)
{
    for (const BoxesCase& c : boxes_cases()) {
        SCOPED_TRACE(c.what);
        std::string expected;
        for (const char* hex : c.hex) expected += test_bytes_from_hex(hex);
        Mp4ColourInfo info = c.info();
        // One byte more than the builder may use. The marker in it shows whether the longest
        // output stays within MP4_COLOUR_BOXES_MAX.
        uint8_t out[MP4_COLOUR_BOXES_MAX + 1];
        out[MP4_COLOUR_BOXES_MAX] = 0xEE;
        uint32_t n = build_colour_boxes(&info, out);
        // The string is cut to the returned length, so a wrong count fails even when the bytes are
        // right.
        EXPECT_EQ(std::string((const char*)out, n), expected);
        EXPECT_EQ(out[MP4_COLOUR_BOXES_MAX], 0xEE);
    }
}

// The parts of the files below.
const std::string kHvcC = mp4_box("hvcC", std::string(23, '\x01'));
const std::string kPasp = mp4_box("pasp", mp4_be32(1) + mp4_be32(1));
// With its header this box is 308 bytes. After the 24 bytes of ftyp, that puts the moov of most
// files below at offset 332.
const std::string kMdat = mp4_box("mdat", std::string(300, '\x5A'));
const std::string kSound = mp4_sound_entry(mp4_box("esds", std::string(20, '\0')));

// The added bytes come after the entry's existing child boxes, which is where the tagger has to
// put its own. Left empty, they give the entry before tagging.
std::string video(const char* type, const std::string& added = std::string())
{
    return mp4_visual_entry(type, kHvcC + kPasp + added);
}

// Takes the expected bytes from the builder itself. Their content is checked against fixed hex in
// the Bytes test, so the file tests need to check only where they end up.
std::string colour_bytes(const Mp4ColourInfo& info)
{
    uint8_t out[MP4_COLOUR_BOXES_MAX];
    return std::string((const char*)out, build_colour_boxes(&info, out));
}

// A file that is tagged: everything before moov stays, the old moov becomes a free box of the
// same size, and the moov after it is the same tree with the colour boxes in its sample entry.
struct TaggedCase {
    const char* what;
    std::string head;                                      // the top-level boxes before moov
    // Called twice for a case: with an empty string for the old moov, and with the colour boxes
    // for the new one. The sizes of the enclosing boxes then grow in the expected file by
    // themselves.
    std::function<std::string(const std::string&)> moov;  // built around the added boxes
    Mp4ColourInfo info;
    std::vector<std::wstring> log;
};

const std::wstring kEveryBoxLine = L"mp4tag: colr (9/16/9) + mdcv + clli written";
// Expected only where light levels are given. Without a mastering display the same line shows
// 0..0.0000 for it.
const std::wstring kLightLine = L"mp4tag: MaxCLL 1000 nits, MaxFALL 400 nits, mastering 1000..0.0050 nits";

// Each function puts its argument into one sample entry, the one that must be tagged. In the case
// with two video tracks the second is built without it, so tagging both would fail the comparison.
std::vector<TaggedCase> tagged_cases()
{
    std::string head = mp4_ftyp() + kMdat;
    return {
        {"hvc1 after ftyp and mdat, every box", head,
         [](const std::string& c) { return mp4_moov(mp4_track(video("hvc1", c))); }, hdr10(true, true),
         {kEveryBoxLine, kLightLine}},
        {"hev1 with the codes only", head, [](const std::string& c) { return mp4_moov(mp4_track(video("hev1", c))); },
         hdr10(false, false), {L"mp4tag: colr (9/16/9) written"}},
        {"avc1 with light levels but no mastering display", head,
         [](const std::string& c) { return mp4_moov(mp4_track(video("avc1", c))); }, hdr10(false, true),
         {L"mp4tag: colr (9/16/9) + clli written",
          L"mp4tag: MaxCLL 1000 nits, MaxFALL 400 nits, mastering 0..0.0000 nits"}},
        {"mastering display but no light levels", head,
         [](const std::string& c) { return mp4_moov(mp4_track(video("hvc1", c))); }, hdr10(true, false),
         {L"mp4tag: colr (9/16/9) + mdcv written"}},
        {"the sound track first, the video second", head,
         [](const std::string& c) { return mp4_moov(mp4_track(kSound) + mp4_track(video("hvc1", c))); },
         hdr10(true, true), {kEveryBoxLine, kLightLine}},
        {"only the first of two video tracks", head,
         [](const std::string& c) { return mp4_moov(mp4_track(video("avc1", c)) + mp4_track(video("hvc1"))); },
         hdr10(true, true), {kEveryBoxLine, kLightLine}},
        {"other boxes around the track", head,
         [](const std::string& c) {
             // The boxes before, inside and after the track have to come through unchanged, though
             // those behind the sample entry move further along in the new moov.
             return mp4_box("moov", mp4_box("mvhd", std::string(100, '\0')) + mp4_box("udta", mp4_box("name", "x")) +
                                        mp4_track(video("hvc1", c), mp4_box("stsz", std::string(40, '\x07'))) +
                                        mp4_box("iods", std::string(16, '\0')));
         },
         hdr10(true, true), {kEveryBoxLine, kLightLine}},
        {"an mdat with a 64-bit size", mp4_ftyp() + mp4_large_box("mdat", std::string(70, '\x33')),
         [](const std::string& c) { return mp4_moov(mp4_track(video("hvc1", c))); }, hdr10(true, true),
         {kEveryBoxLine, kLightLine}},
    };
}

TEST(Mp4Tag, AddsTheBoxesToTheVideoSampleEntry)
{
    TestScratch scratch("mp4");
    for (const TaggedCase& c : tagged_cases()) {
        SCOPED_TRACE(c.what);
        std::filesystem::path path = scratch.dir / "tagged.mp4";
        std::string old_moov = c.moov(std::string());
        ASSERT_TRUE(test_put_file(path, c.head + old_moov));
        log_capture_clear();
        EXPECT_TRUE(mp4_tag_colour(path.wstring().c_str(), &c.info));
        std::string retired = old_moov;
        // Bytes 0 to 3 of a box are its size and 4 to 7 its type. Changing the type alone keeps
        // the length, so nothing after it moves.
        retired.replace(4, 4, "free");
        std::string expected = c.head + retired + c.moov(colour_bytes(c.info));
        EXPECT_EQ(test_file_bytes(path), expected);
        EXPECT_EQ(log_capture_lines(), c.log);

        // A second run finds the boxes and changes nothing.
        log_capture_clear();
        // Finding the boxes in place counts as success. The file also meets the rule that moov
        // comes last, since the old one is now a free box.
        EXPECT_TRUE(mp4_tag_colour(path.wstring().c_str(), &c.info));
        EXPECT_EQ(test_file_bytes(path), expected);
        EXPECT_EQ(log_capture_lines(), (std::vector<std::wstring>{L"mp4tag: colr already present"}));
    }
}

// Files that are left exactly as they were.
struct RefusedCase {
    const char* what;
    std::string file;
    // What mp4_tag_colour must return. It is true just for the file that has its colr already,
    // which is left alone but needs nothing more.
    bool result;
    std::wstring log;
};

// Gives one box a false size. It changes the first place where the type's text occurs, so the type
// must be in the file and must not turn up earlier in other data. The file is passed by value, so
// the caller's copy keeps its true sizes.
std::string with_size_at(std::string file, const char* type, uint32_t size)
{
    size_t at = file.find(type) - 4;
    file.replace(at, 4, mp4_be32(size));
    return file;
}

std::vector<RefusedCase> refused_cases()
{
    const std::wstring not_last = L"mp4tag: moov is not the last box, leaving the file alone";
    const std::wstring no_moov = L"mp4tag: no moov box";
    const std::wstring no_entry = L"mp4tag: no video sample entry found";
    std::string moov = mp4_moov(mp4_track(video("hvc1")));
    // A file the tagger would accept. Several cases below spoil one thing in it, so the refusal
    // can come from that alone.
    std::string good = mp4_ftyp() + kMdat + moov;
    // The log depends on where the trouble sits. A bad size among the top-level boxes is reported
    // with the offset of that box: 24 for the one right after ftyp, 332 for a moov that is cut
    // off. A bad size inside moov makes the search give up, and the log says that no video sample
    // entry was found.
    return {
        {"moov before mdat", mp4_ftyp() + moov + kMdat, false, not_last},
        {"a box after moov", good + mp4_box("free", ""), false, not_last},
        {"a second moov, which readers ignore", mp4_ftyp() + moov + kMdat + moov, false, not_last},
        {"bytes after moov too few for a box", good + "abc", false, not_last},
        {"no moov", mp4_ftyp() + kMdat, false, no_moov},
        {"shorter than a box header", "abcde", false, no_moov},
        {"empty", "", false, no_moov},
        {"an mdat of size 0 runs to the end, over what looks like a moov",
         mp4_ftyp() + mp4_be32(0) + "mdat" + moov, false, no_moov},
        {"no video track", mp4_ftyp() + kMdat + mp4_moov(mp4_track(kSound)), false, no_entry},
        {"colr there already", mp4_ftyp() + kMdat + mp4_moov(mp4_track(video("hvc1", test_bytes_from_hex(kColr)))), true,
         L"mp4tag: colr already present"},
        {"a box smaller than its header", mp4_ftyp() + mp4_be32(4) + "mdat" + kMdat + moov, false,
         L"mp4tag: malformed box at offset 24, leaving the file alone"},
        {"a 64-bit size smaller than its header", mp4_ftyp() + mp4_be32(1) + "mdat" + mp4_be32(0) + mp4_be32(12) + moov,
         false, L"mp4tag: malformed box at offset 24, leaving the file alone"},
        {"cut off inside moov", good.substr(0, good.size() - 10), false,
         L"mp4tag: malformed box at offset " + std::to_wstring(24 + kMdat.size()) + L", leaving the file alone"},
        {"a sample description running past its parent", with_size_at(good, "stsd", 5000), false, no_entry},
        {"a sample entry whose children run past it",
         mp4_ftyp() + kMdat + mp4_moov(mp4_track(video("hvc1", mp4_be32(500) + "pasp"))), false, no_entry},
        {"a sample entry ending in bytes too few for a box",
         mp4_ftyp() + kMdat + mp4_moov(mp4_track(video("hvc1", std::string(4, '\0')))), false, no_entry},
        {"a sample entry too short for its fields",
         mp4_ftyp() + kMdat + mp4_moov(mp4_track(mp4_box("hvc1", std::string(40, '\0')))), false, no_entry},
        {"the entry nested deeper than eight boxes",
         mp4_ftyp() + kMdat + mp4_moov(mp4_box("trak", mp4_box("trak", mp4_box("trak", mp4_track(video("hvc1")))))),
         false, no_entry},
        {"a 64-bit box inside moov",
         mp4_ftyp() + kMdat +
             mp4_box("moov", mp4_box("mvhd", std::string(100, '\0')) +
                                 mp4_large_box("trak", mp4_track(video("hvc1")).substr(8))),
         false, no_entry},
    };
}

TEST(Mp4Tag, LeavesUnexpectedFilesAlone)
{
    TestScratch scratch("mp4");
    Mp4ColourInfo info = hdr10(true, true);
    for (const RefusedCase& c : refused_cases()) {
        SCOPED_TRACE(c.what);
        std::filesystem::path path = scratch.dir / "odd.mp4";
        ASSERT_TRUE(test_put_file(path, c.file));
        log_capture_clear();
        // The function returns an int, so the expected bool is turned into 0 or 1.
        EXPECT_EQ(mp4_tag_colour(path.wstring().c_str(), &info), (int)c.result);
        EXPECT_EQ(test_file_bytes(path), c.file);
        EXPECT_EQ(log_capture_lines(), std::vector<std::wstring>{c.log});
    }
}

TEST(Mp4Tag, MissingFileOrRecord)
{
    TestScratch scratch("mp4");
    std::filesystem::path path = scratch.dir / "gone.mp4";
    Mp4ColourInfo info = hdr10(false, false);
    log_capture_clear();
    EXPECT_FALSE(mp4_tag_colour(path.wstring().c_str(), &info));
    ASSERT_EQ(log_capture_lines().size(), 1u);
    std::wstring prefix = L"mp4tag: cannot open " + path.wstring() + L" (";
    // Only the start is compared; the reason in the brackets is left open.
    EXPECT_EQ(log_capture_lines()[0].substr(0, prefix.size()), prefix);
    // Failing to open a file must not create an empty one in its place.
    EXPECT_FALSE(std::filesystem::exists(path));

    // This file could be tagged, so the next call can fail only because of the missing colour
    // record.
    ASSERT_TRUE(test_put_file(path, mp4_ftyp() + kMdat + mp4_moov(mp4_track(video("hvc1")))));
    EXPECT_FALSE(mp4_tag_colour(path.wstring().c_str(), nullptr));
    EXPECT_FALSE(mp4_tag_colour(nullptr, &info));
}

// A write that fails at any step leaves the file as it was. The writes are: the grown moov
// after the old one, then the old moov's new type; a sync makes the first durable before the
// second.
struct WriteFailure {
    const char* what;
    // Counts from 1, in the order the tagger writes; 0 lets every write through.
    int fail_write;
    bool fail_sync;
};

// One failure for each step in turn: appending, making the append durable, and retiring the old
// moov.
const WriteFailure kWriteFailures[] = {
    {"the grown moov is written in part", 1, false},
    {"the grown moov does not reach the disk", 0, true},
    {"the old moov's type is written in part", 2, false},
};

TEST(Mp4Tag, FailedWritesLeaveThePlayableFile)
{
    TestScratch scratch("mp4");
    Mp4ColourInfo info = hdr10(true, true);
    std::string file = mp4_ftyp() + kMdat + mp4_moov(mp4_track(video("hvc1")));
    std::filesystem::path path = scratch.dir / "fragile.mp4";
    for (const WriteFailure& c : kWriteFailures) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(test_put_file(path, file));
        log_capture_clear();
        // It is not passed to the tagger, yet it sees the tagger's writes while it exists. A new
        // one for each round starts the counting afresh.
        FaultIo io;
        io.fail_write = c.fail_write;
        io.fail_sync = c.fail_sync;
        EXPECT_FALSE(mp4_tag_colour(path.wstring().c_str(), &info));
        // The tagger has to undo its work: the grown moov must be cut off again, and after a
        // partial second write the old type must be back as well.
        EXPECT_EQ(test_file_bytes(path), file);
        // A line saying that boxes were written would be untrue here, so nothing may be logged
        // before the last write succeeds.
        EXPECT_TRUE(log_capture_lines().empty());
    }

    // Without failures, the old moov is retired only after the new one was synced.
    ASSERT_TRUE(test_put_file(path, file));
    FaultIo io;
    ASSERT_TRUE(mp4_tag_colour(path.wstring().c_str(), &info));
    ASSERT_EQ(io.writes.size(), 2u);
    // The new moov starts at the old end of the file, so no existing byte is overwritten while it
    // is being written.
    EXPECT_EQ(io.writes[0].offset, file.size());
    EXPECT_EQ(io.writes[0].syncs_before, 0);
    // The old moov starts at 332 and its type 4 bytes later, at 336. Four bytes are all that
    // changes in the old part of the file.
    EXPECT_EQ(io.writes[1].offset, 24 + kMdat.size() + 4);
    EXPECT_EQ(io.writes[1].bytes, 4u);
    // The sync must lie between the two writes. If the new type reached the disk before the grown
    // moov, a power loss could leave a file with no usable moov.
    EXPECT_EQ(io.writes[1].syncs_before, 1);
}

} // namespace
