/*
 * Checks the text shown to the user after a snip or a recording. Each test fills result
 * structures, formats them into a buffer of the full balloon size and compares the complete
 * string, so the order of the lines and their breaks are pinned along with the words.
 */
#include <gtest/gtest.h>

#include <string>

#include "app/balloon_text.h"
#include "base/text.h"

namespace {

SnipResult snip(int copied, int saved, int sidecar, int hdr, uint32_t ms, const wchar_t* path)
{
    // Zeroed first, so that fields without a parameter, such as hdr_png_failed, read as not set.
    SnipResult r = {};
    r.copied = copied;
    r.saved = saved;
    r.sidecar = sidecar;
    r.hdr = hdr;
    r.encode_ms = ms;
    text_copy(r.path, PATH_CAP, path);
    return r;
}

// Works on its own copy and returns it, so it can wrap a snip() call inside the table.
SnipResult lost_hdr_png(SnipResult r)
{
    r.hdr_png_failed = 1;
    return r;
}

TEST(BalloonText, SnipResults)
{
    const wchar_t* path = L"C:\\Users\\u\\Pictures\\Vistrel\\Screenshot 2026-12-15 101500.png";
    // Only the last part of the path is shown: D:\s.jxr appears as s.jxr. The failure of the HDR
    // .png adds a line before the encode time and leaves the lines above it as they were.
    struct Case {
        SnipResult result;
        std::wstring expected;
    } cases[] = {
        {snip(1, 1, 0, 0, 12, path), L"Copied, and saved as\nScreenshot 2026-12-15 101500.png\nencode 12 ms"},
        {snip(0, 1, 0, 0, 3, path), L"Saved as\nScreenshot 2026-12-15 101500.png\nencode 3 ms"},
        {snip(1, 0, 0, 0, 0, L""), L"Copied to the clipboard.\nencode 0 ms"},
        {snip(0, 0, 0, 0, 5, L""), L"Nothing was saved - check the settings.\nencode 5 ms"},
        {snip(1, 1, 1, 1, 40, L"D:\\s.jxr"), L"Copied, and saved as\ns.jxr\nHDR, with an SDR copy beside it\nencode 40 ms"},
        {snip(0, 1, 0, 1, 41, L"D:\\s.png"), L"Saved as\ns.png\nHDR\nencode 41 ms"},
        {lost_hdr_png(snip(1, 1, 1, 1, 42, L"D:\\s.jxr")),
         L"Copied, and saved as\ns.jxr\nHDR, with an SDR copy beside it\nThe HDR .png could not be saved.\nencode 42 ms"},
    };
    for (const Case& c : cases) {
        wchar_t text[BALLOON_TEXT_CHARS];
        balloon_snip_text(text, BALLOON_TEXT_CHARS, &c.result);
        EXPECT_EQ(std::wstring(text), c.expected);
    }
}

TEST(BalloonText, RecordResults)
{
    RecordResult ok = {};
    ok.ok = 1;
    // 65 seconds must read 1:05, with the seconds padded to two digits.
    ok.seconds = 65;
    text_copy(ok.mp4_path, PATH_CAP, L"C:\\v\\Recording.mp4");
    // Copied once the .mp4 is set, so the two results differ in the .wav alone.
    RecordResult with_wav = ok;
    text_copy(with_wav.wav_path, PATH_CAP, L"C:\\v\\Recording.wav");
    RecordResult failed = {};
    text_copy(failed.error, 128, L"No video encoder is available.");
    // A duration is set although the expected text has none: a failed recording must not mention
    // it.
    failed.seconds = 9;
    RecordResult failed_with_sound = failed;
    text_copy(failed_with_sound.error, 128, L"The file could not be finalised.");
    text_copy(failed_with_sound.wav_path, PATH_CAP, L"C:\\v\\Recording 2026-12-15 101500.wav");

    struct Case {
        const RecordResult* result;
        std::wstring expected;
    } cases[] = {
        {&ok, L"Recorded 1:05 to\nRecording.mp4"},
        {&with_wav, L"Recorded 1:05 to\nRecording.mp4\nwith a lossless .wav beside it"},
        {&failed, L"The recording failed.\nNo video encoder is available."},
        {&failed_with_sound, L"The recording failed.\nThe file could not be finalised.\nThe sound was kept in\n"
                             L"Recording 2026-12-15 101500.wav\nClick to show it."},
    };
    for (const Case& c : cases) {
        wchar_t text[BALLOON_TEXT_CHARS];
        balloon_record_text(text, BALLOON_TEXT_CHARS, c.result);
        EXPECT_EQ(std::wstring(text), c.expected);
    }
}

} // namespace
