// The real vistrel.exe, started and driven from outside as a user and the shell would:
// a second start, tray commands posted by the driver, a restarted taskbar, and the results
// read back from the log file, the settings file and the process exit code.
#define WIN32_LEAN_AND_MEAN
#include <windows.h>
#include <shellapi.h>
#include <shlobj.h>

#include <gtest/gtest.h>

#include <wincodec.h>

#include <stdint.h>

#include <string>
#include <vector>

#include "app/messages.h"
#include "tests/support/e2e_process.h"
#include "tests/support/wic_files.h"
#include "tests/support/win_files.h"

namespace {

std::wstring log_path() { return test_data_dir() + L"\\Vistrel.log"; }
std::wstring ini_path() { return test_data_dir() + L"\\settings.ini"; }

bool file_exists(const std::wstring& path) { return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

bool log_has(const char* text) { return test_read_file(log_path()).find(text) != std::string::npos; }

bool tray_icon_exists(HWND host)
{
    NOTIFYICONDATAW nid = {};
    nid.cbSize = sizeof nid;
    nid.hWnd = host;
    nid.uID = TRAY_ICON_ID;
    return Shell_NotifyIconW(NIM_MODIFY, &nid) != FALSE;
}

LRESULT CALLBACK noise_proc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp)
{
    if (msg != WM_PAINT) return DefWindowProcW(hwnd, msg, wp, lp);
    RECT client;
    GetClientRect(hwnd, &client);
    int w = client.right, h = client.bottom;
    std::vector<uint32_t> pixels((size_t)w * h);
    uint32_t state = 12345;
    for (uint32_t& p : pixels) {
        state = state * 1664525u + 1013904223u;
        p = state >> 8;
    }
    BITMAPINFO bmi = {};
    bmi.bmiHeader.biSize = sizeof bmi.bmiHeader;
    bmi.bmiHeader.biWidth = w;
    bmi.bmiHeader.biHeight = -h;
    bmi.bmiHeader.biPlanes = 1;
    bmi.bmiHeader.biBitCount = 32;
    PAINTSTRUCT ps;
    HDC dc = BeginPaint(hwnd, &ps);
    SetDIBitsToDevice(dc, 0, 0, w, h, 0, 0, 0, h, pixels.data(), &bmi, DIB_RGB_COLORS);
    EndPaint(hwnd, &ps);
    return 0;
}

// Noise over the whole screen: a picture that takes the PNG encoder a while (a flat desktop
// encodes in a few milliseconds, too fast to show a job being cut short).
HWND show_noise()
{
    HWND noise = test_topmost_window(L"Vistrel.Test.Noise", L"noise", noise_proc, 0, 0, GetSystemMetrics(SM_CXSCREEN),
                                     GetSystemMetrics(SM_CYSCREEN));
    if (noise) UpdateWindow(noise);
    return noise;
}

class Host : public ::testing::Test {
protected:
    HANDLE process = nullptr;

    void SetUp() override
    {
        ASSERT_EQ(host_window(), nullptr) << "an instance from an earlier test still runs";
        DeleteFileW(log_path().c_str());
        DeleteFileW(ini_path().c_str());
    }

    void TearDown() override
    {
        end_instance(process);
        if (noise) ShowWindow(noise, SW_HIDE);  // later tests look at the screen
        if (!snips.empty()) test_remove_tree(snips);
    }

    HWND noise = nullptr;
    std::wstring snips;  // this test's snips folder, when it has one

    void set_logging(int on)
    {
        WritePrivateProfileStringW(L"Vistrel", L"DebugLog", on ? L"1" : L"0", ini_path().c_str());
    }

    // Starts the program and waits until it listens: its host window exists.
    void launch()
    {
        process = start(exe_dir() + L"\\vistrel.exe");
        ASSERT_NE(process, nullptr);
        ASSERT_TRUE(wait_until([] { return host_window() != nullptr; })) << "no host window";
    }

    DWORD exit_through_menu()
    {
        EXPECT_EQ(post(L"command 262"), 0u);
        return wait_exit(process);
    }

