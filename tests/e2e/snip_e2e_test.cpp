// Whole-screen snips taken from the tray menu of the running program, checked as a user
// would: the file in Pictures\Vistrel, its pixels against what was on the screen, the
// clipboard while the program still runs, and the log.
#define WIN32_LEAN_AND_MEAN
#include <windows.h>
#include <shlobj.h>
#include <wincodec.h>

#include <gtest/gtest.h>
#include <string.h>

#include <algorithm>
#include <string>
#include <vector>

#include "app/messages.h"
#include "overlay/markup_bar_layout.h"
#include "settings/settings_controls.h"
#include "snip/dib.h"
#include "tests/support/e2e_process.h"
#include "tests/support/wic_files.h"
#include "tests/support/win_files.h"

namespace {

std::wstring snips_folder() { return test_known_folder(FOLDERID_Pictures) + L"\\Vistrel"; }

std::vector<std::wstring> snip_files() { return test_list_files(snips_folder(), L"Screenshot *"); }

TestDecoded decode_png(const std::wstring& path)
{
    return test_decode(test_read_file(path), GUID_WICPixelFormat32bppBGRA, 4);
}

// The colours window's halves: red and blue, or, once a test has swapped them (as a menu opens
// or a hover state shows while a timed snip counts down), green and yellow.
const COLORREF COLOUR_LEFT = RGB(250, 10, 20), COLOUR_RIGHT = RGB(10, 30, 240);
const COLORREF SWAPPED_LEFT = RGB(20, 200, 40), SWAPPED_RIGHT = RGB(240, 220, 20);
bool g_colours_swapped = false;

LRESULT CALLBACK colours_proc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp)
{
    if (msg == WM_PAINT) {
        PAINTSTRUCT ps;
        HDC dc = BeginPaint(hwnd, &ps);
        RECT left = {0, 0, 60, 80}, right = {60, 0, 120, 80};
        HBRUSH a = CreateSolidBrush(g_colours_swapped ? SWAPPED_LEFT : COLOUR_LEFT);
        HBRUSH b = CreateSolidBrush(g_colours_swapped ? SWAPPED_RIGHT : COLOUR_RIGHT);
        FillRect(dc, &left, a);
        FillRect(dc, &right, b);
        DeleteObject(a);
        DeleteObject(b);
        EndPaint(hwnd, &ps);
        return 0;
    }
    return DefWindowProcW(hwnd, msg, wp, lp);
}

// What the X screen shows at a point, read back through the screen DC as the program's GDI
// capture reads it.
COLORREF screen_pixel(int x, int y)
{
    HDC screen = GetDC(nullptr);
    COLORREF colour = GetPixel(screen, x, y);
    ReleaseDC(nullptr, screen);
    return colour;
}

class Snip : public ::testing::Test {
protected:
    HANDLE process = nullptr;
    HWND colours = nullptr;
    bool folder_checked = false;  // the snips folder is inside the test prefix: ours to clear

    static std::wstring log_path() { return test_data_dir() + L"\\Vistrel.log"; }
    static bool log_has(const char* text) { return test_read_file(log_path()).find(text) != std::string::npos; }

    void SetUp() override
    {
        ASSERT_EQ(host_window(), nullptr);
        ASSERT_TRUE(test_folder_is_local(test_known_folder(FOLDERID_Pictures))) << "snips would leave the test prefix";
        folder_checked = true;
        CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
        test_remove_tree(snips_folder());
        DeleteFileW(log_path().c_str());
        DeleteFileW((test_data_dir() + L"\\settings.ini").c_str());
        set(L"DebugLog", L"1");
    }

    void TearDown() override
    {
        end_instance(process);
        if (colours) ShowWindow(colours, SW_HIDE);
        if (!folder_checked) return;
        test_remove_tree(snips_folder());
        DeleteFileW((test_data_dir() + L"\\settings.ini").c_str());
        CoUninitialize();
    }

    static void set(const wchar_t* key, const wchar_t* value)
    {
        WritePrivateProfileStringW(L"Vistrel", key, value, (test_data_dir() + L"\\settings.ini").c_str());
    }

    void launch()
    {
        process = start(exe_dir() + L"\\vistrel.exe");
        ASSERT_NE(process, nullptr);
        ASSERT_TRUE(wait_until([] { return log_has("hook installing"); })) << "the program did not start";
        // The line comes just before the keyboard hook goes in; the first sent message the host
        // window answers after it is answered from the message loop, with the hook in place.
        ASSERT_TRUE(window_responds(host_window())) << "the program does not take messages";
    }

    // A window of two known colours at a known place on the screen.
    void show_colours(int x, int y)
    {
        g_colours_swapped = false;
        colours =
            test_topmost_window(L"Vistrel.Test.SnipColours", L"Vistrel test colours", colours_proc, x, y, 120, 80);
        ASSERT_NE(colours, nullptr) << "CreateWindowEx error " << GetLastError();
        ASSERT_TRUE(wait_until([&] {
            return screen_pixel(x + 30, y + 40) == RGB(250, 10, 20) && screen_pixel(x + 90, y + 40) == RGB(10, 30, 240);
        })) << "the test window did not reach the screen";
    }

    static size_t log_count(const char* text)
    {
        std::string log = test_read_file(log_path());
        size_t n = 0;
        for (size_t at = log.find(text); at != std::string::npos; at = log.find(text, at + 1)) n++;
        return n;
    }

    int saved_lines() const { return (int)log_count("snip: saved"); }

    void snip_and_wait(int expected_saved_lines)
    {
        ASSERT_EQ(post(L"command 257"), 0u);
        ASSERT_TRUE(wait_until([&] { return saved_lines() >= expected_saved_lines; })) << "no save reported";
    }
};

TEST_F(Snip, SavesTheScreenAndFillsTheClipboard)
{
    ASSERT_NO_FATAL_FAILURE(show_colours(300, 200));
    ASSERT_NO_FATAL_FAILURE(launch());
    snip_and_wait(1);

    std::vector<std::wstring> files = snip_files();
    ASSERT_EQ(files.size(), 1u);
    // "Screenshot YYYY-MM-DD HHMMSS.png"
    ASSERT_EQ(files[0].size(), std::wstring(L"Screenshot 2026-12-15 101500.png").size());
    EXPECT_EQ(files[0].substr(files[0].size() - 4), L".png");
    TestDecoded png = decode_png(snips_folder() + L"\\" + files[0]);
    EXPECT_EQ(png.width, (UINT)GetSystemMetrics(SM_CXVIRTUALSCREEN));
    EXPECT_EQ(png.height, (UINT)GetSystemMetrics(SM_CYVIRTUALSCREEN));
    ASSERT_FALSE(png.pixels.empty());
    auto at = [&](int x, int y) { return &png.pixels[((size_t)y * png.width + x) * 4]; };
    EXPECT_EQ(at(330, 240)[2], 250);
    EXPECT_EQ(at(330, 240)[1], 10);
    EXPECT_EQ(at(330, 240)[0], 20);
    EXPECT_EQ(at(400, 270)[0], 240);
    EXPECT_EQ(at(400, 270)[2], 10);
    EXPECT_EQ(at(5, 5)[3], 255) << "a screen copy is opaque";

    std::string log = test_read_file(log_path());
    EXPECT_NE(log.find("snip: trigger=4"), std::string::npos);
    EXPECT_NE(log.find(" via GDI, grab "), std::string::npos) << "Wine has no desktop duplication";
    EXPECT_NE(log.find("snip: saved clip=1 disk=1 sidecar=0 hdr=0 encode "), std::string::npos) << log;

    // The clipboard, read while the program still runs (Wine empties it when it exits).
    ASSERT_TRUE(OpenClipboard(nullptr));
    UINT png_format = RegisterClipboardFormatW(L"PNG");
    EXPECT_TRUE(IsClipboardFormatAvailable(png_format));
    HANDLE v5 = GetClipboardData(CF_DIBV5);
    ASSERT_NE(v5, nullptr);
    const BITMAPV5HEADER* header = (const BITMAPV5HEADER*)GlobalLock(v5);
    ASSERT_NE(header, nullptr);
    EXPECT_EQ(header->bV5Width, (LONG)png.width);
    EXPECT_EQ(header->bV5Height, (LONG)png.height);
    GlobalUnlock(v5);
    EXPECT_TRUE(IsClipboardFormatAvailable(CF_DIB));
    CloseClipboard();
}

// The formats on the clipboard in its order, and the bytes of one of them ("" when absent). A
// format the program promised is rendered by the program while this waits.
std::vector<UINT> clipboard_formats()
{
    std::vector<UINT> formats;
    if (!OpenClipboard(nullptr)) return formats;
    for (UINT f = EnumClipboardFormats(0); f; f = EnumClipboardFormats(f)) formats.push_back(f);
    CloseClipboard();
    return formats;
}

