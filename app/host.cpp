#include "app/host.h"

#include <objbase.h>
#include <shellapi.h>

#include "app/pin.h"
#include "app/timed_snip.h"
#include "app/snip_controller.h"
#include "base/handoff.h"
#include "base/log.h"
#include "base/text.h"
#include "capture/capture.h"
#include "hotkeys/hotkey.h"
#include "lang/lang.h"
#include "lang/strings.h"
#include "overlay/overlay.h"
#include "record/encoder_probe.h"
#include "record/record.h"
#include "settings/settings.h"
#include "settings/settings_dialog.h"
#include "settings/theme.h"
#include "snip/clipboard.h"
#include "snip/encode.h"

enum { IDI_APP = 101 };

HWND g_host_hwnd;
wchar_t g_last_saved_path[PATH_CAP];

namespace {

// How long exit and log-off wait for snips still being saved. Longer than any encode of a
// real screen; a job that is stuck beyond that must not keep the program from ending.
enum { SAVE_JOBS_EXIT_WAIT_MS = 20000 };
// How long exit waits for a thread that is making the overlay's device or probing the encoders:
// both take well under a second, but one cut off inside the driver or the media stack as the
// process ends can take the process's teardown down with it.
enum { BACKGROUND_EXIT_WAIT_MS = 5000 };

struct HostState {
    HICON icon;                 // shared resource icon: never destroyed
    UINT taskbar_created;       // registered message id; 0 when registration failed
    int tray_present;
    int exiting;                // the program is on its way out: no new snips or commands
};

HostState g_host;

// Hands the start over to the instance that already runs: it opens a snip, we show nothing.
int hand_over_to_running_instance(void)
{
    HWND running = FindWindowW(HOST_WINDOW_CLASS, nullptr);
    if (running) PostMessageW(running, WM_TRIGGER_SNIP, TRIGGER_SECOND_INSTANCE, 0);
    return 0;
}

int host_window_create(HINSTANCE instance)
{
    WNDCLASSW wc = {};
    wc.lpfnWndProc = host_wnd_proc;
    wc.hInstance = instance;
    wc.hIcon = g_host.icon;
    wc.lpszClassName = HOST_WINDOW_CLASS;
    if (!RegisterClassW(&wc)) return 0;
    g_host_hwnd = CreateWindowExW(0, HOST_WINDOW_CLASS, APP_NAME, WS_POPUP, 0, 0, 0, 0, nullptr, nullptr, instance,
                                  nullptr);
    return g_host_hwnd != nullptr;
}

void hook_install_or_warn(void)
{
    if (hotkey_hook_install(g_host_hwnd)) return;
    log_write(L"hook install FAILED (%lu)", (unsigned long)GetLastError());
    wchar_t text[512];
    lang_format(text, 512, MSG_HOOK_FAILED, APP_NAME);
    MessageBoxW(nullptr, text, APP_NAME, MB_ICONWARNING);
}

void tray_icon_delete(void)
{
    if (!g_host.tray_present) return;
    NOTIFYICONDATAW nid = {};
    nid.cbSize = sizeof nid;
    nid.hWnd = g_host_hwnd;
    nid.uID = TRAY_ICON_ID;
    Shell_NotifyIconW(NIM_DELETE, &nid);
    g_host.tray_present = 0;
}

void open_saved_file_in_explorer(void)
{
    if (!g_last_saved_path[0]) {
        open_pictures_folder();
        return;
    }
    wchar_t params[276];
    text_format(params, 276, L"/select,\"%s\"", g_last_saved_path);
    ShellExecuteW(nullptr, L"open", L"explorer.exe", params, nullptr, SW_SHOWNORMAL);
}

void on_tray_event(LPARAM lparam)
{
    if (g_host.exiting) return;
    switch (LOWORD(lparam)) {
    case WM_CONTEXTMENU:
    case WM_RBUTTONUP: tray_menu_show(); break;
    case WM_LBUTTONDBLCLK: snip_trigger(TRIGGER_TRAY); break;
    case NIN_BALLOONUSERCLICK: open_saved_file_in_explorer(); break;
    default: break;
    }
}

// Snips still being saved are waited for (messages keep flowing meanwhile: a job's clipboard
// work and its result need this window), so choosing Exit right after a snip never loses it.
void wait_for_save_jobs(const wchar_t* why)
{
    int running = save_jobs_running();
    if (running == 0) return;
    log_write(L"snip: %s, waiting for %d save job(s)", why, running);
    if (!save_jobs_wait(SAVE_JOBS_EXIT_WAIT_MS))
        log_write(L"snip: %d save job(s) still running after %d ms", save_jobs_running(), (int)SAVE_JOBS_EXIT_WAIT_MS);
}

void host_exit(void)
{
    if (g_host.exiting) return;
    g_host.exiting = 1;
    wait_for_save_jobs(L"exit");
    DestroyWindow(g_host_hwnd);
}

// Log-off or shut-down: the process may be ended as soon as this returns, and no WM_DESTROY
// comes first, so the snips in flight and the settings are seen to here.
void on_end_session(WPARAM ending)
{
    if (!ending) return;
    g_host.exiting = 1;
    // The waits below may be long: the keyboard hook goes first, so no key of the session waits
    // for this thread meanwhile.
    KillTimer(g_host_hwnd, TIMER_HOOK_REFRESH);
    hotkey_hook_remove();
    // An overlay still open (marks being drawn, say) is given up: nothing of it is saved, so
    // nothing can be left half-written when the process is ended.
    overlay_cancel(L"session ending");
    timed_snip_cancel(L"session ending", TIMED_QUIET);
    wait_for_save_jobs(L"session ending");
    record_stop_before_exit();
    settings_save();
}

void on_command(WPARAM wparam)
{
    if (g_host.exiting) return;
    switch (LOWORD(wparam)) {
    case IDM_NEW_SNIP: snip_trigger(TRIGGER_TRAY); break;
    case IDM_FULLSCREEN: snip_trigger(TRIGGER_FULLSCREEN); break;
    case IDM_SNIP_DELAYED: snip_trigger(TRIGGER_DELAYED); break;
    case IDM_OPEN_FOLDER: open_pictures_folder(); break;
    case IDM_AUTOSTART: autostart_set(!autostart_is_on()); break;
    case IDM_SETTINGS:
        settings_dialog_show(nullptr);
        tray_tip_refresh();
        break;
    case IDM_ABOUT: show_about(); break;
    case IDM_EXIT: host_exit(); break;
    default: break;  // not a command of ours
    }
}

// A running recording is finished (and waited for) before the tray icon goes, so the user
// never loses a recording by choosing Exit. The keyboard hook goes before that wait: a hook
// whose thread does not answer stalls every key of the session.
void on_destroy(HWND hwnd)
{
    KillTimer(hwnd, TIMER_HOOK_REFRESH);
    hotkey_hook_remove();
    timed_snip_cancel(L"exit", TIMED_QUIET);
    record_bar_hide();
    record_stop_before_exit();
    tray_icon_delete();
    PostQuitMessage(0);
}

void on_setting_change(LPARAM lparam)
{
    if (theme_is_colour_change(WM_SETTINGCHANGE, (const wchar_t*)lparam)) theme_set_dark(theme_system_prefers_dark());
}

void on_timer(WPARAM id)
{
    if (id != TIMER_HOOK_REFRESH) return;
    hotkey_hook_refresh();
    LASTINPUTINFO input = {sizeof input, 0};
    if (GetLastInputInfo(&input)) overlay_warm_idle_check(GetTickCount() - input.dwTime);
}

void on_trigger(WPARAM kind)
{
    if (!g_host.exiting) snip_trigger((int)kind);
}

// Any program on the desktop can post these messages with any number in lParam: only
// records this process handed out are read and freed.
void on_snip_saved(LPARAM lparam)
{
    if (handoff_take((const void*)lparam)) snip_saved((SnipResult*)lparam);
    else log_write(L"snip: result 0x%llX is not ours, ignored", (unsigned long long)lparam);
}

void on_overlay_warm(WPARAM wparam, LPARAM lparam)
{
    if (handoff_take((const void*)lparam)) overlay_warm_adopt(wparam, (void*)lparam);
}

void on_record_finished(LPARAM lparam)
{
    if (handoff_take((const void*)lparam)) record_finished((RecordResult*)lparam);
    else log_write(L"record: result 0x%llX is not ours, ignored", (unsigned long long)lparam);
}

} // namespace

