// The recording's video source on Wine's real adapters, outputs and Direct3D 11 device, with a
// fake desktop duplication (Wine has none) that hands out textures the test filled.
#define WIN32_LEAN_AND_MEAN
#include <windows.h>
#include <d3d11.h>
#include <dxgi1_6.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/log.h"
#include "base/texture_desc.h"
#include "capture/half.h"
#include "record/encoder_probe.h"
#include "record/hdr_video.h"
#include "record/record_platform.h"
#include "record/record_state.h"
#include "record/video_source.h"
#include "tests/support/fake_duplication.h"
#include "tests/support/monitors.h"
#include "tests/support/win_files.h"

namespace {

// Drives the video source through real device calls while every duplication answer comes from a
// script. A test sets g_recording.area, opens the source, creates pictures on the device that open
// made, queues them as script steps, then acquires and compares the copied pixels with what it
// uploaded. All state lives in the global g_recording and the script, so set-up resets the
// recording and release_recording ends each round with a reference count check. Tests that loop
// over cases call release_recording themselves, and TearDown calls it once more.
class VideoSource : public ::testing::Test {
protected:
    void SetUp() override
    {
        log_set_enabled(1);
        log_mark = test_log_mark();
        g_recording = RecordingState{};
        settings_defaults(&g_recording.settings);
        // Going back to the system's own table first means the copy below starts from real calls;
        // only then are the duplication calls in that copy swapped for the fake.
        record_platform_replace(nullptr);
        platform = *record_platform();
        fake_duplication_seam(&platform, &script);
        record_platform_replace(&platform);
        monitor = test_first_monitor();
    }
    void TearDown() override
    {
        // The duplication has to be released before the live count is checked, and the fake table
        // stays in place until the recording is gone.
        release_recording();
        record_platform_replace(nullptr);
        // The encoder table is global and the plan test fills it by hand; clearing it stops those
        // entries from reaching the next test.
        g_encoder_table = EncoderTable{};
        EXPECT_EQ(g_live_fakes, 0) << "a duplication was not released";
        log_set_enabled(0);
    }
    // Releases what the source made, as the recording's end does; the device must have no other
    // owner left.
    void release_recording()
    {
        // The device goes last because Direct3D objects hold references on their device. Its
        // Release returns the count that is left, so one forgotten texture, view or context shows
        // up here as a non-zero number.
        for (ID3D11Texture2D* t : textures) t->Release();
        textures.clear();
        if (g_recording.staging) g_recording.staging->Release();
        hdr_converter_destroy(g_recording.converter);
        if (g_recording.duplication) g_recording.duplication->Release();
        if (g_recording.context) g_recording.context->Release();
        if (g_recording.device) EXPECT_EQ(g_recording.device->Release(), 0u) << "the device has an owner left";
        // Clearing the pointers makes a second call harmless and lets the next open start from an
        // empty recording. The script and the replaced platform are not touched, so whatever they
        // hold carries over to the next round.
        g_recording = RecordingState{};
        settings_defaults(&g_recording.settings);
    }
    std::string log() { return test_log_since(log_mark); }

    // A texture on the recording's device: a desktop image (BGRA where pixel (x, y) holds x and
    // y in blue and green), or a capture texture to copy into.
    ID3D11Texture2D* texture(UINT width, UINT height, D3D11_USAGE usage)
    {
        std::vector<uint8_t> bytes(width * height * 4);
        for (UINT y = 0; y < height; y++)
            for (UINT x = 0; x < width; x++) {
                // Rows are tightly packed here, so a row step is width * 4 bytes; the same figure
                // is given as the pitch below.
                uint8_t* p = &bytes[(y * width + x) * 4];
                p[0] = (uint8_t)x, p[1] = (uint8_t)y, p[2] = 0x55, p[3] = 0xFF;
            }
        D3D11_TEXTURE2D_DESC desc =
            texture_desc(width, height, DXGI_FORMAT_B8G8R8A8_UNORM, usage, D3D11_BIND_SHADER_RESOURCE);
        D3D11_SUBRESOURCE_DATA data = {bytes.data(), width * 4, 0};
        ID3D11Texture2D* t = nullptr;
        EXPECT_TRUE(SUCCEEDED(g_recording.device->CreateTexture2D(&desc, usage == D3D11_USAGE_STAGING ? nullptr : &data, &t)));
        return t;
    }
    ID3D11Texture2D* frame(UINT width, UINT height)
    {
        // The fixture keeps the reference and drops it in release_recording. Tests pass the bare
        // pointer to the script and must not release it themselves.
        textures.push_back(texture(width, height, D3D11_USAGE_DEFAULT));
        return textures.back();
    }

