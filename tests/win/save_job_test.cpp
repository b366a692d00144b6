// The save job against the real file system, imaging component and clipboard. The clipboard
// is read back by this same process, while it still lives (Wine empties it with the last
// process). Pictures are named after a fixed snip time, so numbered names are exact.
#define WIN32_LEAN_AND_MEAN
#include <windows.h>
#include <wincodec.h>

#include <gtest/gtest.h>

#include <string.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "app/messages.h"
#include "base/handoff.h"
#include "base/heap.h"
#include "base/log.h"
#include "base/text.h"
#include "capture/hdr.h"
#include "capture/snip_image.h"
#include "settings/settings.h"
#include "snip/clipboard.h"
#include "snip/dib.h"
#include "snip/encode.h"
#include "snip/save_job.h"
#include "tests/support/wic_files.h"

namespace {

const SnipTime MARCH_5 = {2027, 3, 5, 9, 7, 4};
const std::wstring BASE = L"Screenshot 2027-03-05 090704";
const wchar_t WINDOW_CLASS[] = L"Vistrel.SaveJobTest";
const char FAKE_JXR[] = "fake jxr file";

// Stands in for the JPEG XR encoder, which Wine lacks, so the logic around it runs here.
struct FakeJxr {
    int fail;
    volatile LONG calls;
    int quality;
    HANDLE gate;  // when set, the encoder waits for it: a job held in the middle of its work
};
FakeJxr g_fake;

uint8_t* fake_jxr(const SnipImage* image, int quality, uint64_t* size)
{
    InterlockedIncrement(&g_fake.calls);
    if (g_fake.gate) WaitForSingleObject(g_fake.gate, 60000);
    g_fake.quality = quality;
    *size = 0;
    if (g_fake.fail || !image->is_float) return nullptr;
    uint8_t* out = (uint8_t*)heap_alloc(sizeof FAKE_JXR - 1);
    memcpy(out, FAKE_JXR, sizeof FAKE_JXR - 1);
    *size = sizeof FAKE_JXR - 1;
    return out;
}

// Stands in for the PNG encoder: the real one (or a failure), entered and then held until the
// gate opens.
struct HeldPng {
    volatile LONG calls;
    HANDLE gate;
    int fail;
};
HeldPng g_png;

uint8_t* held_png(const SnipImage* image, uint64_t* size)
{
    InterlockedIncrement(&g_png.calls);
    if (g_png.gate) WaitForSingleObject(g_png.gate, 60000);
    *size = 0;
    return g_png.fail ? nullptr : encode_png(image, size);
}

// The same pixels in a second picture: a job may keep the one it is given (the clipboard does).
void picture_copy(const SnipImage* from, SnipImage* to)
{
    ASSERT_TRUE(snip_image_alloc(to, from->width, from->height, from->is_float));
    memcpy(to->pixels, from->pixels, (size_t)from->stride * from->height);
}

// Waits for done, answering messages sent to this thread meanwhile as a message loop would
// (the clipboard asks the jobs' owner window through them); posted ones stay queued. The time
// limit only keeps a broken job from hanging the test run.
template <typename F> bool pump_sent_until(F done, DWORD ms = 30000)
{
    ULONGLONG give_up = GetTickCount64() + ms;
    while (!done()) {
        if (GetTickCount64() >= give_up) return done();
        MsgWaitForMultipleObjects(0, nullptr, FALSE, 10, QS_SENDMESSAGE);
        MSG msg;
        PeekMessageW(&msg, nullptr, 0, 0, PM_NOREMOVE | PM_QS_SENDMESSAGE);
    }
    return true;
}

// Another program pasting: it opens the clipboard without a window and asks for one format.
struct Paste {
    UINT format;
    bool got;
    std::string bytes;
};

DWORD WINAPI paste_thread(void* param)
{
    Paste* p = (Paste*)param;
    for (int i = 0; i < 100 && !OpenClipboard(nullptr); i++) Sleep(10);
    HANDLE data = GetClipboardData(p->format);
    const char* bytes = data ? (const char*)GlobalLock(data) : nullptr;
    if (bytes) {
        p->bytes.assign(bytes, GlobalSize(data));
        p->got = true;
        GlobalUnlock(data);
    }
    CloseClipboard();
    return 0;
}

bool thread_ended(HANDLE thread) { return WaitForSingleObject(thread, 0) == WAIT_OBJECT_0; }

// The formats on the clipboard, in the clipboard's order.
std::vector<UINT> clipboard_formats(HWND owner)
{
    std::vector<UINT> formats;
    if (!OpenClipboard(owner)) return formats;
    for (UINT f = EnumClipboardFormats(0); f; f = EnumClipboardFormats(f)) formats.push_back(f);
    CloseClipboard();
    return formats;
}

// How long the test's owner window waits for a held encode when the clipboard asks.
DWORD g_render_wait_ms = CLIPBOARD_RENDER_WAIT_MS;

// The jobs' clipboard owner answers the clipboard as the host window does.
LRESULT CALLBACK owner_proc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam)
{
    switch (message) {
    case WM_RENDERFORMAT: clipboard_render(hwnd, (UINT)wparam, g_render_wait_ms); return 0;
    case WM_RENDERALLFORMATS: clipboard_render_all(hwnd, g_render_wait_ms); return 0;
    case WM_DESTROYCLIPBOARD: clipboard_drop(); return 0;
    default: return DefWindowProcW(hwnd, message, wparam, lparam);
    }
}