std::string clipboard_bytes(UINT format)
{
    std::string bytes;
    if (!OpenClipboard(nullptr)) return bytes;
    HANDLE data = GetClipboardData(format);
    const char* p = data ? (const char*)GlobalLock(data) : nullptr;
    if (p) {
        bytes.assign(p, GlobalSize(data));
        GlobalUnlock(data);
    }
    CloseClipboard();
    return bytes;
}

// The snip is on the clipboard as soon as it is taken, before its file: a paste right away gets
// the PNG the program renders for it, the same bytes as the file; and after Exit the clipboard
// (kept alive by this process) still holds all three entries, the PNG whole.
TEST_F(Snip, ClipboardHasTheSnipAtOnceAndAfterExit)
{
    const UINT png_format = RegisterClipboardFormatW(L"PNG");
    for (int paste_first : {1, 0}) {
        SCOPED_TRACE(paste_first ? "pasted right away" : "first read after exit");
        ASSERT_NO_FATAL_FAILURE(launch());
        ASSERT_EQ(post(L"command 257"), 0u);
        ASSERT_TRUE(wait_until([] { return log_has("save: clipboard announced in "); })) << test_read_file(log_path());
        std::vector<UINT> formats = clipboard_formats();
        ASSERT_GE(formats.size(), 3u);
        EXPECT_EQ(std::vector<UINT>(formats.begin(), formats.begin() + 3),
                  (std::vector<UINT>{png_format, CF_DIBV5, CF_DIB}));
        std::string pasted = paste_first ? clipboard_bytes(png_format) : "";
        ASSERT_TRUE(wait_until([&] { return saved_lines() >= 1; })) << test_read_file(log_path());
        std::vector<std::wstring> files = snip_files();
        ASSERT_EQ(files.size(), 1u);
        std::string file = test_read_file(snips_folder() + L"\\" + files[0]);
        ASSERT_FALSE(file.empty());
        if (paste_first) EXPECT_EQ(pasted.substr(0, file.size()), file);

        end_instance(process);
        process = nullptr;
        formats = clipboard_formats();
        for (UINT f : {png_format, (UINT)CF_DIBV5, (UINT)CF_DIB})
            EXPECT_NE(std::find(formats.begin(), formats.end(), f), formats.end()) << f;
        std::string kept = clipboard_bytes(png_format);
        ASSERT_GE(kept.size(), file.size());
        EXPECT_EQ(kept.substr(0, file.size()), file);
        TestDecoded decoded = test_decode(kept.substr(0, file.size()), GUID_WICPixelFormat32bppBGRA, 4);
        EXPECT_EQ(decoded.hr, S_OK);
        EXPECT_EQ(decoded.width, (UINT)GetSystemMetrics(SM_CXVIRTUALSCREEN));
        EXPECT_EQ(decoded.height, (UINT)GetSystemMetrics(SM_CYVIRTUALSCREEN));
        // The bitmaps, made only as the program went, hold the file's pixels: the screen is
        // opaque, so the file's straight colours are the picture's own.
        SnipImage picture = {};
        ASSERT_TRUE(snip_image_alloc_8bit(&picture, decoded.width, decoded.height));
        ASSERT_EQ(decoded.pixels.size(), (size_t)picture.stride * picture.height);
        memcpy(picture.pixels, decoded.pixels.data(), decoded.pixels.size());
        for (int v5 : {1, 0}) {
            std::string dib(dib_size(&picture, v5), '\0');
            ASSERT_EQ(dib_build((uint8_t*)&dib[0], dib.size(), &picture, v5), 1);
            std::string given = clipboard_bytes(v5 ? CF_DIBV5 : CF_DIB);
            ASSERT_GE(given.size(), dib.size()) << v5;
            EXPECT_TRUE(given.compare(0, dib.size(), dib) == 0) << v5;
        }
        snip_image_free(&picture);
        test_remove_tree(snips_folder());
        DeleteFileW(log_path().c_str());
    }
}

TEST_F(Snip, SnipsInOneSecondGetNumberedNames)
{
    ASSERT_NO_FATAL_FAILURE(launch());
    for (int i = 1; i <= 3; i++) ASSERT_EQ(post(L"command 257"), 0u);
    ASSERT_TRUE(wait_until([&] { return saved_lines() >= 3; }, 60000));
    std::vector<std::wstring> files = snip_files();
    ASSERT_EQ(files.size(), 3u);
    // Names of the same second: plain, then (2), (3). A second boundary may split them.
    size_t stamp_len = std::wstring(L"Screenshot 2026-12-15 101500").size();
    std::vector<std::wstring> stamps;
    for (const std::wstring& name : files) {
        std::wstring stamp = name.substr(0, stamp_len);
        if (std::find(stamps.begin(), stamps.end(), stamp) == stamps.end()) stamps.push_back(stamp);
    }
    size_t named = 0;
    for (const std::wstring& stamp : stamps) {
        size_t in_second = 0;
        for (const std::wstring& name : files) in_second += name.compare(0, stamp_len, stamp) == 0;
        for (size_t i = 1; i <= in_second; i++) {
            std::wstring expected = i == 1 ? stamp + L".png" : stamp + L" (" + std::to_wstring(i) + L").png";
            EXPECT_NE(std::find(files.begin(), files.end(), expected), files.end());
            named++;
        }
    }
    EXPECT_EQ(named, 3u);
}

TEST_F(Snip, SettingsDecideWhatHappens)
{
    struct Case {
        const wchar_t* save_to_disk;
        const wchar_t* copy;
        const char* line;
        size_t files;
    } cases[] = {
        {L"0", L"1", "snip: saved clip=1 disk=0", 0},
        {L"0", L"0", "snip: saved clip=0 disk=0", 0},
    };
    for (const Case& c : cases) {
        set(L"SaveToDisk", c.save_to_disk);
        set(L"CopyToClipboard", c.copy);
        ASSERT_NO_FATAL_FAILURE(launch());
        snip_and_wait(1);
        EXPECT_TRUE(log_has(c.line)) << c.line;
        EXPECT_EQ(snip_files().size(), c.files);
        end_instance(process);
        process = nullptr;
        DeleteFileW(log_path().c_str());
    }
}

// Another program holds the clipboard: the snip is still saved, and not reported as copied.
TEST_F(Snip, BusyClipboardLosesOnlyTheCopy)
{
    ASSERT_NO_FATAL_FAILURE(launch());
    ASSERT_TRUE(OpenClipboard(nullptr));
    snip_and_wait(1);
    CloseClipboard();
    EXPECT_TRUE(log_has("snip: saved clip=0 disk=1")) << test_read_file(log_path());
    EXPECT_EQ(snip_files().size(), 1u);
}

// With GDI forced no duplication is ever made, not even at start-up.
TEST_F(Snip, ForcedGdiNeverTouchesDuplication)
{
    set(L"ForceGdi", L"1");
    ASSERT_NO_FATAL_FAILURE(launch());
    snip_and_wait(1);
    std::string log = test_read_file(log_path());
    EXPECT_EQ(log.find("capture: "), std::string::npos) << log;
    EXPECT_NE(log.find(" via GDI, grab "), std::string::npos);
    EXPECT_EQ(snip_files().size(), 1u);
}

// Wine has no MP4 writer and no encoders: the probe at start-up finds none, says so, caches it
// for the next start, removes its files, and the program goes on taking snips.
TEST_F(Snip, EncoderProbeAtStartFindsNoneHereAndSnipsGoOn)
{
    const std::wstring ini = test_data_dir() + L"\\settings.ini";
    ASSERT_NO_FATAL_FAILURE(launch());
    ASSERT_TRUE(wait_until([] { return log_has("encoder: probe took "); })) << test_read_file(log_path());
    std::string log = test_read_file(log_path());
    for (const char* name : {"H.264, 8-bit", "HEVC, 8-bit", "HEVC, 10-bit HDR"}) {
        std::string line = std::string("encoder: ") + name + " unusable, failed at create (0x80070057)";
        EXPECT_NE(log.find(line), std::string::npos) << log;
    }
    wchar_t key[256], value[16];
    GetPrivateProfileStringW(L"EncoderCache", L"Key", L"", key, 256, ini.c_str());
    EXPECT_NE(key[0], 0);
    for (const wchar_t* codec : {L"h264", L"hevc8", L"hevc10", L"h264.hw"}) {
        GetPrivateProfileStringW(L"EncoderCache", codec, L"", value, 16, ini.c_str());
        EXPECT_EQ(std::wstring(value), L"0") << codec;
    }
    wchar_t temp[MAX_PATH];
    GetTempPathW(MAX_PATH, temp);
    WIN32_FIND_DATAW found;
    HANDLE find = FindFirstFileW((std::wstring(temp) + L"hgrab-probe-*").c_str(), &found);
    EXPECT_EQ(find, INVALID_HANDLE_VALUE) << "a probe file was left behind";
    if (find != INVALID_HANDLE_VALUE) FindClose(find);

    snip_and_wait(1);
    EXPECT_EQ(snip_files().size(), 1u);

    // The next start trusts the cache of this adapter and driver instead of probing again.
    end_instance(process);
    process = nullptr;
    DeleteFileW(log_path().c_str());
    ASSERT_NO_FATAL_FAILURE(launch());
    ASSERT_TRUE(wait_until([] { return log_has("encoder: using cached probe for "); })) << test_read_file(log_path());
    EXPECT_EQ(test_read_file(log_path()).find("encoder: probe took"), std::string::npos);
}

