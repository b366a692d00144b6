// Whole-screen snips taken from the tray menu of the running program, checked as a user
// would: the file in Pictures\Vistrel, its pixels against what was on the screen, the
// clipboard while the program still runs, and the log.
#define WIN32_LEAN_AND_MEAN
#include <windows.h>
#include <shlobj.h>
#include <wincodec.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/messages.h"
#include "tests/support/e2e_process.h"
#include "tests/support/wic_files.h"
#include "tests/support/win_files.h"

namespace {

std::wstring snips_folder()
{
    PWSTR pictures = nullptr;
    SHGetKnownFolderPath(FOLDERID_Pictures, 0, nullptr, &pictures);
    std::wstring folder = std::wstring(pictures) + L"\\Vistrel";
    CoTaskMemFree(pictures);
    return folder;
}

std::vector<std::wstring> snip_files() { return test_list_files(snips_folder(), L"Screenshot *"); }

TestDecoded decode_png(const std::wstring& path)
{
    return test_decode(test_read_file(path), GUID_WICPixelFormat32bppBGRA, 4);
}

LRESULT CALLBACK colours_proc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp)
{
    if (msg == WM_PAINT) {
        PAINTSTRUCT ps;
        HDC dc = BeginPaint(hwnd, &ps);
        RECT left = {0, 0, 60, 80}, right = {60, 0, 120, 80};
        HBRUSH a = CreateSolidBrush(RGB(250, 10, 20)), b = CreateSolidBrush(RGB(10, 30, 240));
        FillRect(dc, &left, a);
        FillRect(dc, &right, b);
        DeleteObject(a);
        DeleteObject(b);
        EndPaint(hwnd, &ps);
        return 0;
    }
    return DefWindowProcW(hwnd, msg, wp, lp);
}

void pump(int ms)
{
    for (int waited = 0; waited < ms; waited += 20) {
        MSG msg;
        while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&msg);
        Sleep(20);
    }
}

class Snip : public ::testing::Test {
protected:
    HANDLE process = nullptr;
    HWND colours = nullptr;

    static std::wstring log_path() { return test_data_dir() + L"\\Vistrel.log"; }
    static bool log_has(const char* text) { return test_read_file(log_path()).find(text) != std::string::npos; }

    void SetUp() override
    {
        ASSERT_EQ(host_window(), nullptr);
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
    }

    // A window of two known colours at a known place on the screen. Made once and moved
    // and shown for each test: Wine refuses to make it again after a few overlays came and went.
    void show_colours(int x, int y)
    {
        static HWND made = nullptr;
        if (!made) {
            WNDCLASSW wc = {};
            wc.lpfnWndProc = colours_proc;
            wc.hInstance = GetModuleHandleW(nullptr);
            wc.lpszClassName = L"Vistrel.Test.SnipColours";
            RegisterClassW(&wc);
            made = CreateWindowExW(WS_EX_TOPMOST | WS_EX_TOOLWINDOW, wc.lpszClassName, L"Vistrel test colours",
                                   WS_POPUP, x, y, 120, 80, nullptr, nullptr, wc.hInstance, nullptr);
        }
        colours = made;
        ASSERT_NE(colours, nullptr) << "CreateWindowEx error " << GetLastError();
        SetWindowPos(colours, HWND_TOPMOST, x, y, 120, 80, SWP_SHOWWINDOW | SWP_NOACTIVATE);
        InvalidateRect(colours, nullptr, TRUE);
        pump(500);
    }

    int saved_lines() const
    {
        std::string log = test_read_file(log_path());
        int n = 0;
        for (size_t at = log.find("snip: saved"); at != std::string::npos; at = log.find("snip: saved", at + 1)) n++;
        return n;
    }

    void snip_and_wait(int expected_saved_lines)
    {
        ASSERT_EQ(post(L"command 257"), 0u);
        ASSERT_TRUE(wait_until([&] { return saved_lines() >= expected_saved_lines; }, 20000)) << "no save reported";
    }
};