    // The program with logging on over a screen of noise, saving its snips to a folder of
    // this test's own.
    void launch_over_noise()
    {
        set_logging(1);
        snips = test_scratch_dir(L"host-snips");
        WritePrivateProfileStringW(L"Vistrel", L"SaveFolder", snips.c_str(), ini_path().c_str());
        noise = show_noise();
        ASSERT_NE(noise, nullptr);
        launch();
    }
};

// The snip in folder: exactly one file, a PNG of the whole screen that decodes.
void expect_one_whole_snip(const std::wstring& folder)
{
    CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);  // for the decoder
    std::vector<std::wstring> files = test_list_files(folder);
    ASSERT_EQ(files.size(), 1u) << "a snip and nothing else (no temporary file)";
    EXPECT_EQ(files[0].compare(0, 11, L"Screenshot "), 0);
    EXPECT_EQ(files[0].substr(files[0].size() - 4), L".png");
    TestDecoded d = test_decode(test_read_file(folder + L"\\" + files[0]), GUID_WICPixelFormat32bppBGRA, 4);
    EXPECT_EQ(d.hr, S_OK);
    EXPECT_EQ(d.width, (UINT)GetSystemMetrics(SM_CXSCREEN));
    EXPECT_EQ(d.height, (UINT)GetSystemMetrics(SM_CYSCREEN));
    CoUninitialize();
}

TEST_F(Host, StartsInTheTrayAndExitsWithZero)
{
    set_logging(1);
    launch();
    HWND host = host_window();
    EXPECT_FALSE(IsWindowVisible(host)) << "the host window is never shown";
    ASSERT_TRUE(wait_until([] { return log_has("capture outputs ready, hook installing"); }));
    EXPECT_TRUE(tray_icon_exists(host));
    EXPECT_EQ(post(L"has-tray-icon"), 0u);

    std::string log = test_read_file(log_path());
    EXPECT_EQ(log.find("---- start ----"), 14u) << "a line begins with hh:mm:ss.mmm and two blanks";
    EXPECT_NE(log.find("\r\n"), std::string::npos);

    EXPECT_EQ(exit_through_menu(), 0u);
    // What the user sees: no icon left behind. (Wine also drops the icons of destroyed
    // windows by itself, so here this cannot tell our own removal from Wine's.)
    EXPECT_FALSE(tray_icon_exists(host));
    EXPECT_EQ(host_window(), nullptr);
}

TEST_F(Host, CommandsOutsideTheMenuAreIgnored)
{
    set_logging(1);
    launch();
    for (const wchar_t* args : {L"command 264", L"command 255", L"command 70000"}) EXPECT_EQ(post(args), 0u);
    // A message posted after them is handled, so they were handled (and ignored) first.
    EXPECT_EQ(post(L"trigger 2"), 0u);
    ASSERT_TRUE(wait_until([] { return log_has("snip: trigger=2"); }));
    EXPECT_EQ(wait_exit(process, 0), (DWORD)STILL_ACTIVE);
    EXPECT_NE(host_window(), nullptr);
    EXPECT_EQ(exit_through_menu(), 0u);
}

TEST_F(Host, SecondStartHandsOverAndShowsNothing)
{
    set_logging(1);
    launch();
    HANDLE second = start(exe_dir() + L"\\vistrel.exe");
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(wait_exit(second), 0u);
    CloseHandle(second);
    EXPECT_TRUE(wait_until([] { return log_has("snip: trigger=3"); }));
    // Still exactly one program: one start line, one host window.
    std::string log = test_read_file(log_path());
    EXPECT_EQ(log.find("---- start ----"), log.rfind("---- start ----"));
    EXPECT_EQ(exit_through_menu(), 0u);
}

// Every way of starting a snip reaches the snip controller with its kind; while an overlay is
// up, further triggers are dropped.
TEST_F(Host, TrayAndMenuStartTheRightSnips)
{
    set_logging(1);
    launch();
    struct Case {
        const wchar_t* driver_args;
        const char* line;
        int opens_overlay;
    } cases[] = {
        {L"command 256", "snip: trigger=2", 1},
        {L"tray 0x0203", "snip: trigger=2", 1},  // double-click on the icon
        {L"trigger 0", "snip: trigger=0", 1},
        {L"trigger 1", "snip: trigger=1", 1},
        {L"command 257", "snip: trigger=4", 0},
    };
    for (const Case& c : cases) {
        DeleteFileW(log_path().c_str());
        EXPECT_EQ(post(c.driver_args), 0u);
        EXPECT_TRUE(wait_until([&] { return log_has(c.line); })) << c.line;
        if (!c.opens_overlay) {
            EXPECT_TRUE(wait_until([] { return log_has("snip: saved"); }, 20000)) << c.line;
            continue;
        }
        HWND overlay = nullptr;
        ASSERT_TRUE(wait_until([&] { return (overlay = shown_overlay()) != nullptr; }, 15000)) << c.line;
        EXPECT_EQ(post(L"trigger 3"), 0u);
        PostMessageW(overlay, WM_KEYDOWN, VK_ESCAPE, 0);
        EXPECT_TRUE(wait_until([] { return log_has("snip: cancelled"); }, 15000)) << c.line;
        EXPECT_FALSE(log_has("snip: trigger=3")) << "a trigger while the overlay is up is dropped";
    }
    EXPECT_EQ(exit_through_menu(), 0u);
}