// The Unix name of a Windows path, through Wine's own export; "" when there is none.
std::wstring unix_path(const std::wstring& path)
{
    typedef char*(CDECL * UnixFileName)(LPCWSTR);
    static UnixFileName unix_file_name =
        (UnixFileName)(void*)GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "wine_get_unix_file_name");
    char* name = unix_file_name ? unix_file_name(path.c_str()) : nullptr;
    std::wstring wide;
    if (name) {
        int n = MultiByteToWideChar(CP_UTF8, 0, name, -1, nullptr, 0);
        if (n > 1) {
            wide.resize((size_t)n - 1);
            MultiByteToWideChar(CP_UTF8, 0, name, -1, &wide[0], n);
        }
        HeapFree(GetProcessHeap(), 0, name);
    }
    return wide;
}

// xdotool's exit status for one chain of `steps`, or -1 when it could not be run or did not end.
// The chain runs in one process, so its events reach the X server in order, and the next gesture
// starts only when this one is over. Wine starts Unix programs but cannot wait for them, so the
// chain ends by asking the server for the screen's size (a round trip: every event before it has
// been handled), and a shell writes xdotool's status to a file in the prefix's temporary folder,
// under a second name first so that it is never read half-written. The question is about the
// root window, which never goes: asking about the window under the pointer fails when a gesture
// has just closed it (the overlay goes at the release that ends a snip).
int xdo_status(const std::wstring& steps)
{
    static int serial = 0;
    wchar_t temp[MAX_PATH];
    DWORD n = GetTempPathW(MAX_PATH, temp);
    if (n == 0 || n >= MAX_PATH) return -1;
    std::wstring marker = std::wstring(temp, n) + L"vistrel-xdo-" + std::to_wstring(GetCurrentProcessId()) + L"-" +
                          std::to_wstring(++serial);
    DeleteFileW(marker.c_str());
    std::wstring unix_marker = unix_path(marker);
    if (unix_marker.empty()) return -1;
    std::wstring script = L"/usr/bin/xdotool " + steps + L" getdisplaygeometry >/dev/null; echo $? >'" + unix_marker +
                          L".part' && mv '" + unix_marker + L".part' '" + unix_marker + L"'";
    // One argument for the shell: the quotes inside it are escaped for the command line's splitting.
    std::wstring quoted;
    for (wchar_t c : script) {
        if (c == L'"') quoted += L'\\';
        quoted += c;
    }
    std::wstring command = L"Z:\\bin\\sh -c \"" + quoted + L"\"";

    // What xdotool prints goes nowhere; its complaints go to the test's output.
    SECURITY_ATTRIBUTES inherit = {sizeof inherit, nullptr, TRUE};
    HANDLE nothing = CreateFileW(L"Z:\\dev\\null", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                 &inherit, OPEN_EXISTING, 0, nullptr);
    STARTUPINFOW si = {};
    si.cb = sizeof si;
    si.dwFlags = STARTF_USESTDHANDLES;
    si.hStdInput = si.hStdOutput = nothing;
    si.hStdError = GetStdHandle(STD_ERROR_HANDLE);
    PROCESS_INFORMATION pi = {};
    BOOL started = CreateProcessW(nullptr, &command[0], nullptr, nullptr, TRUE, 0, nullptr, nullptr, &si, &pi);
    if (nothing != INVALID_HANDLE_VALUE) CloseHandle(nothing);
    if (!started) return -1;
    // A Unix process has no Windows handles; close whatever came back.
    if (pi.hThread) CloseHandle(pi.hThread);
    if (pi.hProcess) CloseHandle(pi.hProcess);
    bool finished = wait_until([&] { return GetFileAttributesW(marker.c_str()) != INVALID_FILE_ATTRIBUTES; });
    std::string status = test_read_file(marker);
    DeleteFileW(marker.c_str());
    return finished && !status.empty() ? atoi(status.c_str()) : -1;
}

// One gesture on the X display Wine draws on, as a person at the keyboard and mouse.
::testing::AssertionResult xdo(const std::wstring& steps)
{
    int status = xdo_status(steps);
    if (status == 0) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "xdotool " << steps << (status < 0 ? " did not finish" : " failed") << " ("
                                         << status << ")";
}

// A search walks the X server's whole window tree, and Xlib ends xdotool on the spot when a
// window goes in the middle of the walk (any program's windows, the Direct3D ones Wine makes and
// drops among them). A search changes nothing, so a failed one is run again.
::testing::AssertionResult xdo_search(const std::wstring& steps)
{
    int status = -1;
    for (int attempt = 0; attempt < 3 && status != 0; attempt++) status = xdo_status(steps);
    if (status == 0) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "xdotool " << steps << " failed three times (" << status << ")";
}

// Without a window manager X keyboard input reaches Wine, and so the hook, only while one of
// its windows has the X focus: here the test's own window, with the pointer over it.
::testing::AssertionResult focus_colours()
{
    return xdo_search(L"mousemove 330 240 search --name \"Vistrel test colours\" windowfocus");
}

// Once it is up, the overlay is where the keys go (a window manager would give it the focus
// that the program asks for; the bare X server here needs to be told). The search waits until
// the overlay is mapped on the X screen, so that input reaches it.
void wait_for_overlay()
{
    ASSERT_TRUE(wait_until([] { return shown_overlay() != nullptr; })) << "the overlay did not appear";
    ASSERT_TRUE(xdo_search(L"search --sync --onlyvisible --classname vistrel.exe windowfocus"));
}

// True once the program's user-interface thread is back in a message loop. Hiding the full-screen
// overlay holds that thread for two seconds under Wine without a window manager (Wine waits for
// one to confirm), and the keyboard hook runs on it: a key pressed meanwhile never reaches the
// program.
bool program_idle() { return window_responds(host_window()); }

// The overlay opened by `key` pressed over the test's window, with the keys going to it.
void open_overlay(const wchar_t* key)
{
    ASSERT_TRUE(program_idle());
    ASSERT_TRUE(focus_colours());
    ASSERT_TRUE(xdo(std::wstring(L"key ") + key));
    ASSERT_NO_FATAL_FAILURE(wait_for_overlay());
}

bool overlay_gone() { return wait_until([] { return !shown_overlay(); }) && program_idle(); }

// The area from (310, 210) to (410, 260), inside the colours window, dragged on the overlay. Only
// the press and the release decide a rectangle, so the moves between may merge.
const wchar_t* const DRAG_OVER_COLOURS =
    L"mousemove 310 210 mousedown 1 mousemove 350 240 mousemove 410 260 mouseup 1";

TEST_F(Snip, PrintScreenThenDragSavesTheDraggedArea)
{
    ASSERT_NO_FATAL_FAILURE(show_colours(300, 200));
    ASSERT_NO_FATAL_FAILURE(launch());
    ASSERT_TRUE(focus_colours());
    ASSERT_TRUE(xdo(L"key Print"));
    ASSERT_TRUE(wait_until([] { return log_has("snip: trigger=1"); })) << test_read_file(log_path());
    ASSERT_NO_FATAL_FAILURE(wait_for_overlay());
    ASSERT_TRUE(xdo(DRAG_OVER_COLOURS));
    ASSERT_TRUE(wait_until([&] { return saved_lines() >= 1; })) << test_read_file(log_path());
    std::vector<std::wstring> files = snip_files();
    ASSERT_EQ(files.size(), 1u);
    TestDecoded png = decode_png(snips_folder() + L"\\" + files[0]);
    EXPECT_EQ(png.width, 100u);
    EXPECT_EQ(png.height, 50u);
    ASSERT_EQ(png.pixels.size(), 100u * 50u * 4u);
    // The snip starts at screen (310, 210): the red half of our window, then the blue half.
    const uint8_t* red = &png.pixels[(10 * 100 + 10) * 4];
    const uint8_t* blue = &png.pixels[(20 * 100 + 70) * 4];
    EXPECT_EQ(red[2], 250);
    EXPECT_EQ(red[0], 20);
    EXPECT_EQ(blue[0], 240);
    EXPECT_EQ(blue[2], 10);
    EXPECT_EQ(red[3], 255);
    EXPECT_TRUE(log_has("overlay: finish taken=1 (rectangle released) mode=0"));
}