TEST_F(Snip, SavesTheScreenAndFillsTheClipboard)
{
    show_colours(300, 200);
    launch();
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

TEST_F(Snip, SnipsInOneSecondGetNumberedNames)
{
    launch();
    for (int i = 1; i <= 3; i++) ASSERT_EQ(post(L"command 257"), 0u);
    ASSERT_TRUE(wait_until([&] { return saved_lines() >= 3; }, 30000));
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
        launch();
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
    launch();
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
    launch();
    snip_and_wait(1);
    std::string log = test_read_file(log_path());
    EXPECT_EQ(log.find("capture: "), std::string::npos) << log;
    EXPECT_NE(log.find(" via GDI, grab "), std::string::npos);
    EXPECT_EQ(snip_files().size(), 1u);
}

// xdotool on the X display Wine draws on, as a person at the keyboard and mouse. Wine starts
// Unix programs but cannot wait for them, so callers wait for the effect instead.
void xdo(const std::wstring& args)
{
    std::wstring command = L"Z:\\usr\\bin\\xdotool " + args;
    STARTUPINFOW si = {};
    si.cb = sizeof si;
    PROCESS_INFORMATION pi = {};
    if (CreateProcessW(nullptr, &command[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi)) {
        CloseHandle(pi.hThread);
        CloseHandle(pi.hProcess);
    }
    pump(250);
}

// Without a window manager the X keyboard focus follows the pointer: keys reach Wine (and so
// the hook) while the pointer is over one of its windows, here the test's own window, and then
// the overlay, which covers everything once it is up.
void focus_our_window(HWND window)
{
    (void)window;
    xdo(L"mousemove 330 240");
    xdo(L"search --name \"Vistrel test colours\" windowfocus");
}

// Once it is up, the overlay is where the keys go (a window manager would give it the focus
// that the program asks for; the bare X server here needs to be told).
void wait_for_overlay()
{
    ASSERT_TRUE(wait_until([] { return shown_overlay() != nullptr; }, 15000)) << "the overlay did not appear";
    xdo(L"search --onlyvisible --classname vistrel.exe windowfocus");
    pump(300);
}

TEST_F(Snip, PrintScreenThenDragSavesTheDraggedArea)
{
    show_colours(300, 200);
    launch();
    focus_our_window(colours);
    xdo(L"key Print");
    ASSERT_TRUE(wait_until([] { return log_has("snip: trigger=1"); })) << test_read_file(log_path());
    ASSERT_NO_FATAL_FAILURE(wait_for_overlay());
    xdo(L"mousemove 310 210 mousedown 1");
    xdo(L"mousemove 350 240");
    xdo(L"mousemove 410 260");
    xdo(L"mouseup 1");
    ASSERT_TRUE(wait_until([&] { return saved_lines() >= 1; }, 20000)) << test_read_file(log_path());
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
    show_colours(300, 200);
    launch();
    focus_our_window(colours);
    xdo(L"key super+shift+s");
    ASSERT_TRUE(wait_until([] { return log_has("snip: trigger=0"); })) << test_read_file(log_path());
    ASSERT_NO_FATAL_FAILURE(wait_for_overlay());
    xdo(L"key 2");  // freeform
    xdo(L"mousemove 310 210 mousedown 1");
    for (const wchar_t* at : {L"mousemove 380 215", L"mousemove 400 250", L"mousemove 330 255"}) xdo(at);
    xdo(L"mouseup 1");
    ASSERT_TRUE(wait_until([&] { return saved_lines() >= 1; }, 20000)) << test_read_file(log_path());
    EXPECT_TRUE(log_has("overlay: finish taken=1 (freeform released) mode=1")) << test_read_file(log_path());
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
    ASSERT_TRUE(wait_until([] { return !shown_overlay(); }, 15000));

    // The next overlay starts in freeform; Escape leaves it without a snip.
    focus_our_window(colours);
    xdo(L"key super+shift+s");
    ASSERT_NO_FATAL_FAILURE(wait_for_overlay());
    xdo(L"mousemove 500 500 mousedown 1");
    xdo(L"mouseup 1");
    xdo(L"key Escape");
    ASSERT_TRUE(wait_until([] { return log_has("snip: cancelled"); })) << test_read_file(log_path());
    EXPECT_TRUE(log_has("overlay: down at 500,500 mode=1"));
    EXPECT_TRUE(log_has("overlay: finish taken=0 (escape) mode=1"));
    EXPECT_EQ(snip_files().size(), 1u);
}

// The toolbar at 96 DPI on the 1920 x 1080 test screen: buttons 44 pixels wide from x = 824,
// the close button 8 further right, all from y = 22 to 66.
const wchar_t* const CLICK_FREEFORM = L"mousemove 890 44 click 1";
const wchar_t* const CLICK_WINDOW = L"mousemove 934 44 click 1";
const wchar_t* const CLICK_FULLSCREEN = L"mousemove 978 44 click 1";
const wchar_t* const CLICK_CLOSE = L"mousemove 1074 44 click 1";

TEST_F(Snip, ToolbarButtonsAndWindowPicking)
{
    show_colours(300, 200);
    launch();
    auto overlay_up = [&] {
        focus_our_window(colours);
        xdo(L"key super+shift+s");
        ASSERT_NO_FATAL_FAILURE(wait_for_overlay());
    };
    auto overlay_gone = [] { return wait_until([] { return !shown_overlay(); }, 15000); };

    // Window mode from the toolbar; a click takes the window under the pointer, exactly its frame.
    ASSERT_NO_FATAL_FAILURE(overlay_up());
    xdo(CLICK_WINDOW);
    xdo(L"mousemove 350 240");
    xdo(L"click 1");
    ASSERT_TRUE(wait_until([&] { return saved_lines() >= 1; }, 20000)) << test_read_file(log_path());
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
    ASSERT_NO_FATAL_FAILURE(overlay_up());
    xdo(CLICK_FREEFORM);
    xdo(CLICK_CLOSE);
    ASSERT_TRUE(wait_until([] { return log_has("overlay: finish taken=0 (toolbar close) mode=1"); }))
        << test_read_file(log_path());
    ASSERT_TRUE(overlay_gone());

    // The full-screen button takes the whole screen at once.
    ASSERT_NO_FATAL_FAILURE(overlay_up());
    xdo(CLICK_FULLSCREEN);
    ASSERT_TRUE(wait_until([&] { return saved_lines() >= 2; }, 20000)) << test_read_file(log_path());
    EXPECT_TRUE(log_has("overlay: finish taken=1 (toolbar fullscreen) mode=3")) << test_read_file(log_path());
    files = snip_files();
    ASSERT_EQ(files.size(), 2u);
}

TEST_F(Snip, PrintScreenCanTakeTheWholeScreenAtOnce)
{
    set(L"PrtScnFullscreen", L"1");
    show_colours(300, 200);
    launch();
    focus_our_window(colours);
    xdo(L"key Print");
    ASSERT_TRUE(wait_until([&] { return saved_lines() >= 1; }, 20000)) << test_read_file(log_path());
    EXPECT_FALSE(log_has("overlay:")) << "no overlay for a whole-screen PrtScn";
    std::vector<std::wstring> files = snip_files();
    ASSERT_EQ(files.size(), 1u);
    TestDecoded png = decode_png(snips_folder() + L"\\" + files[0]);
    EXPECT_EQ(png.width, (UINT)GetSystemMetrics(SM_CXVIRTUALSCREEN));
}

} // namespace