// The overlay's device is made ahead at start-up, so the first overlay already opens warm; a
// display change makes it again, and the overlay after it is warm on the new one.
TEST_F(Host, OverlayDeviceIsMadeAheadAndAgainAfterADisplayChange)
{
    set_logging(1);
    launch();
    ASSERT_TRUE(wait_until([] { return log_has("overlay: toolbar painted ahead"); })) << test_read_file(log_path());
    for (int display_change : {0, 1}) {
        SCOPED_TRACE(display_change ? "after a display change" : "first overlay");
        if (display_change) {
            DeleteFileW(log_path().c_str());
            PostMessageW(host_window(), WM_DISPLAYCHANGE, 32, MAKELPARAM(1920, 1080));
            ASSERT_TRUE(wait_until([] { return log_has("overlay: display change, kept objects made again"); }));
            ASSERT_TRUE(wait_until([] { return log_has("overlay: toolbar painted ahead"); }))
                << test_read_file(log_path());
        }
        EXPECT_EQ(post(L"trigger 0"), 0u);
        HWND overlay = nullptr;
        ASSERT_TRUE(wait_until([&] { return (overlay = shown_overlay()) != nullptr; }, 15000));
        EXPECT_TRUE(wait_until([] { return log_has("overlay: shown in"); }));
        EXPECT_TRUE(log_has("from the trigger, warm")) << test_read_file(log_path());
        PostMessageW(overlay, WM_KEYDOWN, VK_ESCAPE, 0);
        ASSERT_TRUE(wait_until([] { return log_has("snip: cancelled"); }, 15000));
    }
    EXPECT_EQ(exit_through_menu(), 0u);
}

// Exit chosen while the overlay is up (from a second program): the overlay goes and the
// program still ends, with exit code 0.
TEST_F(Host, ExitWhileTheOverlayIsUp)
{
    set_logging(1);
    launch();
    EXPECT_EQ(post(L"trigger 0"), 0u);
    ASSERT_TRUE(wait_until([] { return shown_overlay() != nullptr; }, 15000));
    EXPECT_EQ(exit_through_menu(), 0u);
    EXPECT_TRUE(log_has("overlay: finish taken=0 (program exit)"));
}

// Exit chosen the moment a snip was taken: the program waits for the snip to be saved.
TEST_F(Host, ExitRightAfterASnipKeepsTheSnip)
{
    ASSERT_NO_FATAL_FAILURE(launch_over_noise());
    // Both straight from here, so Exit is next in the program's queue, behind the snip.
    ASSERT_TRUE(PostMessageW(host_window(), WM_COMMAND, IDM_FULLSCREEN, 0));
    ASSERT_TRUE(PostMessageW(host_window(), WM_COMMAND, IDM_EXIT, 0));
    EXPECT_EQ(wait_exit(process, 60000), 0u);
    expect_one_whole_snip(snips);
    EXPECT_TRUE(log_has("snip: exit, waiting for 1 save job(s)"));
}

// Log-off: once the program has answered WM_ENDSESSION it may be ended at any moment, so by
// then the snip in flight is saved and so are the settings.
TEST_F(Host, LogOffSavesTheSnipAndTheSettingsFirst)
{
    ASSERT_NO_FATAL_FAILURE(launch_over_noise());
    EXPECT_EQ(post(L"command 257"), 0u);
    ASSERT_TRUE(wait_until([] { return log_has("encoding in the background"); }, 20000));
    ASSERT_TRUE(DeleteFileW(ini_path().c_str()));

    DWORD_PTR answer = 0;
    EXPECT_NE(SendMessageTimeoutW(host_window(), WM_QUERYENDSESSION, 0, ENDSESSION_LOGOFF, SMTO_NORMAL, 30000, &answer),
              0);
    EXPECT_EQ(answer, (DWORD_PTR)TRUE) << "the program never stands in the way of a log-off";
    EXPECT_NE(SendMessageTimeoutW(host_window(), WM_ENDSESSION, TRUE, ENDSESSION_LOGOFF, SMTO_NORMAL, 30000, &answer),
              0);
    // What the system does next: the process is ended without further notice.
    TerminateProcess(process, 1);
    EXPECT_NE(wait_exit(process), (DWORD)STILL_ACTIVE);

    expect_one_whole_snip(snips);
    std::string ini = test_read_file(ini_path());
    EXPECT_NE(ini.find("[Vistrel]"), std::string::npos) << "the settings were written again";
    EXPECT_NE(ini.find("DefaultMode="), std::string::npos);
}