TEST_F(Snip, WinShiftSOverlayRemembersTheLastMode)
{
    ASSERT_NO_FATAL_FAILURE(show_colours(300, 200));
    ASSERT_NO_FATAL_FAILURE(launch());
    ASSERT_TRUE(focus_colours());
    ASSERT_TRUE(xdo(L"key super+shift+s"));
    ASSERT_TRUE(wait_until([] { return log_has("snip: trigger=0"); })) << test_read_file(log_path());
    ASSERT_NO_FATAL_FAILURE(wait_for_overlay());
    ASSERT_TRUE(xdo(L"key 2"));  // freeform
    ASSERT_TRUE(xdo(L"mousemove 310 210 mousedown 1"));
    ASSERT_TRUE(wait_until([] { return log_has("overlay: down at 310,210 mode=1"); })) << test_read_file(log_path());
    // A freeform outline keeps every move it is given, but moves that queue up while the overlay
    // draws merge into the last one. So each corner goes only once the one before is on the
    // screen: the overlay marks every point of the outline in light blue, which changes the
    // pixel there. The first mark, on the red half of our window, shows that the overlay's
    // frames (dimmed picture and all) have reached the screen.
    ASSERT_TRUE(wait_until([] {
        COLORREF pressed = screen_pixel(310, 210);
        return GetBValue(pressed) > GetRValue(pressed);
    })) << "the press was not drawn";
    const POINT corners[] = {{380, 215}, {400, 250}, {330, 255}};
    for (const POINT& at : corners) {
        COLORREF before = screen_pixel(at.x, at.y);
        ASSERT_TRUE(xdo(L"mousemove " + std::to_wstring(at.x) + L" " + std::to_wstring(at.y)));
        ASSERT_TRUE(wait_until([&] { return screen_pixel(at.x, at.y) != before; }))
            << "the point " << at.x << "," << at.y << " was not drawn";
    }
    ASSERT_TRUE(xdo(L"mouseup 1"));
    ASSERT_TRUE(wait_until([&] { return saved_lines() >= 1; })) << test_read_file(log_path());
    EXPECT_TRUE(log_has("overlay: finish taken=1 (freeform released) mode=1 poly=4")) << test_read_file(log_path());
    // The outline (310,210) (380,215) (400,250) (330,255): transparent outside, opaque inside.
    std::vector<std::wstring> files = snip_files();
    ASSERT_EQ(files.size(), 1u);
    TestDecoded png = decode_png(snips_folder() + L"\\" + files[0]);
    ASSERT_EQ(png.width, 91u);
    ASSERT_EQ(png.height, 46u);
    EXPECT_EQ(png.pixels[(0 * 91 + 90) * 4 + 3], 0) << "top-right corner, outside the outline";
    EXPECT_EQ(png.pixels[(45 * 91 + 0) * 4 + 3], 0) << "bottom-left corner, outside the outline";
    EXPECT_EQ(png.pixels[(25 * 91 + 40) * 4 + 3], 255) << "inside the outline";
    // The left edge, from (0, 0) to (20, 45) in the snip, crosses row 25 near x = 11: soft there.
    int soft = 0;
    for (int x = 0; x < 40; x++) {
        uint8_t alpha = png.pixels[(25 * 91 + x) * 4 + 3];
        soft += alpha > 0 && alpha < 255;
    }
    EXPECT_GE(soft, 1) << "an anti-aliased edge";
    ASSERT_TRUE(overlay_gone());

    // The next overlay starts in freeform; Escape leaves it without a snip.
    ASSERT_NO_FATAL_FAILURE(open_overlay(L"super+shift+s"));
    ASSERT_TRUE(xdo(L"mousemove 500 500 mousedown 1 mouseup 1"));
    ASSERT_TRUE(xdo(L"key Escape"));
    ASSERT_TRUE(wait_until([] { return log_has("snip: cancelled"); })) << test_read_file(log_path());
    EXPECT_TRUE(log_has("overlay: down at 500,500 mode=1"));
    EXPECT_TRUE(log_has("overlay: finish taken=0 (escape) mode=1"));
    EXPECT_EQ(snip_files().size(), 1u);
}

// The toolbar at 96 DPI on the 1920 x 1080 test screen: buttons 44 pixels wide from x = 780,
// the close button 8 further right, all from y = 22 to 66.
const wchar_t* const CLICK_FREEFORM = L"mousemove 846 44 click 1";
const wchar_t* const CLICK_WINDOW = L"mousemove 890 44 click 1";
const wchar_t* const CLICK_FULLSCREEN = L"mousemove 934 44 click 1";
const wchar_t* const CLICK_MARKUP = L"mousemove 978 44 click 1";
const wchar_t* const CLICK_TIMER = L"mousemove 1022 44 click 1";
const wchar_t* const CLICK_RECORD = L"mousemove 1066 44 click 1";
const wchar_t* const CLICK_CLOSE = L"mousemove 1118 44 click 1";

TEST_F(Snip, ToolbarButtonsAndWindowPicking)
{
    ASSERT_NO_FATAL_FAILURE(show_colours(300, 200));
    ASSERT_NO_FATAL_FAILURE(launch());
    // Window mode from the toolbar; a click takes the window under the pointer, exactly its frame.
    ASSERT_NO_FATAL_FAILURE(open_overlay(L"super+shift+s"));
    ASSERT_TRUE(xdo(CLICK_WINDOW));
    ASSERT_TRUE(xdo(L"mousemove 350 240 click 1"));
    ASSERT_TRUE(wait_until([&] { return saved_lines() >= 1; })) << test_read_file(log_path());
    EXPECT_TRUE(log_has("overlay: finish taken=1 (window picked) mode=2")) << test_read_file(log_path());
    std::vector<std::wstring> files = snip_files();
    ASSERT_EQ(files.size(), 1u);
    TestDecoded png = decode_png(snips_folder() + L"\\" + files[0]);
    ASSERT_EQ(png.width, 120u);
    ASSERT_EQ(png.height, 80u);
    EXPECT_EQ(png.pixels[(40 * 120 + 2) * 4 + 2], 250) << "the red half starts at the frame's left edge";
    EXPECT_EQ(png.pixels[(40 * 120 + 117) * 4 + 0], 240) << "the blue half ends at its right edge";
    ASSERT_TRUE(overlay_gone());

    // Freeform from the toolbar, then the close button: nothing is taken.
    ASSERT_NO_FATAL_FAILURE(open_overlay(L"super+shift+s"));
    ASSERT_TRUE(xdo(CLICK_FREEFORM));
    ASSERT_TRUE(xdo(CLICK_CLOSE));
    ASSERT_TRUE(wait_until([] { return log_has("overlay: finish taken=0 (toolbar close) mode=1"); }))
        << test_read_file(log_path());
    ASSERT_TRUE(overlay_gone());

    // The full-screen button takes the whole screen at once.
    ASSERT_NO_FATAL_FAILURE(open_overlay(L"super+shift+s"));
    ASSERT_TRUE(xdo(CLICK_FULLSCREEN));
    ASSERT_TRUE(wait_until([&] { return saved_lines() >= 2; })) << test_read_file(log_path());
    EXPECT_TRUE(log_has("overlay: finish taken=1 (toolbar fullscreen) mode=3")) << test_read_file(log_path());
    files = snip_files();
    ASSERT_EQ(files.size(), 2u);
}

// Wine has no video encoder: arming the record button and dragging an area starts a recording
// that ends at once with the no-encoder text, leaves no file and no record bar or frame, and the
// next snip works.
TEST_F(Snip, RecordingWithoutAnEncoderEndsCleanly)
{
    const std::wstring videos = test_known_folder(FOLDERID_Videos);
    ASSERT_TRUE(test_folder_is_local(videos)) << "recordings would leave the test prefix";
    const std::wstring recordings = videos + L"\\Vistrel";
    test_remove_tree(recordings);
    ASSERT_NO_FATAL_FAILURE(show_colours(300, 200));
    ASSERT_NO_FATAL_FAILURE(launch());
    ASSERT_NO_FATAL_FAILURE(open_overlay(L"super+shift+s"));
    ASSERT_TRUE(xdo(CLICK_RECORD));
    ASSERT_TRUE(xdo(DRAG_OVER_COLOURS));
    ASSERT_TRUE(wait_until([] { return log_has("record: finished ok=0"); })) << test_read_file(log_path());
    std::string log = test_read_file(log_path());
    EXPECT_NE(log.find("record: starting 100x50 at "), std::string::npos) << log;
    EXPECT_NE(log.find("record: no usable video encoder at all"), std::string::npos) << log;
    EXPECT_NE(log.find("record: finished ok=0 0s  No video encoder is available."), std::string::npos) << log;
    EXPECT_EQ(FindWindowW(L"Vistrel.RecordBar", nullptr), nullptr);
    EXPECT_EQ(FindWindowW(L"Vistrel.RecordFrame", nullptr), nullptr);
    WIN32_FIND_DATAW found;
    HANDLE find = FindFirstFileW((recordings + L"\\*.mp4").c_str(), &found);
    EXPECT_EQ(find, INVALID_HANDLE_VALUE) << "a failed recording left a file";
    if (find != INVALID_HANDLE_VALUE) FindClose(find);

    snip_and_wait(1);
    EXPECT_EQ(snip_files().size(), 1u);
    test_remove_tree(recordings);
}