// The bytes of one clipboard format, as much as its block holds; false when it is absent.
bool clipboard_read(HWND owner, UINT format, std::string* bytes)
{
    bytes->clear();
    if (!OpenClipboard(owner)) return false;
    bool found = false;
    HANDLE data = GetClipboardData(format);
    if (data) {
        const char* p = (const char*)GlobalLock(data);
        if (p) {
            bytes->assign(p, GlobalSize(data));
            found = true;
            GlobalUnlock(data);
        }
    }
    CloseClipboard();
    return found;
}

// A block may be larger than what was put in; the content must start the block exactly.
::testing::AssertionResult holds(const std::string& block, const std::string& expected)
{
    if (block.size() < expected.size()) return ::testing::AssertionFailure() << "block of " << block.size();
    if (block.compare(0, expected.size(), expected) != 0) return ::testing::AssertionFailure() << "other bytes";
    return ::testing::AssertionSuccess();
}

void clipboard_put_marker(HWND owner)
{
    HGLOBAL text = GlobalAlloc(GMEM_MOVEABLE, sizeof L"marker");
    memcpy(GlobalLock(text), L"marker", sizeof L"marker");
    GlobalUnlock(text);
    ASSERT_TRUE(OpenClipboard(owner));
    EmptyClipboard();
    if (!SetClipboardData(CF_UNICODETEXT, text)) GlobalFree(text);
    CloseClipboard();
}

std::string dib_of(const SnipImage& image, int v5)
{
    std::string out(dib_size(&image, v5), '\0');
    dib_build((uint8_t*)&out[0], out.size(), &image, v5);
    return out;
}

struct Holder {
    HANDLE opened;
    HANDLE release;
    BOOL ok;
};

DWORD WINAPI hold_clipboard(void* param)
{
    Holder* h = (Holder*)param;
    h->ok = OpenClipboard(nullptr);
    SetEvent(h->opened);
    WaitForSingleObject(h->release, INFINITE);
    if (h->ok) CloseClipboard();
    return 0;
}

class SaveJob : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE);
        WNDCLASSW wc = {};
        wc.lpfnWndProc = owner_proc;
        wc.hInstance = GetModuleHandleW(nullptr);
        wc.lpszClassName = WINDOW_CLASS;
        RegisterClassW(&wc);
    }
    static void TearDownTestSuite() { CoUninitialize(); }

    void SetUp() override
    {
        ASSERT_EQ(imaging_init(), 1);
        dir = test_scratch_dir(L"save");
        kept = g_settings;
        settings_defaults(&g_settings);
        text_copy(g_settings.SaveFolder, SETTING_TEXT_PATH, dir.c_str());
        settings_snapshot(&settings);
        window = CreateWindowExW(0, WINDOW_CLASS, L"save job test", WS_OVERLAPPED, 0, 0, 50, 50, nullptr, nullptr,
                                 GetModuleHandleW(nullptr), nullptr);
        ASSERT_NE(window, nullptr);
        g_fake = {};
        g_png = {};
    }
    void TearDown() override
    {
        save_job_set_jxr_encoder(nullptr);
        save_job_set_png_encoder(nullptr);
        g_render_wait_ms = CLIPBOARD_RENDER_WAIT_MS;
        log_set_enabled(0);
        DestroyWindow(window);
        g_settings = kept;
        test_remove_tree(dir);
    }

    std::wstring in_dir(const std::wstring& name) const { return dir + L"\\" + name; }
    void empty_dir()
    {
        test_remove_tree(dir);
        CreateDirectoryW(dir.c_str(), nullptr);
    }

    std::wstring dir;
    Settings kept;
    Settings settings;  // the job's copy: defaults, saving into dir
    HWND window = nullptr;
};

TEST_F(SaveJob, DefaultsSaveAndCopyTheSamePicture)
{
    SnipImage given, image;
    ASSERT_TRUE(snip_image_alloc_8bit(&given, 6, 4));
    test_fill_bgra(&given);
    ASSERT_NO_FATAL_FAILURE(picture_copy(&given, &image));
    SnipResult r;
    ASSERT_EQ(save_job_run(window, &given, &settings, &MARCH_5, &r), 1);
    EXPECT_EQ(given.pixels, nullptr) << "the clipboard keeps the picture";
    EXPECT_EQ(r.saved, 1);
    EXPECT_EQ(r.copied, 1);
    EXPECT_EQ(r.sidecar, 0);
    EXPECT_EQ(r.hdr, 0);
    EXPECT_EQ(std::wstring(r.path), in_dir(BASE + L".png"));
    EXPECT_EQ(test_list_files(dir), std::vector<std::wstring>{BASE + L".png"});

    std::string file = test_read_file(r.path);
    TestDecoded d = test_decode(file, GUID_WICPixelFormat32bppBGRA, 4);
    ASSERT_EQ(d.hr, S_OK);
    EXPECT_TRUE(d.pixels == test_file_pixels_of(image));

    std::string block;
    ASSERT_NE(imaging_png_clipboard_format(), 0u);
    ASSERT_TRUE(clipboard_read(window, imaging_png_clipboard_format(), &block));
    EXPECT_TRUE(holds(block, file));
    ASSERT_TRUE(clipboard_read(window, CF_DIBV5, &block));
    EXPECT_TRUE(holds(block, dib_of(image, 1)));
    ASSERT_TRUE(clipboard_read(window, CF_DIB, &block));
    EXPECT_TRUE(holds(block, dib_of(image, 0)));
    // The top-left pixel is transparent: pasted as a plain bitmap it shows white. Rows are
    // bottom-up, so it starts the last stored row.
    ASSERT_EQ(image.pixels[3], 0);
    EXPECT_EQ(block.substr(40 + 3 * image.stride, 4), "\xFF\xFF\xFF\xFF");
    snip_image_free(&image);
}