int host_main(HINSTANCE instance)
{
    HANDLE mutex = CreateMutexW(nullptr, TRUE, SINGLE_INSTANCE_MUTEX);
    if (mutex && GetLastError() == ERROR_ALREADY_EXISTS) {
        CloseHandle(mutex);
        return hand_over_to_running_instance();
    }

    CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE);
    settings_load();
    settings_save();  // the file always lists every key, also the new ones
    log_set_enabled(g_settings.DebugLog);
    log_write(L"---- start ----");
    lang_load(g_settings.Language);
    theme_init();
    theme_set_dark(theme_system_prefers_dark());
    g_host.taskbar_created = RegisterWindowMessageW(L"TaskbarCreated");
    g_host.icon = (HICON)LoadImageW(instance, MAKEINTRESOURCEW(IDI_APP), IMAGE_ICON, 0, 0, LR_SHARED | LR_DEFAULTSIZE);
    if (!host_window_create(instance)) return 1;
    tray_icon_add();
    imaging_init();
    if (!g_settings.ForceGdi) capture_outputs_init();
    encoder_probe_in_background();
    log_write(L"capture outputs ready, hook installing");
    hook_install_or_warn();
    SetTimer(g_host_hwnd, TIMER_HOOK_REFRESH, HOOK_REFRESH_MS, nullptr);
    overlay_warm_start(g_host_hwnd, WM_OVERLAY_WARM);

    MSG msg = {};
    while (GetMessageW(&msg, nullptr, 0, 0) > 0) {
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
    }

    // However the window went, no pin outlives it; a pin's Save may have started a job, which
    // the wait below sees to.
    pin_close_all();
    // However the window went, the jobs finish before what they use is released.
    wait_for_save_jobs(L"exit");
    settings_save();
    if (!encoder_probe_settle(BACKGROUND_EXIT_WAIT_MS))
        log_write(L"encoder: the probe still runs at exit, not waited for longer");
    overlay_warm_release(BACKGROUND_EXIT_WAIT_MS);
    capture_outputs_release();
    clipboard_release();
    imaging_shutdown();
    theme_release();
    CoUninitialize();
    if (mutex) CloseHandle(mutex);
    log_write(L"---- exit %d ----", (int)msg.wParam);
    return (int)msg.wParam;
}