BOOL CALLBACK count_settings_dialogs(HWND hwnd, LPARAM count)
{
    wchar_t cls[32], title[64];
    GetClassNameW(hwnd, cls, 32);
    GetWindowTextW(hwnd, title, 64);
    if (wcscmp(cls, L"#32770") == 0 && wcscmp(title, L"Vistrel settings") == 0 && IsWindowVisible(hwnd))
        (*(int*)count)++;
    return TRUE;
}

// The centre of a dialog control on the screen, as an xdotool click.
std::wstring click_on(HWND dlg, int id)
{
    RECT r = {};
    GetWindowRect(GetDlgItem(dlg, id), &r);
    return L"mousemove " + std::to_wstring((r.left + r.right) / 2) + L" " + std::to_wstring((r.top + r.bottom) / 2) +
           L" click 1";
}

// The tray's settings item opens the dialog; a second click while it is open makes no second
// dialog; a check box clicked with the mouse and OK reach the settings file.
TEST_F(Snip, SettingsFromTheTrayOpenOneDialogAndOkWrites)
{
    ASSERT_NO_FATAL_FAILURE(launch());
    ASSERT_EQ(post(L"command 260"), 0u);
    HWND dlg = nullptr;
    ASSERT_TRUE(wait_until([&] { return (dlg = FindWindowW(L"#32770", L"Vistrel settings")) && IsWindowVisible(dlg); }))
        << "no settings dialog";
    ASSERT_EQ(post(L"command 260"), 0u);
    ASSERT_TRUE(window_responds(host_window()));
    int dialogs = 0;
    EnumWindows(count_settings_dialogs, (LPARAM)&dialogs);
    EXPECT_EQ(dialogs, 1);

    int was = IsDlgButtonChecked(dlg, IDC_TOAST) == BST_CHECKED;
    ASSERT_TRUE(xdo(click_on(dlg, IDC_TOAST)));
    ASSERT_TRUE(wait_until([&] { return (IsDlgButtonChecked(dlg, IDC_TOAST) == BST_CHECKED) != was; }));

    // Ctrl+Tab and Ctrl+Shift+Tab turn the pages from the focused check box, as typed on a
    // keyboard: one control of each page tells which page is up.
    auto page_shown = [&](int id) { return (GetWindowLongW(GetDlgItem(dlg, id), GWL_STYLE) & WS_VISIBLE) != 0; };
    const struct {
        const wchar_t* keys;
        int shown;
        int hidden;
    } steps[] = {{L"key ctrl+Tab", IDC_JXR, IDC_TOAST},
                 {L"key ctrl+Tab", IDC_RECFPS, IDC_JXR},
                 {L"key ctrl+shift+Tab", IDC_JXR, IDC_RECFPS},
                 {L"key ctrl+shift+Tab", IDC_TOAST, IDC_JXR},
                 {L"key ctrl+shift+Tab", IDC_DEBUGLOG, IDC_TOAST},
                 {L"key ctrl+Tab", IDC_TOAST, IDC_DEBUGLOG}};
    for (const auto& step : steps) {
        ASSERT_TRUE(xdo(step.keys));
        EXPECT_TRUE(wait_until([&] { return page_shown(step.shown) && !page_shown(step.hidden); }))
            << "after " << std::string(step.keys, step.keys + wcslen(step.keys)) << " control " << step.shown;
    }
    ASSERT_TRUE(xdo(click_on(dlg, IDOK)));
    ASSERT_TRUE(wait_until([&] { return !IsWindow(dlg); })) << "OK did not close the dialog";
    wchar_t value[8];
    GetPrivateProfileStringW(L"Vistrel", L"ShowToast", L"", value, 8, (test_data_dir() + L"\\settings.ini").c_str());
    EXPECT_EQ(std::wstring(value), was ? L"0" : L"1");
}

TEST_F(Snip, PrintScreenCanTakeTheWholeScreenAtOnce)
{
    set(L"PrtScnFullscreen", L"1");
    ASSERT_NO_FATAL_FAILURE(show_colours(300, 200));
    ASSERT_NO_FATAL_FAILURE(launch());
    ASSERT_TRUE(focus_colours());
    ASSERT_TRUE(xdo(L"key Print"));
    ASSERT_TRUE(wait_until([&] { return saved_lines() >= 1; })) << test_read_file(log_path());
    EXPECT_FALSE(log_has("overlay:")) << "no overlay for a whole-screen PrtScn";
    std::vector<std::wstring> files = snip_files();
    ASSERT_EQ(files.size(), 1u);
    TestDecoded png = decode_png(snips_folder() + L"\\" + files[0]);
    EXPECT_EQ(png.width, (UINT)GetSystemMetrics(SM_CXVIRTUALSCREEN));
}

} // namespace

// A fine checker of two colours that nothing else on the test screen has: pixelated, it becomes
// blocks of their mixture, so any pixel of either colour left in an output is a leak.
const COLORREF PATTERN_A = RGB(250, 200, 20), PATTERN_B = RGB(10, 240, 200);
const int PATTERN_X = 600, PATTERN_Y = 300, PATTERN_W = 48, PATTERN_H = 36;

LRESULT CALLBACK pattern_proc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp)
{
    if (msg == WM_PAINT) {
        PAINTSTRUCT ps;
        HDC dc = BeginPaint(hwnd, &ps);
        for (int y = 0; y < PATTERN_H; y++)
            for (int x = 0; x < PATTERN_W; x++) SetPixelV(dc, x, y, (x + y) % 2 ? PATTERN_B : PATTERN_A);
        EndPaint(hwnd, &ps);
        return 0;
    }
    return DefWindowProcW(hwnd, msg, wp, lp);
}

std::wstring drag(POINT from, POINT to)
{
    return L"mousemove " + std::to_wstring(from.x) + L" " + std::to_wstring(from.y) + L" mousedown 1 mousemove " +
           std::to_wstring((from.x + to.x) / 2) + L" " + std::to_wstring((from.y + to.y) / 2) + L" mousemove " +
           std::to_wstring(to.x) + L" " + std::to_wstring(to.y) + L" mouseup 1";
}

// A click on a button of the mark-up bar for the area `area` (screen) on the 96-DPI test screen.
std::wstring click_bar(const RECT& area, int button)
{
    MarkupBarLayout bar = {};
    RECT monitor = {0, 0, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN)};
    markup_bar_layout(&bar, &area, &monitor, 96);
    const RECT& b = bar.buttons[button];
    return L"mousemove " + std::to_wstring((b.left + b.right) / 2) + L" " + std::to_wstring((b.top + b.bottom) / 2) +
           L" click 1";
}

// Every pixel of B, G, R, A rows (`stride` bytes apart, bottom-up when `bottom_up`) that has one of
// the pattern's colours.
int pattern_pixels(const uint8_t* pixels, int width, int height, size_t stride)
{
    int found = 0;
    for (int y = 0; y < height; y++)
        for (int x = 0; x < width; x++) {
            const uint8_t* p = pixels + (size_t)y * stride + (size_t)x * 4;
            COLORREF c = RGB(p[2], p[1], p[0]);
            found += c == PATTERN_A || c == PATTERN_B;
        }
    return found;
}