    // The capture texture's pixel (x, y) as B, G, R, A.
    uint32_t staged(UINT x, UINT y)
    {
        D3D11_MAPPED_SUBRESOURCE mapped;
        // This value comes back if the map fails. Its top byte is 0xDE while desktop pixels have
        // alpha 0xFF, so a failed read cannot pass for a picture.
        uint32_t v = 0xDEADBEEF;
        if (SUCCEEDED(g_recording.context->Map(g_recording.staging, 0, D3D11_MAP_READ, 0, &mapped))) {
            // The driver chooses RowPitch and may pad rows beyond width * 4, so the row offset
            // must come from it. The coordinates are the texture's own, which match the frame only
            // on an upright display.
            memcpy(&v, (const uint8_t*)mapped.pData + y * mapped.RowPitch + x * 4, 4);
            g_recording.context->Unmap(g_recording.staging, 0);
        }
        return v;
    }

    // Opens the source on the primary display for this area, 8-bit, with a capture texture.
    void open_8bit(RECT area)
    {
        g_recording.area = area;
        ASSERT_EQ(video_source_open(), 1) << log();
        // The size comes from the cropped clip, not from the requested area, and is rounded down
        // to even: a clip 101 wide gives a frame 100 wide. It is set before the capture texture is
        // created, whose shape has to fit the frame.
        g_recording.width = (g_recording.clip.right - g_recording.clip.left) & ~1;
        g_recording.height = (g_recording.clip.bottom - g_recording.clip.top) & ~1;
        ASSERT_EQ(video_source_staging_create(), 1) << log();
    }

    // A texture on the recording's device holding the given pixels (a duplicated surface the
    // test laid out).
    ID3D11Texture2D* frame_of(const std::vector<uint8_t>& bytes, UINT width, UINT height,
                              DXGI_FORMAT format = DXGI_FORMAT_B8G8R8A8_UNORM, UINT pixel_bytes = 4)
    {
        // The format and pixel_bytes must agree: 4 for BGRA, 8 for 16-bit float RGBA. The bytes
        // are read during creation, so the caller's vector may be reused afterwards.
        D3D11_TEXTURE2D_DESC desc = texture_desc(width, height, format, D3D11_USAGE_DEFAULT, D3D11_BIND_SHADER_RESOURCE);
        D3D11_SUBRESOURCE_DATA data = {bytes.data(), width * pixel_bytes, 0};
        ID3D11Texture2D* t = nullptr;
        EXPECT_TRUE(SUCCEEDED(g_recording.device->CreateTexture2D(&desc, &data, &t)));
        textures.push_back(t);
        return t;
    }
    // The frame a recording would encode from the capture texture now.
    std::vector<uint8_t> frame_now()
    {
        // The filler differs from the alpha of 0xFF in the test pictures, so any pixel the read
        // leaves unwritten counts as wrong.
        std::vector<uint8_t> packed((size_t)g_recording.width * g_recording.height * 4, 0xCD);
        EXPECT_EQ(video_source_read_8bit(packed.data()), 1);
        return packed;
    }

