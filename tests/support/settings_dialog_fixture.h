// The settings dialog in this process, for the Windows tests: run modally on a thread of its own,
// as the program runs it on its user-interface thread, and driven from the test thread with the
// messages a user's clicks and typing produce. The settings file is the test prefix's real one:
// each test starts from the defaults and leaves the settings as it found them.
#pragma once
#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <commctrl.h>
#include <objbase.h>
#include <gtest/gtest.h>

#include <string>

#include "settings/settings.h"
#include "settings/settings_controls.h"
#include "settings/settings_dialog.h"

struct SettingsDialogRun {
    HANDLE thread = nullptr;
    volatile LONG result = -1;
};

inline DWORD WINAPI settings_dialog_thread(void* data)
{
    SettingsDialogRun* run = (SettingsDialogRun*)data;
    CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    InterlockedExchange(&run->result, settings_dialog_show(nullptr));
    CoUninitialize();
    return 0;
}

// The control's own visibility (the dialog around it may not be on the screen yet).
inline bool shown(HWND window) { return (GetWindowLongW(window, GWL_STYLE) & WS_VISIBLE) != 0; }

inline std::wstring text_of(HWND window)
{
    wchar_t buf[300] = L"";
    GetWindowTextW(window, buf, 300);
    return buf;
}

class SettingsDialogFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        saved = g_settings;
        settings_defaults(&g_settings);
        settings_save();
    }
    void TearDown() override
    {
        close_if_open();
        restore_settings();
    }

    // A dialog a failed test left open is closed as the title bar closes it.
    void close_if_open()
    {
        if (dlg) PostMessageW(dlg, WM_CLOSE, 0, 0);
        if (run.thread) {
            EXPECT_EQ(WaitForSingleObject(run.thread, 10000), WAIT_OBJECT_0) << "the dialog did not close";
            CloseHandle(run.thread);
            run.thread = nullptr;
        }
        dlg = nullptr;
    }

    void restore_settings()
    {
        g_settings = saved;
        settings_save();
    }

    // Opens the dialog and waits until it is up.
    void open()
    {
        run.thread = CreateThread(nullptr, 0, settings_dialog_thread, &run, 0, nullptr);
        ASSERT_NE(run.thread, nullptr);
        for (int i = 0; i < 1000 && !(dlg = settings_dialog_window()); i++) Sleep(10);
        ASSERT_NE(dlg, nullptr) << "the dialog did not open";
        // The dialog is up once it answers from its message loop.
        DWORD_PTR answer;
        ASSERT_TRUE(SendMessageTimeoutW(dlg, WM_NULL, 0, 0, SMTO_BLOCK, 10000, &answer));
    }

    // Closes it with a button and returns what settings_dialog_show returned.
    int close_with(int button)
    {
        // What a click on the button tells the dialog (a synthetic BM_CLICK needs the mouse
        // capture, which Wine gives only to the thread holding the input focus).
        SendMessageW(dlg, WM_COMMAND, MAKEWPARAM(button, BN_CLICKED), (LPARAM)GetDlgItem(dlg, button));
        return wait_closed();
    }

    // Closes it as the title bar's close button does.
    int close_by_title_bar()
    {
        SendMessageW(dlg, WM_CLOSE, 0, 0);
        return wait_closed();
    }

    int wait_closed()
    {
        EXPECT_EQ(WaitForSingleObject(run.thread, 10000), WAIT_OBJECT_0);
        CloseHandle(run.thread);
        run.thread = nullptr;
        dlg = nullptr;
        return (int)run.result;
    }

    HWND item(int id) { return GetDlgItem(dlg, id); }

    // Shows a page as the tab strip's keys do. The dialog opens on the page it last showed, so a
    // test that needs a page (to tab through it, to look at it) goes there itself and back to the
    // first page before it closes.
    void go_to_page(int page)
    {
        HWND tabs = item(IDC_TABS);
        SendMessageW(tabs, WM_KEYDOWN, VK_HOME, 0);
        for (int i = 0; i < page; i++) SendMessageW(tabs, WM_KEYDOWN, VK_RIGHT, 0);
    }
    bool apply_enabled() { return IsWindowEnabled(item(IDC_APPLY)) != 0; }

    std::wstring list_text(int id, int at)
    {
        wchar_t text[300] = L"";
        SendMessageW(item(id), CB_GETLBTEXT, (WPARAM)at, (LPARAM)text);
        return text;
    }

    // What a user's choice in a drop-down list tells the dialog.
    void pick(int id, int at)
    {
        SendMessageW(item(id), CB_SETCURSEL, (WPARAM)at, 0);
        SendMessageW(dlg, WM_COMMAND, MAKEWPARAM(id, CBN_SELCHANGE), (LPARAM)item(id));
    }

    Settings saved;
    SettingsDialogRun run;
    HWND dlg = nullptr;
};