class MarkUp : public Snip {
protected:
    HWND pattern = nullptr;
    void TearDown() override
    {
        if (pattern) ShowWindow(pattern, SW_HIDE);
        Snip::TearDown();
    }
    // With mark-up after selecting on, `area` (480 x 240) dragged on a fresh overlay and pinned.
    void pin_area(const RECT& area)
    {
        set(L"MarkupAfterSelect", L"1");
        ASSERT_NO_FATAL_FAILURE(show_colours(300, 200));
        ASSERT_NO_FATAL_FAILURE(launch());
        ASSERT_NO_FATAL_FAILURE(open_overlay(L"super+shift+s"));
        ASSERT_TRUE(xdo(drag({area.left, area.top}, {area.right, area.bottom})));
        ASSERT_TRUE(wait_until([] { return log_has("markup: stage on 480x240"); })) << test_read_file(log_path());
        ASSERT_TRUE(xdo(click_bar(area, MB_PIN)));
    }
    void show_pattern()
    {
        pattern = test_topmost_window(L"Vistrel.Test.Pattern", L"Vistrel test pattern", pattern_proc, PATTERN_X,
                                      PATTERN_Y, PATTERN_W, PATTERN_H);
        ASSERT_NE(pattern, nullptr);
        ASSERT_TRUE(wait_until([] {
            return screen_pixel(PATTERN_X, PATTERN_Y) == PATTERN_A && screen_pixel(PATTERN_X + 1, PATTERN_Y) == PATTERN_B;
        })) << "the pattern did not reach the screen";
    }
};

// The toggle on, an area dragged, a rectangle drawn and the pattern pixelated, Enter: the file
// has the rectangle's red along its edge and blocks of one colour where the pattern was, and
// neither the file nor any of the three clipboard formats holds a pixel of the pattern.
TEST_F(MarkUp, RectangleAndPixelationLeaveNothingOfWhatWasHidden)
{
    ASSERT_NO_FATAL_FAILURE(show_colours(300, 200));
    ASSERT_NO_FATAL_FAILURE(show_pattern());
    ASSERT_NO_FATAL_FAILURE(launch());
    ASSERT_NO_FATAL_FAILURE(open_overlay(L"super+shift+s"));
    ASSERT_TRUE(xdo(CLICK_MARKUP));
    ASSERT_TRUE(wait_until([] { return log_has("overlay: mark up after selecting on"); }));
    const RECT area = {280, 180, 760, 420};
    ASSERT_TRUE(xdo(drag({area.left, area.top}, {area.right, area.bottom})));
    ASSERT_TRUE(wait_until([] { return log_has("markup: stage on 480x240 at 96 dpi"); })) << test_read_file(log_path());
    ASSERT_TRUE(xdo(click_bar(area, MB_RECT)));
    ASSERT_TRUE(xdo(drag({320, 220}, {420, 280})));
    ASSERT_TRUE(wait_until([] { return log_has("markup: mark 1 (kind 1) at 40,40"); })) << test_read_file(log_path());
    ASSERT_TRUE(xdo(click_bar(area, MB_PIXELATE)));
    const POINT patch_from = {588, 288}, patch_to = {660, 348};
    ASSERT_TRUE(xdo(drag(patch_from, patch_to)));
    ASSERT_TRUE(wait_until([] { return log_has("markup: mark 2 (kind 5)"); })) << test_read_file(log_path());
    ASSERT_TRUE(xdo(L"key Return"));
    ASSERT_TRUE(wait_until([&] { return saved_lines() >= 1; })) << test_read_file(log_path());
    EXPECT_TRUE(log_has("snip: 2 mark(s) drawn in "));

    std::vector<std::wstring> files = snip_files();
    ASSERT_EQ(files.size(), 1u);
    TestDecoded png = decode_png(snips_folder() + L"\\" + files[0]);
    ASSERT_EQ(png.width, 480u);
    ASSERT_EQ(png.height, 240u);
    auto at = [&](int x, int y) { return &png.pixels[((size_t)y * png.width + x) * 4]; };
    // The rectangle's top edge runs along row 40 of the snip, its left edge down column 40.
    for (POINT p : {POINT{90, 40}, POINT{40, 70}, POINT{140, 90}}) {
        EXPECT_EQ(RGB(at(p.x, p.y)[2], at(p.x, p.y)[1], at(p.x, p.y)[0]), RGB(230, 40, 40)) << p.x << "," << p.y;
    }
    // The patch from (308, 108) in the snip, in blocks of 12 from its corner: each block one colour.
    const int px0 = patch_from.x - area.left, py0 = patch_from.y - area.top;
    for (int by = 0; by < 5; by++)
        for (int bx = 0; bx < 6; bx++) {
            const uint8_t* first = at(px0 + 12 * bx, py0 + 12 * by);
            int differing = 0;
            for (int y = 0; y < 12; y++)
                for (int x = 0; x < 12; x++) differing += memcmp(at(px0 + 12 * bx + x, py0 + 12 * by + y), first, 4) != 0;
            EXPECT_EQ(differing, 0) << "block " << bx << "," << by;
        }
    EXPECT_EQ(pattern_pixels(png.pixels.data(), (int)png.width, (int)png.height, (size_t)png.width * 4), 0)
        << "the file";

    // The clipboard as other programs read it: the PNG, the DIB and the DIBV5.
    std::string clip_png = clipboard_bytes(RegisterClipboardFormatW(L"PNG"));
    ASSERT_FALSE(clip_png.empty());
    TestDecoded pasted = test_decode(clip_png,
                                     GUID_WICPixelFormat32bppBGRA, 4);
    ASSERT_EQ(pasted.width, 480u);
    EXPECT_EQ(pattern_pixels(pasted.pixels.data(), 480, 240, 480 * 4), 0) << "the clipboard's PNG";
    for (UINT format : {(UINT)CF_DIB, (UINT)CF_DIBV5}) {
        std::string dib = clipboard_bytes(format);
        ASSERT_GT(dib.size(), sizeof(BITMAPINFOHEADER)) << format;
        const BITMAPINFOHEADER* header = (const BITMAPINFOHEADER*)dib.data();
        ASSERT_EQ(header->biBitCount, 32) << format;
        size_t offset = header->biSize + (header->biCompression == BI_BITFIELDS && header->biSize == sizeof(BITMAPINFOHEADER) ? 12 : 0);
        ASSERT_GE(dib.size(), offset + 480u * 240u * 4u) << format;
        EXPECT_EQ(pattern_pixels((const uint8_t*)dib.data() + offset, 480, 240, 480 * 4), 0) << "clipboard format " << format;
    }
}

// With the toggle off, Shift held at the release opens the stage for that snip; with a mark made,
// one Escape only warns and a second one within the second cancels: nothing is saved.
TEST_F(MarkUp, ShiftOpensTheStageAndTwoEscapesCancel)
{
    ASSERT_NO_FATAL_FAILURE(show_colours(300, 200));
    ASSERT_NO_FATAL_FAILURE(launch());
    ASSERT_NO_FATAL_FAILURE(open_overlay(L"super+shift+s"));
    ASSERT_TRUE(xdo(L"mousemove 280 180 mousedown 1 mousemove 500 300 mousemove 760 420 keydown shift mouseup 1 keyup shift"));
    ASSERT_TRUE(wait_until([] { return log_has("markup: stage on 480x240"); })) << test_read_file(log_path());
    ASSERT_TRUE(xdo(drag({320, 220}, {420, 280})));  // the tool of the last stage: an arrow here
    ASSERT_TRUE(wait_until([] { return log_has("markup: mark 1 "); })) << test_read_file(log_path());
    // Every mark is one step back and forth, from the keyboard: each key below adds one line.
    auto lines = [](const char* text) {
        std::string log = test_read_file(log_path());
        int n = 0;
        for (size_t at = log.find(text); at != std::string::npos; at = log.find(text, at + 1)) n++;
        return n;
    };
    const struct {
        const wchar_t* keys;
        const char* line;
        int count;
    } steps[] = {{L"key ctrl+z", "markup: undo, 0 mark(s) in effect", 1},
                 {L"key ctrl+y", "markup: redo, 1 mark(s) in effect", 1},
                 {L"key ctrl+z", "markup: undo, 0 mark(s) in effect", 2},
                 {L"key ctrl+shift+z", "markup: redo, 1 mark(s) in effect", 2}};
    for (const auto& step : steps) {
        ASSERT_TRUE(xdo(step.keys));
        ASSERT_TRUE(wait_until([&] { return lines(step.line) == step.count; })) << step.line << "\n"
                                                                               << test_read_file(log_path());
    }
    ASSERT_TRUE(xdo(L"key Escape"));
    ASSERT_TRUE(wait_until([] { return log_has("markup: escape with 1 mark(s), a second one cancels"); }));
    EXPECT_NE(shown_overlay(), nullptr) << "one Escape must not lose the marks";
    ASSERT_TRUE(xdo(L"key Escape"));
    ASSERT_TRUE(wait_until([] { return log_has("overlay: finish taken=0 (markup escape)"); }))
        << test_read_file(log_path());
    ASSERT_TRUE(wait_until([] { return log_has("snip: cancelled"); })) << test_read_file(log_path());
    EXPECT_TRUE(overlay_gone());
    EXPECT_EQ(snip_files().size(), 0u);
}