LRESULT CALLBACK host_wnd_proc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam)
{
    // The shell was restarted: our icon is gone from the new taskbar.
    if (g_host.taskbar_created && message == g_host.taskbar_created) {
        g_host.tray_present = 0;
        tray_icon_add();
        return 0;
    }
    switch (message) {
    case WM_CLOSE: host_exit(); return 0;
    case WM_DESTROY: on_destroy(hwnd); return 0;
    case WM_ENDSESSION: on_end_session(wparam); return 0;
    case WM_SETTINGCHANGE: on_setting_change(lparam); return 0;
    case WM_COMMAND: on_command(wparam); return 0;
    case WM_TIMER: on_timer(wparam); return 0;
    case WM_TRAYICON: on_tray_event(lparam); return 0;
    case WM_TRIGGER_SNIP: on_trigger(wparam); return 0;
    case WM_SNIP_SAVED: on_snip_saved(lparam); return 0;
    case WM_RECORD_FINISHED: on_record_finished(lparam); return 0;
    case WM_RECORD_STOP: record_stop_from_user(); return 0;
    case WM_OVERLAY_WARM: on_overlay_warm(wparam, lparam); return 0;
    case WM_TIMED_ESCAPE: timed_snip_cancel(L"escape", MSG_TIMED_CANCELLED); return 0;
    // Resolution, arrangement or the adapter that drives the desktop changed.
    case WM_DISPLAYCHANGE:
        timed_snip_cancel(L"the displays changed", MSG_TIMED_DISPLAYS);
        overlay_warm_invalidate(L"display change");
        pin_displays_changed();
        return 0;
    // The clipboard asks for a format of the snip, announced before it was made. At exit the
    // jobs have been waited for while this window still exists, and WM_RENDERALLFORMATS comes
    // as it is destroyed, so the clipboard keeps the whole snip after the program has gone.
    case WM_RENDERFORMAT: clipboard_render(hwnd, (UINT)wparam, CLIPBOARD_RENDER_WAIT_MS); return 0;
    case WM_RENDERALLFORMATS: clipboard_render_all(hwnd, CLIPBOARD_RENDER_WAIT_MS); return 0;
    case WM_DESTROYCLIPBOARD: clipboard_drop(); return 0;
    default: return DefWindowProcW(hwnd, message, wparam, lparam);
    }
}

// The icon's whole record, its tip in the current language.
static NOTIFYICONDATAW tray_icon_record(void)
{
    NOTIFYICONDATAW nid = {};
    nid.cbSize = sizeof nid;
    nid.hWnd = g_host_hwnd;
    nid.uID = TRAY_ICON_ID;
    nid.uFlags = NIF_MESSAGE | NIF_ICON | NIF_TIP;
    nid.uCallbackMessage = WM_TRAYICON;
    nid.hIcon = g_host.icon;
    text_format(nid.szTip, ARRAYSIZE(nid.szTip), L"%s - %s", APP_NAME, lang_text(TRAY_TIP));
    return nid;
}