    // Holds the queued acquire results, the answers to 8-bit duplication, the reported rotation
    // and the acquire and release counters. The seam keeps its address, so it must live as long as
    // the fake is in use.
    DuplicationScript script;
    RecordPlatform platform;
    MONITORINFOEXW monitor = {};
    // One owned reference per texture made by frame or frame_of.
    std::vector<ID3D11Texture2D*> textures;
    size_t log_mark = 0;
};

// The pixel as a little-endian 32-bit read of B, G, R, A. Pixel (4, 2) is stored as 04 02 55 FF
// and gives 0xFF550204, which matches what the fixture's texture helper writes.
uint32_t desktop_pixel(UINT x, UINT y) { return 0xFF550000u | (y & 0xFF) << 8 | (x & 0xFF); }

// What a display shows: pixel (x, y) holds x and y in blue and green and the picture's own tag in
// red, so every pixel of every picture is told apart.
std::vector<uint8_t> desktop_picture(UINT width, UINT height, uint8_t tag)
{
    std::vector<uint8_t> bytes((size_t)width * height * 4);
    for (UINT y = 0; y < height; y++)
        for (UINT x = 0; x < width; x++) {
            // Coordinates are cut to a byte, so pixels are told apart only up to 256 in each
            // direction; the desktops used here are at most 64.
            uint8_t* p = &bytes[((size_t)y * width + x) * 4];
            p[0] = (uint8_t)x, p[1] = (uint8_t)y, p[2] = tag, p[3] = 0xFF;
        }
    return bytes;
}

// Pixels of a packed frame that differ from the area of a desktop picture (the area relative to
// the display's top-left corner); the first one is described in `first`.
int pixels_off(const std::vector<uint8_t>& frame, const std::vector<uint8_t>& desktop, UINT desktop_width,
               RECT area, std::string* first)
{
    // The frame is taken to be exactly as large as the area, so the area needs even sides and must
    // lie inside the desktop.
    UINT width = (UINT)(area.right - area.left), height = (UINT)(area.bottom - area.top);
    int off = 0;
    for (UINT y = 0; y < height; y++)
        for (UINT x = 0; x < width; x++) {
            const uint8_t* got = &frame[((size_t)y * width + x) * 4];
            // Shifts the frame position by the area's corner. With an area at (4, 6) on a desktop
            // 48 wide, frame pixel (0, 0) is compared with byte (6 * 48 + 4) * 4 = 1168.
            const uint8_t* want = &desktop[((size_t)(area.top + y) * desktop_width + area.left + x) * 4];
            if (memcmp(got, want, 4) == 0) continue;
            // Only the first mismatch is described, and a null `first` just counts. The tag is
            // printed in decimal, so 161 means picture 0xA1 and 178 means 0xB2, which tells a
            // stale picture from a misplaced one.
            if (!off++ && first)
                *first = "frame pixel " + std::to_string(x) + "," + std::to_string(y) + " shows desktop pixel " +
                         std::to_string(got[0]) + "," + std::to_string(got[1]) + " of picture " +
                         std::to_string(got[2]);
        }
    return off;
}

TEST_F(VideoSource, OpeningTheDisplayUnderTheCentre)
{
    const RECT area = {10, 20, 111, 71};  // centre (60, 45) on the primary display
    // Each queued answer serves one duplication call, and an empty list lets the call succeed. In
    // the third case the float call is refused once and the 8-bit call then works, which is why
    // the open still succeeds with both HDR flags cleared.
    struct Case {
        const char* what;
        int float_capture, hdr10;
        std::vector<HRESULT> float_answers;
        std::deque<HRESULT> answers_8bit;
        int opened, float_after, hdr10_after;
        const char* line;
    } cases[] = {
        {"8-bit desktop", 0, 0, {}, {}, 1, 0, 0, nullptr},
        {"float desktop for an HDR10 file", 1, 1, {}, {}, 1, 1, 1, nullptr},
        {"float refused: 8 bits and no HDR10", 1, 1, {E_ACCESSDENIED}, {}, 1, 0, 0,
         "record: DuplicateOutput1(FLOAT) failed 0x80070005, dropping to 8-bit"},
        {"nothing can be duplicated", 0, 0, {}, {DXGI_ERROR_UNSUPPORTED}, 0, 0, 0,
         "record: DuplicateOutput failed 0x887A0004"},
    };
    for (const Case& c : cases) {
        // A fresh seam drops unused answers and zeroes the call counters of the round before. The
        // answers are filled in after this, since the float ones live in the seam itself.
        g_duplicate_seam = DuplicateSeam{&script, {}, 0, 0};
        size_t mark = test_log_mark();
        g_recording.area = area;
        g_recording.float_capture = c.float_capture;
        g_recording.hdr10 = c.hdr10;
        g_duplicate_seam.float_answers = c.float_answers;
        script.duplicate_answers = c.answers_8bit;
        EXPECT_EQ(video_source_open(), c.opened) << c.what;
        EXPECT_EQ(g_recording.float_capture, c.float_after) << c.what;
        EXPECT_EQ(g_recording.hdr10, c.hdr10_after) << c.what;
        std::string said = test_log_since(mark);
        if (c.line) EXPECT_NE(said.find(c.line), std::string::npos) << c.what << "\n" << said;
        if (c.opened) {
            EXPECT_TRUE(g_recording.device && g_recording.context && g_recording.duplication) << c.what;
            EXPECT_EQ(std::wstring(g_recording.output_name), monitor.szDevice) << c.what;
            EXPECT_EQ(g_recording.output_left, monitor.rcMonitor.left);
            EXPECT_EQ(g_recording.output_top, monitor.rcMonitor.top);
            // The clip keeps the odd edges of the 101 × 51 area; rounding to an even frame size is
            // left to whoever sets the width and height.
            EXPECT_EQ(g_recording.clip.left, area.left);
            EXPECT_EQ(g_recording.clip.bottom, area.bottom);
            // The mastering display is described for HDR10 files only.
            const Mp4ColourInfo& m = g_recording.colour;
            // The expected primaries are those of BT.2020 with a D65 white point.
            if (c.hdr10_after) {
                EXPECT_FLOAT_EQ(m.red_x, 0.708f);
                EXPECT_FLOAT_EQ(m.red_y, 0.292f);
                EXPECT_FLOAT_EQ(m.green_x, 0.170f);
                EXPECT_FLOAT_EQ(m.green_y, 0.797f);
                EXPECT_FLOAT_EQ(m.blue_x, 0.131f);
                EXPECT_FLOAT_EQ(m.blue_y, 0.046f);
                EXPECT_FLOAT_EQ(m.white_x, 0.3127f);
                EXPECT_FLOAT_EQ(m.white_y, 0.3290f);
                EXPECT_FLOAT_EQ(m.max_luminance, 1000.0f);
                EXPECT_FLOAT_EQ(m.min_luminance, 0.005f);
                EXPECT_NE(said.find("record: mastering display 1000..0.0050 nits, white 0.3127,0.3290"), std::string::npos)
                    << said;
            } else {
                // These stay at the zero that resetting the recording gave them, also in the case
                // that asked for HDR10 and lost it.
                EXPECT_EQ(m.green_x, 0.0f) << c.what;
                EXPECT_EQ(m.max_luminance, 0.0f) << c.what;
            }
        } else {
            EXPECT_TRUE(!g_recording.device && !g_recording.context && !g_recording.duplication)
                << c.what << ": a failed open keeps nothing";
        }
        release_recording();
    }
}

TEST_F(VideoSource, AreaCroppedToItsDisplayAndCentreOffEveryDisplay)
{
    // Reaching past the right edge: only the display's part is recorded.
    RECT wide = {monitor.rcMonitor.right - 100, 0, monitor.rcMonitor.right + 50, 40};
    g_recording.area = wide;
    ASSERT_EQ(video_source_open(), 1);
    EXPECT_EQ(g_recording.clip.right, monitor.rcMonitor.right);
    EXPECT_EQ(g_recording.clip.left, wide.left);
    release_recording();

    // A centre in no display (a gap between displays, or beyond them) has nothing to duplicate.
    g_duplicate_seam = DuplicateSeam{&script, {}, 0, 0};
    g_recording.area = RECT{monitor.rcMonitor.right + 10, 0, monitor.rcMonitor.right + 90, 50};
    EXPECT_EQ(video_source_open(), 0);
    // The open gives up before it asks for a duplication, and it leaves no device behind.
    EXPECT_EQ(g_duplicate_seam.asked_8bit, 0);
    EXPECT_TRUE(!g_recording.device);
}

// What Wine itself answers when nothing is faked: no duplication at all, so a recording here
// ends with "no display", after logging why.
TEST_F(VideoSource, SystemDuplicationOfThisMachine)
{
    record_platform_replace(nullptr);
    g_recording.area = RECT{0, 0, 64, 64};
    // Asking for float makes the open try both ways. The flag is cleared on the way to the 8-bit
    // attempt and stays cleared although that fails too; 0x80004001 is E_NOTIMPL.
    g_recording.float_capture = 1;
    EXPECT_EQ(video_source_open(), 0);
    EXPECT_NE(log().find("record: DuplicateOutput failed 0x80004001"), std::string::npos) << log();
    EXPECT_EQ(g_recording.float_capture, 0);
}

TEST_F(VideoSource, FramesIntoTheCaptureTexture)
{
    open_8bit(RECT{4, 2, 20, 12});  // 16 × 10 at (4, 2) of the desktop image
    ID3D11Texture2D* desktop = frame(64, 32);
    // Each step is a result, the frame's present time and the image. A present time of zero means
    // the desktop picture did not change; any other number marks a new one.
    script.steps = {
        {DXGI_ERROR_WAIT_TIMEOUT, 0, nullptr},
        {S_OK, 0, desktop},  // only the pointer moved
        {S_OK, 12345, desktop},
    };
    // Read before any copy, so the test need not assume what a new capture texture contains.
    const uint32_t untouched = staged(0, 0);
    EXPECT_EQ(video_source_acquire(), 0) << "nothing new";
    EXPECT_EQ(video_source_acquire(), 0) << "a pointer-only frame is no new picture";
    EXPECT_EQ(staged(0, 0), untouched);
    EXPECT_EQ(video_source_acquire(), 1);
    EXPECT_EQ(staged(0, 0), desktop_pixel(4, 2));
    // The last pixel of the 16 × 10 frame: 4 + 15 = 19 and 2 + 9 = 11.
    EXPECT_EQ(staged(15, 9), desktop_pixel(19, 11));
    // The script counts three acquire calls, one of which timed out, so two releases are due. The
    // pointer-only frame must be released as well, or the next acquire would fail on a real
    // duplication.
    EXPECT_EQ(script.acquires, script.releases + 1) << "every acquired frame is released (the time-out acquires none)";
}

TEST_F(VideoSource, LostDuplicationIsReleasedAndMadeAgainOnTheSameDevice)
{
    open_8bit(RECT{0, 0, 16, 8});
    ID3D11Device* device = g_recording.device;
    ID3D11Texture2D* desktop = frame(64, 32);
    // The second step stays queued while there is no duplication, because an acquire without one
    // never reaches the script. It is used only after the re-open.
    script.steps = {{DXGI_ERROR_ACCESS_LOST, 0, nullptr}, {S_OK, 1, desktop}};
    EXPECT_EQ(video_source_acquire(), 0);
    EXPECT_TRUE(g_recording.duplication == nullptr);
    EXPECT_EQ(g_live_fakes, 0) << "the lost duplication was kept";
    EXPECT_EQ(video_source_acquire(), 0) << "nothing to acquire from until it is made again";

    // One refusal is queued, so the first re-open fails and the second finds the list empty and
    // succeeds.
    script.duplicate_answers = {E_ACCESSDENIED};  // the secure desktop is still up
    size_t mark = test_log_mark();
    EXPECT_EQ(video_source_reopen(), 0);
    // The first open does log this failure; the re-open keeps quiet about the same call.
    EXPECT_EQ(test_log_since(mark).find("DuplicateOutput failed"), std::string::npos)
        << "a re-open retried every frame does not fill the log";
    EXPECT_EQ(video_source_reopen(), 1);
    EXPECT_EQ(g_recording.device, device) << "the capture texture's device stays";
    EXPECT_EQ(video_source_acquire(), 1);
    // The copy lands in the capture texture made before the loss, which works only because both
    // textures belong to the same device.
    EXPECT_EQ(staged(3, 2), desktop_pixel(3, 2));
}

TEST_F(VideoSource, FloatCaptureReopensOnlyInFloat)
{
    g_recording.area = RECT{0, 0, 16, 8};
    g_recording.float_capture = 1;
    ASSERT_EQ(video_source_open(), 1);
    ASSERT_EQ(g_duplicate_seam.asked_float, 1);
    // Leaves the recording as a lost duplication does: released and null, with everything else
    // kept.
    g_recording.duplication->Release();
    g_recording.duplication = nullptr;
    g_duplicate_seam.asked_float = 0;
    g_duplicate_seam.float_answers = {E_ACCESSDENIED};
    EXPECT_EQ(video_source_reopen(), 0);
    // Unlike the first open, a re-open must not drop to 8 bits. The float flag also stays set, so
    // the next try asks for float again.
    EXPECT_EQ(g_duplicate_seam.asked_8bit, 0) << "the frame path was set up for float frames";
    EXPECT_EQ(g_recording.float_capture, 1);
    EXPECT_EQ(video_source_reopen(), 1);
}

// A display at negative desktop coordinates, and one whose mode changed under the recording.
TEST_F(VideoSource, CopyBoxRelativeToTheOutput)
{
    open_8bit(RECT{0, 0, 16, 8});
    ID3D11Texture2D* desktop = frame(64, 32);
    g_recording.output_left = -64;
    g_recording.output_top = -32;
    // The copy box is the clip minus the output's corner: -40 + 64 = 24 and -20 + 32 = 12, so it
    // runs from (24, 12) to (40, 20). The clip keeps the 16 × 8 size the capture texture was made
    // for.
    g_recording.clip = RECT{-40, -20, -24, -12};
    // The second image is 20 × 20, so a box that starts at x = 24 lies outside it.
    script.steps = {{S_OK, 1, desktop}, {S_OK, 2, frame(20, 20)}};
    EXPECT_EQ(video_source_acquire(), 1);
    EXPECT_EQ(staged(0, 0), desktop_pixel(24, 12));
    EXPECT_EQ(staged(15, 7), desktop_pixel(39, 19));
    EXPECT_EQ(video_source_acquire(), 0) << "a desktop image too small for the box keeps the last picture";
    EXPECT_EQ(staged(0, 0), desktop_pixel(24, 12));
    // Both acquires succeeded, so the counts are equal: the frame that was too small is released
    // too.
    EXPECT_EQ(script.acquires, script.releases);
}

TEST_F(VideoSource, PlanOnThisSdrDisplay)
{
    g_recording.area = RECT{0, 0, 200, 100};
    // Filling the table by hand keeps the result independent of the encoders installed on this
    // machine. HEVC10 gets no name, which is why its log line says "unnamed".
    g_encoder_table.valid = 1;
    g_encoder_table.usable[CODEC_HEVC8] = 1;
    g_encoder_table.usable[CODEC_HEVC10] = 1;
    wcscpy(g_encoder_table.name[CODEC_HEVC8], L"Example HEVC Encoder");
    // An empty choice leaves the pick to the ranking, a usable choice wins even on an SDR display,
    // and an unusable one is logged before the ranking decides.
    struct Case {
        const wchar_t* choice;
        int codec;
        const char* line;
    } cases[] = {
        {L"", CODEC_HEVC8, "record: display is SDR, using HEVC, 8-bit (Example HEVC Encoder)"},
        {L"HEVC10", CODEC_HEVC10, "record: display is SDR, using HEVC, 10-bit HDR (unnamed)"},
        {L"h264", CODEC_HEVC8, "encoder: H.264, 8-bit was chosen but did not probe clean, ranking instead"},
    };
    for (const Case& c : cases) {
        size_t mark = test_log_mark();
        wcscpy(g_recording.settings.RecordEncoder, c.choice);
        EXPECT_EQ(video_plan_choose(), 1);
        EXPECT_EQ(g_recording.codec, c.codec);
        // The recording is not reset between cases, so hdr10 must go 0, 1, 0: each plan has to
        // overwrite the previous one.
        EXPECT_EQ(g_recording.hdr10, c.codec == CODEC_HEVC10);
        // The file format and the capture format are separate: a 10-bit HDR file of an SDR display
        // is still captured in 8 bits.
        EXPECT_EQ(g_recording.float_capture, 0);
        EXPECT_FLOAT_EQ(g_recording.sdr_white, 80.0f);
        // The plan finds the output by itself; no source has been opened in this test.
        EXPECT_EQ(std::wstring(g_recording.output_name), monitor.szDevice);
        EXPECT_NE(test_log_since(mark).find(c.line), std::string::npos) << test_log_since(mark);
    }
    g_encoder_table.usable[CODEC_HEVC8] = g_encoder_table.usable[CODEC_HEVC10] = 0;
    EXPECT_EQ(video_plan_choose(), 0);
    EXPECT_NE(log().find("record: no usable video encoder at all"), std::string::npos);
}

// The user picks an area on a turned display; its surface holds the desktop turned. The
// capture texture takes the surface's shape and the frame shows the area as the user sees it.
TEST_F(VideoSource, TurnedDisplayGivesTheAreaUpright)
{
    // A 48 × 64 portrait desktop lies in a 64 × 48 surface. Turned by 90 its top-left pixel is at
    // the surface's bottom-left (0, 47), by 270 at the top-right (63, 0); a half turn puts it at
    // the bottom-right (63, 47).
    struct Case {
        const char* what;
        DXGI_MODE_ROTATION rotation;
        UINT desktop_w, desktop_h;
        RECT area;
        POINT top_left;  // where the surface holds the desktop's top-left pixel
    } cases[] = {
        {"unspecified counts as upright", DXGI_MODE_ROTATION_UNSPECIFIED, 64, 48, {6, 4, 58, 36}, {0, 0}},
        {"upright", DXGI_MODE_ROTATION_IDENTITY, 64, 48, {6, 4, 58, 36}, {0, 0}},
        {"portrait", DXGI_MODE_ROTATION_ROTATE90, 48, 64, {4, 6, 36, 58}, {0, 47}},
        {"upside down", DXGI_MODE_ROTATION_ROTATE180, 64, 48, {6, 4, 58, 36}, {63, 47}},
        {"flipped portrait", DXGI_MODE_ROTATION_ROTATE270, 48, 64, {4, 6, 36, 58}, {63, 0}},
    };
    for (const Case& c : cases) {
        // The rotation has to be set before the open, because the capture texture's shape is fixed
        // from it there.
        script.rotation = c.rotation;
        open_8bit(c.area);
        const UINT width = (UINT)(c.area.right - c.area.left), height = (UINT)(c.area.bottom - c.area.top);
        const bool quarter = c.rotation == DXGI_MODE_ROTATION_ROTATE90 || c.rotation == DXGI_MODE_ROTATION_ROTATE270;
        D3D11_TEXTURE2D_DESC staging;
        g_recording.staging->GetDesc(&staging);
        // On a quarter turn the 32 × 52 area needs a 52 × 32 capture texture, while the frame read
        // from it keeps the user's 32 × 52.
        EXPECT_EQ(staging.Width, quarter ? height : width) << c.what;
        EXPECT_EQ(staging.Height, quarter ? width : height) << c.what;

        std::vector<uint8_t> desktop = desktop_picture(c.desktop_w, c.desktop_h, 0x55);
        UINT sw = 0, sh = 0;
        std::vector<uint8_t> surface = fake_surface_of(desktop, c.desktop_w, c.desktop_h, c.rotation, &sw, &sh);
        EXPECT_EQ(sw, quarter ? c.desktop_h : c.desktop_w) << c.what << ": the surface keeps the un-turned size";
        // Checks the fake surface against corners worked out by hand, so a wrong turn in the fake
        // cannot cancel out a wrong turn in the source.
        EXPECT_EQ(memcmp(&surface[((size_t)c.top_left.y * sw + c.top_left.x) * 4], &desktop[0], 4), 0)
            << c.what << ": the desktop's top-left corner is not where the display's surface holds it";
        script.steps = {{S_OK, 1, frame_of(surface, sw, sh)}};
        ASSERT_EQ(video_source_acquire(), 1) << c.what;
        std::string first;
        EXPECT_EQ(pixels_off(frame_now(), desktop, c.desktop_w, c.area, &first), 0) << c.what << ": " << first;
        release_recording();
    }
}

// The duplication is lost (a desktop switch) and the display comes back turned another way, with
// the recording's frame size and capture texture as they were. Where the area keeps its shape in
// the new surface the new picture comes upright; where it does not, the last picture stays.
TEST_F(VideoSource, DisplayTurnedWhileItsDuplicationWasLost)
{
    // The capture texture keeps the shape it got at the open. A 16 × 10 area takes 16 × 10 upright
    // or upside down and 10 × 16 on either portrait turn, so a copy works within each pair but not
    // across them; a 16 × 16 area fits every way. The expected lines that end in \r\n also prove
    // that no remark about another shape follows.
    struct Case {
        const char* what;
        DXGI_MODE_ROTATION before, after;
        RECT area;
        int copied;
        const char* line;
    } cases[] = {
        {"turned upside down", DXGI_MODE_ROTATION_IDENTITY, DXGI_MODE_ROTATION_ROTATE180, {4, 2, 20, 12}, 1,
         "record: the display is now turned upside down (180)\r\n"},
        {"turned portrait", DXGI_MODE_ROTATION_IDENTITY, DXGI_MODE_ROTATION_ROTATE90, {4, 2, 20, 12}, 0,
         "record: the display is now turned portrait (90); the area has another shape there, so the last picture "
         "stays"},
        {"turned back upright from portrait", DXGI_MODE_ROTATION_ROTATE90, DXGI_MODE_ROTATION_IDENTITY, {4, 2, 20, 12},
         0, "record: the display is now turned upright; the area has another shape there"},
        {"portrait turned the other way", DXGI_MODE_ROTATION_ROTATE90, DXGI_MODE_ROTATION_ROTATE270, {4, 2, 20, 12}, 1,
         "record: the display is now turned flipped portrait (270)\r\n"},
        {"a square area turned portrait", DXGI_MODE_ROTATION_IDENTITY, DXGI_MODE_ROTATION_ROTATE270, {4, 2, 20, 18},
         1, "record: the display is now turned flipped portrait (270)\r\n"},
    };
    // A square desktop, so that the area lies in the surface whichever way it is turned.
    const UINT side = 40;
    const std::vector<uint8_t> first = desktop_picture(side, side, 0xA1), second = desktop_picture(side, side, 0xB2);
    for (const Case& c : cases) {
        UINT sw = 0, sh = 0;
        script.rotation = c.before;
        open_8bit(c.area);
        std::vector<uint8_t> surface = fake_surface_of(first, side, side, c.before, &sw, &sh);
        // The second step loses the duplication right after the first picture has been copied.
        script.steps = {{S_OK, 1, frame_of(surface, sw, sh)}, {DXGI_ERROR_ACCESS_LOST, 0, nullptr}};
        ASSERT_EQ(video_source_acquire(), 1) << c.what;
        EXPECT_EQ(video_source_acquire(), 0) << c.what;
        ASSERT_TRUE(g_recording.duplication == nullptr) << c.what;

        script.rotation = c.after;
        size_t mark = test_log_mark();
        ASSERT_EQ(video_source_reopen(), 1) << c.what;
        std::string said = test_log_since(mark);
        EXPECT_NE(said.find(c.line), std::string::npos) << c.what << "\n" << said;
        surface = fake_surface_of(second, side, side, c.after, &sw, &sh);
        script.steps = {{S_OK, 2, frame_of(surface, sw, sh)}};
        EXPECT_EQ(video_source_acquire(), c.copied) << c.what;
        std::string wrong;
        // When nothing was copied, the frame must still show the first picture upright. Reading it
        // back therefore has to use the rotation that picture was copied with, not the one the
        // display has now.
        EXPECT_EQ(pixels_off(frame_now(), c.copied ? second : first, side, c.area, &wrong), 0) << c.what << ": " << wrong;
        // Three acquire calls and two releases: one frame before the loss and one after, the
        // latter released even when its copy was refused.
        EXPECT_EQ(script.acquires, script.releases + 1) << c.what << ": the lost acquire holds no frame";
        // The script outlives the round, so its counters are cleared by hand.
        script.acquires = script.releases = 0;
        release_recording();
    }
}

// Float capture of a turned display: the area lands turned in the converter's source, which has
// the surface's shape, and converts to the very frames the same area gives upright.
TEST_F(VideoSource, FloatCaptureOfATurnedDisplay)
{
    const RECT area = {2, 4, 18, 28};  // 16 × 24 on a 20 × 32 portrait desktop
    const UINT desktop_w = 20, desktop_h = 32, width = 16, height = 24;
    std::vector<uint8_t> desktop((size_t)desktop_w * desktop_h * 8), upright((size_t)width * height * 8);
    for (UINT y = 0; y < desktop_h; y++)
        for (UINT x = 0; x < desktop_w; x++) {
            uint16_t* p = (uint16_t*)&desktop[((size_t)y * desktop_w + x) * 8];
            // Channels are in R, G, B, A order here, unlike the BGRA pictures. Red reaches 0.95 at
            // x = 19 and green 0.93 at y = 31, so both keep changing across the desktop; 0x3C00 is
            // 1.0 as a half float.
            p[0] = float_to_half(0.05f * (float)x), p[1] = float_to_half(0.03f * (float)y);
            p[2] = float_to_half(x == 2 && y == 4 ? 12.0f : 0.5f), p[3] = 0x3C00;  // blue marks the area's top-left
        }
    // Cuts the area out of the desktop row by row, starting at byte (4 * 20 + 2) * 8 = 656. This
    // is the picture a display that was never turned would deliver.
    for (UINT y = 0; y < height; y++)
        memcpy(&upright[(size_t)y * width * 8], &desktop[((size_t)(area.top + y) * desktop_w + area.left) * 8],
               (size_t)width * 8);

    script.rotation = DXGI_MODE_ROTATION_ROTATE90;
    g_recording.area = area;
    g_recording.float_capture = 1;
    ASSERT_EQ(video_source_open(), 1) << log();
    ASSERT_EQ(g_recording.float_capture, 1);
    // The frame size is set by hand between the open and the converter's creation, as open_8bit
    // does for the capture texture.
    g_recording.width = width;
    g_recording.height = height;
    ASSERT_EQ(video_source_converter_create(), 1);
    HdrVideoConverter* turned = g_recording.converter;
    // A second converter on the same device, fed the upright area directly. Its output is the
    // measure, so the test needs no colour values of its own.
    HdrVideoConverter* reference = hdr_converter_create(g_recording.device, g_recording.context, width, height);
    ASSERT_TRUE(reference);
    D3D11_TEXTURE2D_DESC source;
    hdr_converter_source(turned)->GetDesc(&source);
    EXPECT_EQ(source.Width, height) << "the source takes the surface's shape";
    EXPECT_EQ(source.Height, width);

    g_recording.context->UpdateSubresource(hdr_converter_source(reference), 0, nullptr, upright.data(), width * 8, 0);
    // P010 stores 2 bytes per luma sample and half as much again for chroma: 768 + 384 = 1152
    // bytes for 16 × 24, which is width * height * 3.
    std::vector<uint8_t> want_bgra(width * height * 4), want_p010(width * height * 3);
    ASSERT_TRUE(hdr_converter_to_bgra(reference, want_bgra.data(), width * 4));
    ASSERT_TRUE(hdr_converter_to_p010(reference, want_p010.data()));
    EXPECT_EQ(want_bgra[0], 255) << "the marked top-left pixel is bright blue";

    // Portrait, then turned the other way while the duplication was lost.
    for (DXGI_MODE_ROTATION rotation : {DXGI_MODE_ROTATION_ROTATE90, DXGI_MODE_ROTATION_ROTATE270}) {
        SCOPED_TRACE(rotation);
        // The first pass uses the duplication from the open. The second loses it and re-opens with
        // the other turn; both turns need a 24 × 16 source, so the same converter goes on and only
        // the direction of turning changes.
        if (rotation != script.rotation) {
            script.steps = {{DXGI_ERROR_ACCESS_LOST, 0, nullptr}};
            EXPECT_EQ(video_source_acquire(), 0);
            script.rotation = rotation;
            ASSERT_EQ(video_source_reopen(), 1);
        }
        UINT sw = 0, sh = 0;
        // The last argument is the size of a pixel, 8 bytes for half floats.
        std::vector<uint8_t> surface = fake_surface_of(desktop, desktop_w, desktop_h, rotation, &sw, &sh, 8);
        script.steps = {{S_OK, 1, frame_of(surface, sw, sh, DXGI_FORMAT_R16G16B16A16_FLOAT, 8)}};
        ASSERT_EQ(video_source_acquire(), 1);
        std::vector<uint8_t> bgra(width * height * 4), p010(width * height * 3);
        ASSERT_TRUE(hdr_converter_to_bgra(turned, bgra.data(), width * 4));
        ASSERT_TRUE(hdr_converter_to_p010(turned, p010.data()));
        // The frames must match byte for byte, so turning may not blend neighbouring pixels or
        // shift them.
        EXPECT_EQ(bgra, want_bgra) << "8-bit frames";
        EXPECT_EQ(p010, want_p010) << "P010 frames";
    }
    // The reference belongs to the test and must go before TearDown counts the device's owners.
    // The turned converter is g_recording.converter, which release_recording destroys.
    hdr_converter_destroy(reference);
}

}  // namespace