// Names are claimed by creating the file, so snips of the same second count up and never
// overwrite each other; with all 99 names taken nothing is saved, but the copy still happens.
TEST_F(SaveJob, SameSecondNamesCountUp)
{
    const wchar_t* names[] = {L".png", L" (2).png", L" (3).png"};
    std::vector<std::vector<uint8_t>> pictures;
    for (unsigned i = 0; i < 3; i++) {
        SnipImage image;
        ASSERT_TRUE(snip_image_alloc_8bit(&image, 5, 5));
        test_fill_bgra(&image, 40 * i + 1);
        pictures.push_back(test_file_pixels_of(image));
        SnipResult r;
        ASSERT_EQ(save_job_run(window, &image, &settings, &MARCH_5, &r), 1);
        EXPECT_EQ(std::wstring(r.path), in_dir(BASE + names[i]));
        snip_image_free(&image);
    }
    for (unsigned i = 0; i < 3; i++) {
        TestDecoded d = test_decode(test_read_file(in_dir(BASE + names[i])), GUID_WICPixelFormat32bppBGRA, 4);
        EXPECT_TRUE(d.pixels == pictures[i]) << i;
    }

    for (int n = 4; n <= 99; n++) test_write_file(in_dir(BASE + L" (" + std::to_wstring(n) + L").png"), "taken");
    SnipImage image;
    ASSERT_TRUE(snip_image_alloc_8bit(&image, 5, 5));
    SnipResult r;
    EXPECT_EQ(save_job_run(window, &image, &settings, &MARCH_5, &r), 1);
    EXPECT_EQ(r.saved, 0);
    EXPECT_EQ(r.path[0], 0);
    EXPECT_EQ(r.copied, 1);
    EXPECT_EQ(test_list_files(dir).size(), 99u);
    EXPECT_EQ(test_read_file(in_dir(BASE + L" (99).png")), "taken");
    snip_image_free(&image);
}