// Another program posting the result messages with made-up pointers: nothing is read or
// freed, the program says so in its log and runs on.
TEST_F(Host, ResultsFromElsewhereAreIgnored)
{
    set_logging(1);
    launch();
    HWND host = host_window();
    ASSERT_TRUE(PostMessageW(host, WM_SNIP_SAVED, 0, (LPARAM)0x12345678));
    ASSERT_TRUE(PostMessageW(host, WM_RECORD_FINISHED, 0, (LPARAM)0x12345678));
    ASSERT_TRUE(PostMessageW(host, WM_SNIP_SAVED, 0, 0));
    EXPECT_TRUE(wait_until([] { return log_has("snip: result 0x12345678 is not ours, ignored"); }));
    EXPECT_TRUE(wait_until([] { return log_has("record: result 0x12345678 is not ours, ignored"); }));
    EXPECT_TRUE(wait_until([] { return log_has("snip: result 0x0 is not ours, ignored"); }));
    EXPECT_EQ(wait_exit(process, 0), (DWORD)STILL_ACTIVE);
    EXPECT_EQ(exit_through_menu(), 0u);
}

TEST_F(Host, RestartedTaskbarGetsTheIconBack)
{
    launch();
    HWND host = host_window();
    ASSERT_TRUE(wait_until([&] { return tray_icon_exists(host); }));

    // The shell restarting loses every icon; take ours away as it would.
    NOTIFYICONDATAW nid = {};
    nid.cbSize = sizeof nid;
    nid.hWnd = host;
    nid.uID = TRAY_ICON_ID;
    ASSERT_TRUE(Shell_NotifyIconW(NIM_DELETE, &nid));
    ASSERT_FALSE(tray_icon_exists(host));

    EXPECT_EQ(post(L"taskbar-created"), 0u);
    EXPECT_TRUE(wait_until([&] { return tray_icon_exists(host); }));
    EXPECT_EQ(exit_through_menu(), 0u);
}

bool run_value_exists()
{
    HKEY run = nullptr;
    if (RegOpenKeyExW(HKEY_CURRENT_USER, L"Software\\Microsoft\\Windows\\CurrentVersion\\Run", 0, KEY_QUERY_VALUE,
                      &run) != ERROR_SUCCESS)
        return false;
    bool found = RegQueryValueExW(run, L"Vistrel", nullptr, nullptr, nullptr, nullptr) == ERROR_SUCCESS;
    RegCloseKey(run);
    return found;
}

// "Start with Windows" flips the Run value each time, whatever state it was left in.
TEST_F(Host, AutostartItemTogglesTheRunValue)
{
    bool before = run_value_exists();
    launch();
    EXPECT_EQ(post(L"command 259"), 0u);
    EXPECT_TRUE(wait_until([&] { return run_value_exists() != before; }));
    EXPECT_EQ(post(L"command 259"), 0u);
    EXPECT_TRUE(wait_until([&] { return run_value_exists() == before; }));
    EXPECT_EQ(exit_through_menu(), 0u);
}

TEST_F(Host, LoggingOffWritesNoFile)
{
    set_logging(0);
    launch();
    EXPECT_EQ(post(L"trigger 2"), 0u);
    EXPECT_EQ(exit_through_menu(), 0u);
    EXPECT_FALSE(file_exists(log_path()));
    // The start-up save wrote every key back, with logging still off.
    std::string ini = test_read_file(ini_path());
    EXPECT_NE(ini.find("DebugLog=0"), std::string::npos);
    EXPECT_NE(ini.find("CopyToClipboard=1"), std::string::npos);
}

TEST_F(Host, DeletedLogIsStartedAfresh)
{
    set_logging(1);
    launch();
    ASSERT_TRUE(wait_until([] { return log_has("hook installing"); }));
    ASSERT_TRUE(DeleteFileW(log_path().c_str()));
    EXPECT_EQ(post(L"trigger 2"), 0u);
    ASSERT_TRUE(wait_until([] { return log_has("snip: trigger=2"); }));
    EXPECT_FALSE(log_has("---- start ----")) << "the new file starts with the next line";
    EXPECT_EQ(exit_through_menu(), 0u);
}

TEST(Driver, ReportsWhenNoInstanceRuns)
{
    ASSERT_EQ(host_window(), nullptr);
    EXPECT_EQ(post(L"command 262"), 3u);
    EXPECT_EQ(post(L"bogus"), 3u);
    EXPECT_EQ(post(L""), 2u);
}

} // namespace