void tray_icon_add(void)
{
    NOTIFYICONDATAW nid = tray_icon_record();
    g_host.tray_present = Shell_NotifyIconW(NIM_ADD, &nid) ? 1 : 0;
    // The shell keeps the tip to itself; the log says what it was given.
    log_write(L"tray: icon %s, tip \"%s\"", g_host.tray_present ? L"added" : L"NOT added", nid.szTip);
}

// The menu is built afresh each time it opens; the tip is the one text the shell keeps, so it
// is given again once the settings dialog may have switched the language.
void tray_tip_refresh(void)
{
    if (!g_host.tray_present) return;
    NOTIFYICONDATAW nid = tray_icon_record();
    Shell_NotifyIconW(NIM_MODIFY, &nid);
}

void tray_balloon(const wchar_t* title, const wchar_t* text)
{
    if (!g_host.tray_present || !g_settings.ShowToast) return;
    NOTIFYICONDATAW nid = {};
    nid.cbSize = sizeof nid;
    nid.hWnd = g_host_hwnd;
    nid.uID = TRAY_ICON_ID;
    nid.uFlags = NIF_INFO;
    nid.dwInfoFlags = NIIF_NOSOUND;
    text_copy(nid.szInfoTitle, ARRAYSIZE(nid.szInfoTitle), title);
    text_copy(nid.szInfo, ARRAYSIZE(nid.szInfo), text);
    if (!Shell_NotifyIconW(NIM_MODIFY, &nid)) log_write(L"tray: the balloon could not be shown: %s", text);
    else log_write(L"tray: balloon: %s", text);
}

void tray_menu_show(void)
{
    HMENU menu = CreatePopupMenu();
    if (!menu) return;
    UINT autostart = autostart_is_on() ? MF_CHECKED : MF_UNCHECKED;
    AppendMenuW(menu, MF_STRING, IDM_NEW_SNIP, lang_text(MENU_SNIP));
    AppendMenuW(menu, MF_STRING, IDM_FULLSCREEN, lang_text(MENU_FULLSCREEN));
    AppendMenuW(menu, MF_STRING, IDM_SNIP_DELAYED, lang_text(MENU_SNIP_DELAYED));
    AppendMenuW(menu, MF_SEPARATOR, 0, nullptr);
    AppendMenuW(menu, MF_STRING, IDM_OPEN_FOLDER, lang_text(MENU_OPENFOLDER));
    AppendMenuW(menu, MF_STRING | autostart, IDM_AUTOSTART, lang_text(MENU_AUTOSTART));
    AppendMenuW(menu, MF_STRING, IDM_SETTINGS, lang_text(MENU_SETTINGS));
    AppendMenuW(menu, MF_SEPARATOR, 0, nullptr);
    AppendMenuW(menu, MF_STRING, IDM_ABOUT, lang_text(MENU_ABOUT));
    AppendMenuW(menu, MF_STRING, IDM_EXIT, lang_text(MENU_EXIT));
    SetMenuDefaultItem(menu, IDM_NEW_SNIP, FALSE);

    POINT at = {};
    GetCursorPos(&at);
    // Without the foreground the menu would not close when the user clicks elsewhere.
    SetForegroundWindow(g_host_hwnd);
    TrackPopupMenu(menu, TPM_RIGHTBUTTON, at.x, at.y, 0, g_host_hwnd, nullptr);
    PostMessageW(g_host_hwnd, WM_NULL, 0, 0);
    DestroyMenu(menu);
}

void open_pictures_folder(void)
{
    wchar_t folder[PATH_CAP];
    if (folder_pictures(folder, PATH_CAP)) ShellExecuteW(nullptr, L"open", folder, nullptr, nullptr, SW_SHOWNORMAL);
    else MessageBoxW(nullptr, lang_text(MSG_FOLDER_FAILED), APP_NAME, MB_ICONWARNING);
}

void show_about(void)
{
    wchar_t folder[PATH_CAP], body[640], text[768];
    folder_pictures(folder, PATH_CAP);
    lang_format(body, 640, ABOUT_BODY, folder[0] ? folder : L"(unavailable)");
    text_format(text, 768, L"%s  %s\n%s", APP_NAME, APP_VERSION, body);
    MessageBoxW(nullptr, text, APP_NAME, MB_ICONINFORMATION);
}