TEST_F(SaveJob, SwitchesDecideWhatHappens)
{
    struct Case {
        int save, copy;
        int ok;
    } cases[] = {{1, 1, 1}, {1, 0, 1}, {0, 1, 1}, {0, 0, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE("save " + std::to_string(c.save) + " copy " + std::to_string(c.copy));
        empty_dir();
        clipboard_put_marker(window);
        settings.SaveToDisk = c.save;
        settings.CopyToClipboard = c.copy;
        SnipImage image;
        ASSERT_TRUE(snip_image_alloc_8bit(&image, 3, 3));
        test_fill_bgra(&image);
        SnipResult r;
        EXPECT_EQ(save_job_run(window, &image, &settings, &MARCH_5, &r), c.ok);
        EXPECT_EQ(r.saved, c.save);
        EXPECT_EQ(r.copied, c.copy);
        EXPECT_EQ(r.path[0] != 0, c.save != 0);
        EXPECT_EQ(test_list_files(dir).size(), c.save ? 1u : 0u);
        std::string block;
        EXPECT_EQ(clipboard_read(window, CF_UNICODETEXT, &block), !c.copy);  // the marker stays unless copied
        EXPECT_EQ(clipboard_read(window, imaging_png_clipboard_format(), &block), c.copy != 0);
        EXPECT_EQ(clipboard_read(window, CF_DIBV5, &block), c.copy != 0);
        snip_image_free(&image);
    }
}

TEST_F(SaveJob, BusyClipboardIsGivenUpAfterOneRetry)
{
    Holder h = {CreateEventW(nullptr, TRUE, FALSE, nullptr), CreateEventW(nullptr, TRUE, FALSE, nullptr), FALSE};
    HANDLE thread = CreateThread(nullptr, 0, hold_clipboard, &h, 0, nullptr);
    ASSERT_NE(thread, nullptr);
    WaitForSingleObject(h.opened, INFINITE);
    EXPECT_TRUE(h.ok);

    SnipImage image;
    ASSERT_TRUE(snip_image_alloc_8bit(&image, 3, 3));
    SnipResult r;
    EXPECT_EQ(save_job_run(window, &image, &settings, &MARCH_5, &r), 1);
    EXPECT_EQ(r.copied, 0);
    EXPECT_EQ(r.saved, 1);  // the file does not depend on the clipboard

    SetEvent(h.release);
    WaitForSingleObject(thread, INFINITE);
    CloseHandle(thread);
    CloseHandle(h.opened);
    CloseHandle(h.release);
    snip_image_free(&image);
}

enum Encoder { FAKE_OK, FAKE_FAILS };

// Float pictures: the JPEG XR (here the fake) is the main file, the tone-mapped copy goes beside
// it, into the PNG and onto the clipboard. The two names are taken together: when either is
// held already (an 8-bit snip of the same second has the PNG's name), both move on to " (2)",
// and nothing already there is replaced.
TEST_F(SaveJob, HdrPictures)
{
    enum Taken { NONE, PNG_TAKEN, JXR_TAKEN };
    struct Case {
        const char* what;
        Encoder encoder;
        int save_jxr, want_sidecar, save, roll_off;
        Taken taken;
        const wchar_t* main_ext;  // null: no main file
        int sidecar;
        int encoder_calls;
        const char* log;  // a line the job must have logged, or null
    } cases[] = {
        {"defaults", FAKE_OK, 1, 1, 1, 0, NONE, L"jxr", 1, 1, nullptr},
        {"roll-off", FAKE_OK, 1, 1, 1, 1, NONE, L"jxr", 1, 1, nullptr},
        {"no sidecar wanted", FAKE_OK, 1, 0, 1, 0, NONE, L"jxr", 0, 1, nullptr},
        {"JPEG XR off", FAKE_OK, 0, 1, 1, 0, NONE, L"png", 0, 0, nullptr},
        {"JPEG XR fails", FAKE_FAILS, 1, 1, 1, 0, NONE, L"png", 0, 1,
         "save: JPEG XR encode failed, falling back to PNG"},
        {"not saved", FAKE_OK, 1, 1, 0, 0, NONE, nullptr, 0, 0, nullptr},
        {"sidecar's name taken", FAKE_OK, 1, 1, 1, 0, PNG_TAKEN, L"jxr", 1, 1, nullptr},
        {"main name taken", FAKE_OK, 1, 1, 1, 0, JXR_TAKEN, L"jxr", 1, 1, nullptr},
        {"sidecar's name taken, no sidecar wanted", FAKE_OK, 1, 0, 1, 0, PNG_TAKEN, L"jxr", 0, 1, nullptr},
    };
    SnipImage image;
    ASSERT_TRUE(snip_image_alloc(&image, 5, 3, 1));
    test_fill_half(&image);
    image.sdr_white_nits = 203.0f;
    save_job_set_jxr_encoder(fake_jxr);
    log_set_enabled(1);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        empty_dir();
        g_fake = {};
        g_fake.fail = c.encoder == FAKE_FAILS;
        settings.HdrSaveJxr = c.save_jxr;
        settings.HdrSdrSidecar = c.want_sidecar;
        settings.SaveToDisk = c.save;
        settings.HdrSdrRollOff = c.roll_off;
        settings.HdrJxrQuality = 77;
        std::wstring held = c.taken == PNG_TAKEN ? BASE + L".png" : c.taken == JXR_TAKEN ? BASE + L".jxr" : L"";
        if (c.taken) test_write_file(in_dir(held), "someone else's");
        // Both files of a snip share one base; it moves on only when the pair needs it.
        int pair_moves = c.taken == JXR_TAKEN || (c.taken == PNG_TAKEN && c.sidecar);
        std::wstring base = pair_moves ? BASE + L" (2)" : BASE;
        SnipImage mapped;
        ASSERT_TRUE(snip_image_alloc_8bit(&mapped, 5, 3));
        tone_map_to_sdr((const uint16_t*)image.pixels, image.stride / 2, mapped.pixels, mapped.stride, 5, 3, 203.0f,
                        c.roll_off);

        size_t log_start = test_log_mark();
        SnipResult r;
        EXPECT_EQ(save_job_run(window, &image, &settings, &MARCH_5, &r), 1);
        EXPECT_EQ(r.hdr, 1);
        EXPECT_EQ(r.saved, c.main_ext != nullptr);
        EXPECT_EQ(r.sidecar, c.sidecar);
        EXPECT_EQ(r.copied, 1);
        EXPECT_EQ(g_fake.calls, c.encoder_calls);
        if (c.encoder_calls) EXPECT_EQ(g_fake.quality, 77);

        // Exactly the snip's files and what was there before: no temporary file stays.
        std::set<std::wstring> expected;
        if (c.taken) expected.insert(held);
        if (c.main_ext) {
            std::wstring main = base + L"." + c.main_ext;
            expected.insert(main);
            EXPECT_EQ(std::wstring(r.path), in_dir(main));
            if (!wcscmp(c.main_ext, L"jxr")) EXPECT_EQ(test_read_file(in_dir(main)), FAKE_JXR);
        } else {
            EXPECT_EQ(r.path[0], 0);
        }
        if (c.sidecar) expected.insert(base + L".png");
        std::vector<std::wstring> files = test_list_files(dir);
        EXPECT_EQ(std::set<std::wstring>(files.begin(), files.end()), expected);

        // Whichever PNG the job wrote holds the tone-mapped copy, as does the clipboard.
        if (c.taken) EXPECT_EQ(test_read_file(in_dir(held)), "someone else's");
        std::wstring png = in_dir(base + L".png");
        if (expected.count(base + L".png") && held != base + L".png") {
            TestDecoded d = test_decode(test_read_file(png), GUID_WICPixelFormat32bppBGRA, 4);
            EXPECT_TRUE(d.pixels == test_file_pixels_of(mapped));
        }
        std::string block;
        ASSERT_TRUE(clipboard_read(window, CF_DIBV5, &block));
        EXPECT_TRUE(holds(block, dib_of(mapped, 1)));
        if (c.log) EXPECT_NE(test_log_since(log_start).find(c.log), std::string::npos) << test_log_since(log_start);
        snip_image_free(&mapped);
    }
    snip_image_free(&image);
}