// Pin: the marked-up area floats in a topmost window exactly where it was taken; a wheel turn
// over it zooms it, Escape closes it, and nothing was saved on the way.
TEST_F(MarkUp, PinFloatsTheSnipWhereItWasTaken)
{
    const RECT area = {280, 180, 760, 420};
    ASSERT_NO_FATAL_FAILURE(pin_area(area));
    HWND pin = nullptr;
    ASSERT_TRUE(wait_until([&] { return (pin = FindWindowW(L"Vistrel.Pin", nullptr)) && IsWindowVisible(pin); }))
        << test_read_file(log_path());
    EXPECT_TRUE(GetWindowLongW(pin, GWL_EXSTYLE) & WS_EX_TOPMOST);
    RECT placed = {};
    GetWindowRect(pin, &placed);
    EXPECT_EQ(placed.left, area.left);
    EXPECT_EQ(placed.top, area.top);
    EXPECT_EQ(placed.right - placed.left, 480);
    EXPECT_EQ(placed.bottom - placed.top, 240);
    // The red half of the test window, under the pin's own pixels, at the same place.
    EXPECT_TRUE(wait_until([] { return screen_pixel(330, 240) == RGB(250, 10, 20); }));

    ASSERT_TRUE(xdo(L"mousemove 500 300 click 4"));  // one notch of the wheel, away from the user
    ASSERT_TRUE(wait_until([&] {
        RECT now = {};
        GetWindowRect(pin, &now);
        return now.right - now.left > 480;
    })) << "the wheel did not zoom the pin";
    ASSERT_TRUE(xdo(L"mousemove 500 300 click 1 key Escape"));
    ASSERT_TRUE(wait_until([&] { return !IsWindow(pin); })) << "Escape did not close the pin";
    EXPECT_TRUE(log_has("pin: closed 480x240, 0 open")) << test_read_file(log_path());
    EXPECT_EQ(snip_files().size(), 0u);
}

// A pin never stands in the keyboard hook's way, and Exit with a pin up and marks being drawn
// on another area ends everything: the pin closed, the marks given up, no file, exit code 0.
TEST_F(MarkUp, ExitWithAPinAndMarksInProgressSavesNothing)
{
    const RECT area = {280, 180, 760, 420};
    ASSERT_NO_FATAL_FAILURE(pin_area(area));
    ASSERT_TRUE(wait_until([] { return log_has("pin: opened 480x240"); })) << test_read_file(log_path());

    ASSERT_NO_FATAL_FAILURE(open_overlay(L"super+shift+s"));
    ASSERT_TRUE(xdo(drag({800, 500}, {1000, 600})));
    ASSERT_TRUE(wait_until([] { return log_has("markup: stage on 200x100"); })) << test_read_file(log_path());
    ASSERT_TRUE(xdo(drag({820, 520}, {900, 580})));
    ASSERT_TRUE(wait_until([] { return log_has("markup: mark 1 "); })) << test_read_file(log_path());
    ASSERT_EQ(post(L"command 262"), 0u);
    EXPECT_EQ(wait_exit(process), 0u);
    CloseHandle(process);
    process = nullptr;
    EXPECT_TRUE(log_has("overlay: finish taken=0 (program exit)")) << test_read_file(log_path());
    EXPECT_TRUE(log_has("pin: closed 480x240, 0 open")) << test_read_file(log_path());
    EXPECT_EQ(snip_files().size(), 0u);
    EXPECT_EQ(FindWindowW(L"Vistrel.Pin", nullptr), nullptr);
}

// With the toggle on, a whole-screen PrtScn opens the stage over the whole picture; Enter saves it.
TEST_F(MarkUp, WholeScreenPrintScreenOpensTheStageWhenTheToggleIsOn)
{
    set(L"PrtScnFullscreen", L"1");
    set(L"MarkupAfterSelect", L"1");
    ASSERT_NO_FATAL_FAILURE(show_colours(300, 200));
    ASSERT_NO_FATAL_FAILURE(launch());
    ASSERT_TRUE(focus_colours());
    ASSERT_TRUE(xdo(L"key Print"));
    ASSERT_NO_FATAL_FAILURE(wait_for_overlay());
    const int w = GetSystemMetrics(SM_CXVIRTUALSCREEN), h = GetSystemMetrics(SM_CYVIRTUALSCREEN);
    const std::string stage = "markup: stage on " + std::to_string(w) + "x" + std::to_string(h);
    ASSERT_TRUE(wait_until([&] { return log_has(stage.c_str()); })) << test_read_file(log_path());
    ASSERT_TRUE(xdo(L"key Return"));
    ASSERT_TRUE(wait_until([&] { return saved_lines() >= 1; })) << test_read_file(log_path());
    std::vector<std::wstring> files = snip_files();
    ASSERT_EQ(files.size(), 1u);
    TestDecoded png = decode_png(snips_folder() + L"\\" + files[0]);
    EXPECT_EQ(png.width, (UINT)w);
    EXPECT_EQ(png.height, (UINT)h);
}

namespace {

// Pixel (x, y) of a decoded snip as a colour, its alpha left out.
COLORREF png_colour(const TestDecoded& png, UINT x, UINT y)
{
    const uint8_t* p = &png.pixels[((size_t)y * png.width + x) * 4];
    return RGB(p[2], p[1], p[0]);
}

const COLORREF FRAME_RED = RGB(224, 48, 48), LABEL_DARK = RGB(32, 32, 36);

class Timed : public Snip {
protected:
    // The colours window changes under the countdown, and the screen is seen to show it.
    void swap_colours()
    {
        g_colours_swapped = true;
        InvalidateRect(colours, nullptr, TRUE);
        ASSERT_TRUE(wait_until([] { return screen_pixel(330, 240) == SWAPPED_LEFT; })) << "the window did not repaint";
    }

    // Win+Shift+S, and the area from (310, 210) to (410, 260) over the colours window dragged
    // with the timer at 10 s: the countdown has started when this returns.
    void count_down_over_colours()
    {
        const char* started = "timed: counting down 10 s over 100x50 at 310,210 (mode 0)";
        size_t before = log_count(started);
        ASSERT_NO_FATAL_FAILURE(open_overlay(L"super+shift+s"));
        ASSERT_TRUE(xdo(DRAG_OVER_COLOURS));
        ASSERT_TRUE(wait_until([&] { return log_count(started) > before; })) << test_read_file(log_path());
    }

    static int settings_delay()
    {
        return (int)GetPrivateProfileIntW(L"Vistrel", L"SnipDelaySeconds", -1,
                                          (test_data_dir() + L"\\settings.ini").c_str());
    }
};

} // namespace

// The timer button set to 5 s: the area is chosen on the frozen picture, framed in red with the
// seconds beside it while the screen stays live, and taken as the screen shows it at the end,
// without the frame or the label. The setting is kept.
TEST_F(Timed, TheAreaIsTakenFromTheLiveScreenWhenTheCountdownEnds)
{
    ASSERT_NO_FATAL_FAILURE(show_colours(300, 200));
    ASSERT_NO_FATAL_FAILURE(launch());
    ASSERT_NO_FATAL_FAILURE(open_overlay(L"super+shift+s"));
    // Off, 3 s, 5 s: time enough on a busy machine to see the frame and label and change the screen.
    ASSERT_TRUE(xdo(CLICK_TIMER));
    ASSERT_TRUE(xdo(CLICK_TIMER));
    ASSERT_TRUE(wait_until([] { return log_has("overlay: timer 5 s"); })) << test_read_file(log_path());
    // The area reaches 10 pixels beyond the window's top-left corner, so that the frame's ring
    // there lies over the bare desktop: another program's topmost window may cover a frame.
    ASSERT_TRUE(xdo(L"mousemove 290 190 mousedown 1 mousemove 350 240 mousemove 410 260 mouseup 1"));
    // Below the area: 3 pixels of frame and 8 of gap under it, centred on it.
    ASSERT_TRUE(wait_until([] {
        return log_has("timed: counting down 5 s over 120x70 at 290,190 (mode 0), label at 322,271");
    })) << test_read_file(log_path());
    EXPECT_TRUE(wait_until([] { return screen_pixel(288, 230) == FRAME_RED; }, 4000))
        << "the frame left of the area\n" << test_read_file(log_path());
    EXPECT_TRUE(wait_until([] { return screen_pixel(328, 293) == LABEL_DARK; }, 4000))
        << "the label below it\n" << test_read_file(log_path());
    ASSERT_NO_FATAL_FAILURE(swap_colours());
    if (!log_has("timed: taking the area")) EXPECT_EQ(snip_files().size(), 0u) << "nothing is taken before the end";

    ASSERT_TRUE(wait_until([&] { return saved_lines() >= 1; })) << test_read_file(log_path());
    EXPECT_TRUE(log_has("timed: frame and label off the screen after")) << test_read_file(log_path());
    std::vector<std::wstring> files = snip_files();
    ASSERT_EQ(files.size(), 1u);
    TestDecoded png = decode_png(snips_folder() + L"\\" + files[0]);
    ASSERT_EQ(png.width, 120u);
    ASSERT_EQ(png.height, 70u);
    // The window starts at (10, 10) of the snip; its left half ends at x = 360 of the screen, 70
    // in the snip.
    for (UINT y : {10u, 40u, 69u}) {
        EXPECT_EQ(png_colour(png, 10, y), SWAPPED_LEFT) << "the live screen, not the frozen one: row " << y;
        EXPECT_EQ(png_colour(png, 69, y), SWAPPED_LEFT) << y;
        EXPECT_EQ(png_colour(png, 70, y), SWAPPED_RIGHT) << y;
        EXPECT_EQ(png_colour(png, 119, y), SWAPPED_RIGHT) << y;
    }
    EXPECT_EQ(FindWindowW(L"Vistrel.RecordFrame", nullptr), nullptr) << "the frame has gone";
    EXPECT_EQ(FindWindowW(L"Vistrel.Countdown", nullptr), nullptr) << "the label has gone";
    end_instance(process);
    process = nullptr;
    EXPECT_EQ(settings_delay(), 5) << "the timer is remembered";
}