// A file of a snip that cannot be written (here: bytes that are not there, as a full disk would
// refuse them) costs none of the others; the first one written is the main file.
TEST_F(SaveJob, AFileThatCannotBeWrittenCostsNoOther)
{
    const uint8_t bytes[] = "written";
    struct Case {
        const char* what;
        int missing;  // the file whose bytes are not there
        std::vector<std::wstring> named;  // in order, main file first
    } cases[] = {
        {"the HDR PNG", 1, {BASE + L".jxr", BASE + L".png"}},
        {"the JPEG XR", 0, {BASE + L" (HDR).png", BASE + L".png"}},
        {"the last", 2, {BASE + L".jxr", BASE + L" (HDR).png"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        empty_dir();
        SnipFile files[3] = {{L"jxr", L"", bytes, 7, {0}, {0}},
                             {L"png", L" (HDR)", bytes, 7, {0}, {0}},
                             {L"png", L"", bytes, 7, {0}, {0}}};
        files[c.missing].bytes = nullptr;
        ASSERT_EQ(save_snip_files(dir.c_str(), &MARCH_5, files, 3), (int)c.named.size());
        for (size_t i = 0; i < c.named.size(); i++) EXPECT_EQ(std::wstring(files[i].path), in_dir(c.named[i]));
        EXPECT_EQ(files[2].path[0], 0) << "the file that failed has no name";
        std::vector<std::wstring> listed = test_list_files(dir);
        EXPECT_EQ(std::set<std::wstring>(listed.begin(), listed.end()),
                  std::set<std::wstring>(c.named.begin(), c.named.end()))
            << "no temporary file stays";
    }
}

// With the system's own encoder: where none is installed (Wine) the job falls back to a PNG
// main file and writes no sidecar; where one exists the JPEG XR leads with a PNG beside it.
TEST_F(SaveJob, HdrWithThisSystemsEncoder)
{
    int has_jxr = SUCCEEDED(test_jxr_encoder_probe());
    SnipImage image;
    ASSERT_TRUE(snip_image_alloc(&image, 4, 4, 1));
    test_fill_half(&image);
    log_set_enabled(1);
    size_t log_start = test_log_mark();
    SnipResult r;
    EXPECT_EQ(save_job_run(window, &image, &settings, &MARCH_5, &r), 1);
    EXPECT_EQ(r.hdr, 1);
    EXPECT_EQ(r.saved, 1);
    EXPECT_EQ(r.copied, 1);
    EXPECT_EQ(r.sidecar, has_jxr);
    std::string log = test_log_since(log_start);
    if (has_jxr) {
        EXPECT_EQ(std::wstring(r.path), in_dir(BASE + L".jxr"));
        EXPECT_EQ(test_list_files(dir), (std::vector<std::wstring>{BASE + L".jxr", BASE + L".png"}));
    } else {
        EXPECT_NE(log.find("save: JPEG XR encode failed, falling back to PNG"), std::string::npos) << log;
        EXPECT_EQ(std::wstring(r.path), in_dir(BASE + L".png"));
        EXPECT_EQ(test_list_files(dir), std::vector<std::wstring>{BASE + L".png"});
    }
    EXPECT_NE(log.find("save: jxr "), std::string::npos) << log;
    EXPECT_NE(log.find("save: png "), std::string::npos) << log;
    snip_image_free(&image);
}

// Collects `count` WM_SNIP_SAVED results posted to window, each taken as the host takes it.
// The time limit only keeps a broken job from hanging the test run.
std::vector<SnipResult*> wait_results(HWND window, size_t count)
{
    std::vector<SnipResult*> results;
    ULONGLONG give_up = GetTickCount64() + 60000;
    while (results.size() < count && GetTickCount64() < give_up) {
        MSG msg;
        if (PeekMessageW(&msg, window, WM_SNIP_SAVED, WM_SNIP_SAVED, PM_REMOVE)) {
            EXPECT_EQ(handoff_take((void*)msg.lParam), 1) << "a job's result is handed out for the host";
            results.push_back((SnipResult*)msg.lParam);
        } else {
            MsgWaitForMultipleObjects(0, nullptr, FALSE, 100, QS_POSTMESSAGE);
        }
    }
    return results;
}

// Float pictures of the given width, each held in its encoder until the gate opens.
void start_held_jobs(HWND window, const std::vector<uint32_t>& widths)
{
    for (uint32_t w : widths) {
        SnipImage image;
        ASSERT_TRUE(snip_image_alloc(&image, w, 2, 1));
        test_fill_half(&image);
        ASSERT_EQ(save_job_start(window, WM_SNIP_SAVED, &image), 1);
        EXPECT_EQ(image.pixels, nullptr);  // moved into the job
    }
    // Each job is inside its encoder, past the point where it took its settings. Each one has
    // filled the clipboard, which asks this window (the last owner) on the way.
    pump_sent_until([&] { return g_fake.calls >= (LONG)widths.size(); });
    ASSERT_EQ(g_fake.calls, (LONG)widths.size());
}

// Jobs run on their own threads with the settings of the moment they started, and several of
// them at once still end in as many whole files. The jobs are held until the settings have
// changed, so a job that read the live settings would save nothing here.
TEST_F(SaveJob, StartedJobsPostTheirResults)
{
    SnipImage empty = {};
    EXPECT_EQ(save_job_start(window, WM_SNIP_SAVED, &empty), 0);

    save_job_set_jxr_encoder(fake_jxr);
    g_fake.gate = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    start_held_jobs(window, {3, 4, 5});
    std::wstring elsewhere = test_scratch_dir(L"save-elsewhere");
    text_copy(g_settings.SaveFolder, SETTING_TEXT_PATH, elsewhere.c_str());
    g_settings.SaveToDisk = 0;
    g_settings.HdrSdrSidecar = 0;
    SetEvent(g_fake.gate);

    std::vector<SnipResult*> results = wait_results(window, 3);
    ASSERT_EQ(results.size(), 3u);
    std::set<std::wstring> paths;
    std::set<UINT> widths_found;
    for (SnipResult* r : results) {
        EXPECT_EQ(r->saved, 1);
        EXPECT_EQ(r->sidecar, 1);
        EXPECT_EQ(r->hdr, 1);
        std::wstring path = r->path;
        EXPECT_EQ(path.compare(0, dir.size() + 12, dir + L"\\Screenshot "), 0) << path.c_str();
        paths.insert(path);
        EXPECT_EQ(test_read_file(path), FAKE_JXR);
        // The tone-mapped copy beside it tells the jobs apart by their widths.
        std::wstring sidecar = path.substr(0, path.size() - 3) + L"png";
        TestDecoded d = test_decode(test_read_file(sidecar), GUID_WICPixelFormat32bppBGRA, 4);
        EXPECT_EQ(d.hr, S_OK) << sidecar.c_str();
        EXPECT_EQ(d.height, 2u);
        widths_found.insert(d.width);
        heap_free(r);
    }
    EXPECT_EQ(paths.size(), 3u);
    EXPECT_EQ(widths_found, (std::set<UINT>{3, 4, 5}));
    EXPECT_EQ(test_list_files(dir).size(), 6u);
    EXPECT_TRUE(test_list_files(elsewhere).empty());
    EXPECT_EQ(save_jobs_running(), 0);
    CloseHandle(g_fake.gate);
    test_remove_tree(elsewhere);
}

// Exit waits for the jobs still running, and only as long as it was told to.
TEST_F(SaveJob, WaitingForRunningJobs)
{
    EXPECT_EQ(save_jobs_wait(0), 1) << "nothing to wait for";
    save_job_set_jxr_encoder(fake_jxr);
    g_fake.gate = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    start_held_jobs(window, {7, 8});
    EXPECT_EQ(save_jobs_running(), 2);
    EXPECT_EQ(save_jobs_wait(200), 0) << "held jobs outlast a short wait";
    EXPECT_EQ(save_jobs_running(), 2);
    EXPECT_TRUE(test_list_files(dir).empty()) << "a job's files appear only when they are whole";

    SetEvent(g_fake.gate);
    // The results first: the wait would hand them to this window's default procedure.
    for (SnipResult* r : wait_results(window, 2)) heap_free(r);
    EXPECT_EQ(save_jobs_wait(60000), 1);
    EXPECT_EQ(save_jobs_running(), 0);
    EXPECT_EQ(test_list_files(dir).size(), 4u);  // two JPEG XR files and their PNGs
    CloseHandle(g_fake.gate);
}

// An 8-bit picture and a copy of it that stays with the test once the job has the original.
void make_picture(SnipImage* image, SnipImage* copy, uint32_t w, uint32_t h)
{
    ASSERT_TRUE(snip_image_alloc_8bit(image, w, h));
    test_fill_bgra(image, 9);
    picture_copy(image, copy);
}

// Set by the clipboard's owner window when a request for the PNG starts waiting for its encode.
HANDLE g_render_waiting;

void note_render_waiting(void) { SetEvent(g_render_waiting); }

// Opens a held job's gate from its own thread once a request for the PNG waits for the encode,
// so the encode ends while the clipboard is held waiting; notes whether that wait was seen (the
// time limit only keeps a broken test from hanging).
struct GateOpener {
    HANDLE gate;
    bool saw_wait;
};

DWORD WINAPI open_gate_once_waiting(void* param)
{
    GateOpener* o = (GateOpener*)param;
    o->saw_wait = WaitForSingleObject(g_render_waiting, 30000) == WAIT_OBJECT_0;
    SetEvent(o->gate);
    return 0;
}

// The opener's thread, started with the waiting event cleared and the hook in place.
HANDLE gate_opener_start(GateOpener* opener)
{
    if (!g_render_waiting) g_render_waiting = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    ResetEvent(g_render_waiting);
    clipboard_set_wait_hook(note_render_waiting);
    return CreateThread(nullptr, 0, open_gate_once_waiting, opener, 0, nullptr);
}

// The opener has ended; the hook goes.
void gate_opener_end(HANDLE opening)
{
    WaitForSingleObject(opening, INFINITE);
    CloseHandle(opening);
    clipboard_set_wait_hook(nullptr);
}

// A job started for owner, held inside its PNG encode: by then the clipboard has the snip.
void start_held_snip(HWND owner, SnipImage* copy, uint32_t w = 7, uint32_t h = 5)
{
    SnipImage image;
    ASSERT_NO_FATAL_FAILURE(make_picture(&image, copy, w, h));
    save_job_set_png_encoder(held_png);
    g_png.gate = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    ASSERT_EQ(save_job_start(owner, WM_SNIP_SAVED, &image), 1);
    ASSERT_TRUE(pump_sent_until([] { return g_png.calls == 1; }));
}

// The snip is on the clipboard before its PNG is encoded: the PNG entry first, then the two
// bitmaps, which are made when asked for without waiting for the encode; a paste of the PNG
// during the encode waits for it and gets the very bytes of the file.
TEST_F(SaveJob, ClipboardHoldsTheSnipWhileItIsEncoded)
{
    SnipImage copy;
    ASSERT_NO_FATAL_FAILURE(start_held_snip(window, &copy));
    const UINT png = imaging_png_clipboard_format();
    std::vector<UINT> formats = clipboard_formats(window);
    ASSERT_GE(formats.size(), 3u);
    EXPECT_EQ(std::vector<UINT>(formats.begin(), formats.begin() + 3), (std::vector<UINT>{png, CF_DIBV5, CF_DIB}));
    std::string block;
    ASSERT_TRUE(clipboard_read(window, CF_DIBV5, &block));
    EXPECT_TRUE(holds(block, dib_of(copy, 1)));
    ASSERT_TRUE(clipboard_read(window, CF_DIB, &block));
    EXPECT_TRUE(holds(block, dib_of(copy, 0)));

    // This thread answers the clipboard (and waits inside that answer), so the gate is opened
    // from another thread, which notes whether the paste was still waiting then.
    Paste paste = {png, false, ""};
    HANDLE paster = CreateThread(nullptr, 0, paste_thread, &paste, 0, nullptr);
    ASSERT_NE(paster, nullptr);
    GateOpener opener = {g_png.gate, false};
    HANDLE opening = gate_opener_start(&opener);
    ASSERT_NE(opening, nullptr);
    ASSERT_TRUE(pump_sent_until([&] { return thread_ended(paster) && thread_ended(opening); }));
    EXPECT_TRUE(opener.saw_wait) << "the paste waited for the encode";
    std::vector<SnipResult*> results = wait_results(window, 1);
    ASSERT_EQ(results.size(), 1u);
    EXPECT_EQ(results[0]->copied, 1);
    ASSERT_EQ(results[0]->saved, 1);
    std::string file = test_read_file(results[0]->path);
    ASSERT_TRUE(paste.got);
    EXPECT_TRUE(holds(paste.bytes, file));
    EXPECT_TRUE(test_decode(file, GUID_WICPixelFormat32bppBGRA, 4).pixels == test_file_pixels_of(copy));
    heap_free(results[0]);
    CloseHandle(paster);
    gate_opener_end(opening);
    CloseHandle(g_png.gate);
    snip_image_free(&copy);
}

// When the PNG cannot be given: a paste gets nothing and the log says why; an encode that
// outlasts the owner's wait still ends in the file, and one that fails loses only the PNG. A
// clipboard another program took meanwhile is left as it is when the encode ends.
TEST_F(SaveJob, ClipboardPngThatCannotBeGiven)
{
    enum Meanwhile { PASTE, CLIPBOARD_TAKEN };
    struct Case {
        const char* what;
        Meanwhile meanwhile;
        DWORD wait_ms;
        int encode_ends_during_paste;
        int encode_fails;
        const char* log;  // null: nothing asked for the PNG
    } cases[] = {
        {"paste waits too long", PASTE, 200, 0, 0, "save: clipboard PNG not ready after 200 ms"},
        {"encode fails", PASTE, CLIPBOARD_RENDER_WAIT_MS, 1, 1, "save: clipboard PNG not given, the encode failed"},
        {"clipboard taken", CLIPBOARD_TAKEN, CLIPBOARD_RENDER_WAIT_MS, 0, 0, nullptr},
    };
    log_set_enabled(1);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        g_png = {};
        g_png.fail = c.encode_fails;
        g_render_wait_ms = c.wait_ms;
        empty_dir();
        // Large enough that the heap gives its memory back to the system when it is freed: a
        // picture freed while its job still encodes from it would fault rather than pass.
        SnipImage copy;
        ASSERT_NO_FATAL_FAILURE(start_held_snip(window, &copy, 1024, 600));
        size_t log_start = test_log_mark();
        GateOpener opener = {g_png.gate, false};
        HANDLE opening = nullptr;
        if (c.meanwhile == PASTE) {
            Paste paste = {imaging_png_clipboard_format(), false, ""};
            HANDLE paster = CreateThread(nullptr, 0, paste_thread, &paste, 0, nullptr);
            ASSERT_NE(paster, nullptr);
            // An encode that ends while the paste waits ends from another thread: this one waits
            // inside its answer to the clipboard.
            if (c.encode_ends_during_paste) opening = gate_opener_start(&opener);
            ASSERT_TRUE(pump_sent_until([&] { return thread_ended(paster); }));
            CloseHandle(paster);
            EXPECT_FALSE(paste.got);
            if (opening) EXPECT_TRUE(opener.saw_wait) << "the encode ended while the paste waited";
            std::string log = test_log_since(log_start);
            EXPECT_NE(log.find(c.log), std::string::npos) << log;
        } else {
            ASSERT_NO_FATAL_FAILURE(clipboard_put_marker(nullptr));
        }
        SetEvent(g_png.gate);
        std::vector<SnipResult*> results = wait_results(window, 1);
        ASSERT_EQ(results.size(), 1u);
        EXPECT_EQ(results[0]->copied, 1) << "the bitmaps were given";
        EXPECT_EQ(results[0]->saved, !c.encode_fails);
        if (!c.encode_fails)
            EXPECT_EQ(test_decode(test_read_file(results[0]->path), GUID_WICPixelFormat32bppBGRA, 4).pixels,
                      test_file_pixels_of(copy));
        heap_free(results[0]);
        std::string block;
        EXPECT_EQ(clipboard_read(window, CF_UNICODETEXT, &block), c.meanwhile == CLIPBOARD_TAKEN);
        if (c.meanwhile == CLIPBOARD_TAKEN) {
            EXPECT_EQ(std::wstring((const wchar_t*)block.data()), L"marker");
            EXPECT_FALSE(clipboard_read(window, imaging_png_clipboard_format(), &block));
            EXPECT_FALSE(clipboard_read(window, CF_DIBV5, &block));
        }
        if (opening) gate_opener_end(opening);
        CloseHandle(g_png.gate);
        snip_image_free(&copy);
    }
}

// The owner window goes (the program exits) with its PNG still promised: it keeps the promise
// first, waiting for an encode still running, so the clipboard holds all three entries after
// it. The job's result has nowhere to go then; its file is written anyway.
TEST_F(SaveJob, ClipboardKeepsThePngWhenItsOwnerGoes)
{
    for (int still_encoding : {0, 1}) {
        SCOPED_TRACE(still_encoding ? "encode still running" : "encode done");
        g_png = {};
        empty_dir();
        HWND owner = CreateWindowExW(0, WINDOW_CLASS, L"owner", WS_OVERLAPPED, 0, 0, 50, 50, nullptr, nullptr,
                                     GetModuleHandleW(nullptr), nullptr);
        ASSERT_NE(owner, nullptr);
        SnipImage copy;
        ASSERT_NO_FATAL_FAILURE(start_held_snip(owner, &copy));
        GateOpener later = {g_png.gate, false};
        HANDLE opener = nullptr;
        if (still_encoding) {
            opener = gate_opener_start(&later);
            ASSERT_NE(opener, nullptr);
        } else {
            SetEvent(g_png.gate);
            for (SnipResult* r : wait_results(owner, 1)) heap_free(r);
        }
        DestroyWindow(owner);
        ASSERT_TRUE(pump_sent_until([] { return save_jobs_running() == 0; }));

        std::vector<std::wstring> files = test_list_files(dir);
        ASSERT_EQ(files.size(), 1u);
        std::string file = test_read_file(in_dir(files[0]));
        const UINT png = imaging_png_clipboard_format();
        std::vector<UINT> formats = clipboard_formats(nullptr);
        for (UINT f : {png, (UINT)CF_DIBV5, (UINT)CF_DIB})
            EXPECT_NE(std::find(formats.begin(), formats.end(), f), formats.end()) << f;
        std::string block;
        ASSERT_TRUE(clipboard_read(nullptr, png, &block));
        EXPECT_TRUE(holds(block, file));
        ASSERT_TRUE(clipboard_read(nullptr, CF_DIBV5, &block));
        EXPECT_TRUE(holds(block, dib_of(copy, 1)));
        ASSERT_TRUE(clipboard_read(nullptr, CF_DIB, &block));
        EXPECT_TRUE(holds(block, dib_of(copy, 0)));
        if (opener) {
            gate_opener_end(opener);
            EXPECT_TRUE(later.saw_wait) << "the owner went while the encode still ran";
        }
        CloseHandle(g_png.gate);
        snip_image_free(&copy);
    }
}

// A result is taken once, and only one this process handed out.
TEST(Handoff, OnlyRecordsHandedOutAreTaken)
{
    HWND window = CreateWindowExW(0, L"STATIC", L"handoff", 0, 0, 0, 1, 1, HWND_MESSAGE, nullptr, nullptr, nullptr);
    ASSERT_NE(window, nullptr);
    int records[HANDOFF_MAX + 1];
    EXPECT_EQ(handoff_take(nullptr), 0);
    EXPECT_EQ(handoff_take((void*)0x12345678), 0);
    EXPECT_EQ(handoff_post(window, WM_SNIP_SAVED, 0, nullptr), 0);
    for (int i = 0; i < HANDOFF_MAX; i++) EXPECT_EQ(handoff_post(window, WM_SNIP_SAVED, 0, &records[i]), 1) << i;
    EXPECT_EQ(handoff_post(window, WM_SNIP_SAVED, 0, &records[HANDOFF_MAX]), 0) << "a full table refuses";
    EXPECT_EQ(handoff_take(&records[HANDOFF_MAX]), 0);
    for (int i = 0; i < HANDOFF_MAX; i++) EXPECT_EQ(handoff_take(&records[i]), 1) << i;
    EXPECT_EQ(handoff_take(&records[0]), 0) << "taken twice";
    // A post that fails (the window is gone) leaves nothing behind to take.
    DestroyWindow(window);
    EXPECT_EQ(handoff_post(window, WM_SNIP_SAVED, 0, &records[0]), 0);
    EXPECT_EQ(handoff_take(&records[0]), 0);
    MSG msg;
    while (PeekMessageW(&msg, nullptr, WM_SNIP_SAVED, WM_SNIP_SAVED, PM_REMOVE)) {
    }
}

} // namespace