// The frame and the label are gone from the screen before the grab, also where the snip covers
// their places: a window moved under its frame during the countdown is taken where it is now,
// and a whole-screen snip covers the label.
TEST_F(Timed, NeitherFrameNorLabelIsInTheSnip)
{
    set(L"SnipDelaySeconds", L"3");
    ASSERT_NO_FATAL_FAILURE(show_colours(300, 200));
    ASSERT_NO_FATAL_FAILURE(launch());
    ASSERT_NO_FATAL_FAILURE(open_overlay(L"super+shift+s"));
    ASSERT_TRUE(xdo(CLICK_WINDOW));
    ASSERT_TRUE(xdo(L"mousemove 350 240 click 1"));
    ASSERT_TRUE(wait_until([] { return log_has("timed: counting down 3 s over 120x80 at 300,200 (mode 2)"); }))
        << test_read_file(log_path());
    // Two pixels to the left: the frame's ring at x = 297..299 now lies over the window.
    SetWindowPos(colours, nullptr, 298, 200, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    ASSERT_TRUE(wait_until([] { return screen_pixel(350, 198) == FRAME_RED; })) << "the frame above the window";
    ASSERT_TRUE(wait_until([&] { return saved_lines() >= 1; })) << test_read_file(log_path());
    EXPECT_TRUE(log_has("timed: the window moved, taken at 298,200 120x80")) << test_read_file(log_path());
    std::vector<std::wstring> files = snip_files();
    ASSERT_EQ(files.size(), 1u);
    TestDecoded png = decode_png(snips_folder() + L"\\" + files[0]);
    ASSERT_EQ(png.width, 120u);
    ASSERT_EQ(png.height, 80u);
    for (UINT x : {0u, 1u, 2u, 59u}) EXPECT_EQ(png_colour(png, x, 40), COLOUR_LEFT) << "column " << x;
    EXPECT_EQ(png_colour(png, 119, 40), COLOUR_RIGHT);

    // The whole screen: the label sits inside it, at the top of the work area.
    ASSERT_NO_FATAL_FAILURE(open_overlay(L"super+shift+s"));
    ASSERT_TRUE(xdo(CLICK_FULLSCREEN));
    ASSERT_TRUE(wait_until([] { return log_has("(mode 3), label at 932,8"); })) << test_read_file(log_path());
    ASSERT_TRUE(wait_until([] { return screen_pixel(938, 30) == LABEL_DARK; })) << "the label";
    ASSERT_TRUE(wait_until([&] { return saved_lines() >= 2; })) << test_read_file(log_path());
    files = snip_files();
    ASSERT_EQ(files.size(), 2u);
    png = decode_png(snips_folder() + L"\\" + files[1]);
    ASSERT_EQ(png.width, (UINT)GetSystemMetrics(SM_CXVIRTUALSCREEN));
    int label_pixels = 0;
    for (UINT y = 8; y < 52; y++)
        for (UINT x = 932; x < 988; x++) label_pixels += png_colour(png, x, y) == LABEL_DARK;
    EXPECT_EQ(label_pixels, 0) << "the label's place shows what is beneath it";
    EXPECT_EQ(png_colour(png, 330, 240), COLOUR_LEFT);
}

// Escape (through the keyboard hook: nothing of the program has the focus), a new trigger and a
// display change each end the countdown; nothing is taken, and the frame and label go.
TEST_F(Timed, EscapeANewTriggerOrADisplayChangeEndsTheCountdown)
{
    set(L"SnipDelaySeconds", L"10");  // time enough for the gestures on a busy machine
    ASSERT_NO_FATAL_FAILURE(show_colours(300, 200));
    ASSERT_NO_FATAL_FAILURE(launch());

    ASSERT_NO_FATAL_FAILURE(count_down_over_colours());
    ASSERT_TRUE(focus_colours());
    ASSERT_TRUE(xdo(L"key Escape"));
    ASSERT_TRUE(wait_until([] { return log_has("tray: balloon: Timed snip cancelled."); })) << test_read_file(log_path());
    EXPECT_TRUE(log_has("timed: cancelled (escape)")) << test_read_file(log_path());
    EXPECT_EQ(FindWindowW(L"Vistrel.RecordFrame", nullptr), nullptr);
    EXPECT_EQ(FindWindowW(L"Vistrel.Countdown", nullptr), nullptr);

    // Win+Shift+S during the countdown: the overlay opens at once, for a snip of its own.
    ASSERT_NO_FATAL_FAILURE(count_down_over_colours());
    ASSERT_NO_FATAL_FAILURE(open_overlay(L"super+shift+s"));
    EXPECT_TRUE(log_has("timed: cancelled (a new trigger)")) << test_read_file(log_path());
    ASSERT_TRUE(xdo(L"key Escape"));
    ASSERT_TRUE(overlay_gone());
    EXPECT_EQ(FindWindowW(L"Vistrel.RecordFrame", nullptr), nullptr);

    ASSERT_NO_FATAL_FAILURE(count_down_over_colours());
    PostMessageW(host_window(), WM_DISPLAYCHANGE, 32, MAKELPARAM(1920, 1080));
    ASSERT_TRUE(wait_until([] { return log_has("tray: balloon: Timed snip cancelled: the displays changed."); }))
        << test_read_file(log_path());
    EXPECT_TRUE(log_has("timed: cancelled (the displays changed)")) << test_read_file(log_path());

    // A snip after all that is the only file: no countdown took anything.
    snip_and_wait(1);
    EXPECT_EQ(snip_files().size(), 1u);
    EXPECT_FALSE(log_has("timed: taking the area")) << test_read_file(log_path());
}

// The tray's "Snip in 3 seconds" times one snip without changing the setting; with mark-up after
// selecting on, the stage opens after the countdown, on what the screen showed then.
TEST_F(Timed, TheTrayTimesOneSnipAndTheStageFollowsTheGrab)
{
    set(L"MarkupAfterSelect", L"1");
    ASSERT_NO_FATAL_FAILURE(show_colours(300, 200));
    ASSERT_NO_FATAL_FAILURE(launch());
    ASSERT_TRUE(focus_colours());
    ASSERT_EQ(post(L"command 263"), 0u);
    ASSERT_NO_FATAL_FAILURE(wait_for_overlay());
    ASSERT_TRUE(xdo(DRAG_OVER_COLOURS));
    ASSERT_TRUE(wait_until([] { return log_has("timed: counting down 3 s over 100x50"); })) << test_read_file(log_path());
    EXPECT_FALSE(log_has("markup: stage on")) << "the marks come after the grab";
    ASSERT_NO_FATAL_FAILURE(swap_colours());
    ASSERT_TRUE(wait_until([] { return log_has("markup: stage on 100x50"); })) << test_read_file(log_path());
    ASSERT_NO_FATAL_FAILURE(wait_for_overlay());
    ASSERT_TRUE(xdo(L"key Return"));
    ASSERT_TRUE(wait_until([&] { return saved_lines() >= 1; })) << test_read_file(log_path());
    std::vector<std::wstring> files = snip_files();
    ASSERT_EQ(files.size(), 1u);
    TestDecoded png = decode_png(snips_folder() + L"\\" + files[0]);
    ASSERT_EQ(png.width, 100u);
    EXPECT_EQ(png_colour(png, 10, 25), SWAPPED_LEFT);
    end_instance(process);
    process = nullptr;
    EXPECT_EQ(settings_delay(), 0) << "a one-off leaves the setting alone";
}
