// Pictures of every page of the settings dialog, for looking at: settings_shots FOLDER light|dark
// writes FOLDER\settings-<mode>-<dpi>-<page>.png. Dark mode is forced through the theme's seam,
// since the theme library's dark-mode entry points are missing where this runs (Wine). The DPI
// is the system's: run it once per DPI setting of the prefix (for 144 DPI under Wine:
// `reg add "HKCU\Control Panel\Desktop" /v LogPixels /t REG_DWORD /d 144 /f` in that prefix).
#define WIN32_LEAN_AND_MEAN
#include <windows.h>
#include <objbase.h>

#include <stdio.h>
#include <string.h>

#include "base/text.h"
#include "lang/lang.h"
#include "settings/settings.h"
#include "settings/settings_controls.h"
#include "settings/settings_dialog.h"
#include "settings/settings_pages.h"
#include "settings/tab_strip.h"
#include "settings/theme.h"
#include "snip/encode.h"
#include "tests/support/screen_input.h"

namespace {

bool WINAPI allow_dark_window(HWND, bool) { return true; }
int WINAPI set_app_mode(int) { return 0; }
void WINAPI no_op(void) {}
bool WINAPI not_high_contrast(HWND) { return false; }
HRESULT WINAPI set_attribute(HWND, DWORD, LPCVOID, DWORD) { return S_OK; }

DWORD WINAPI dialog_thread(void*)
{
    CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    settings_dialog_show(nullptr);
    CoUninitialize();
    return 0;
}

// The window as it stands on the screen, as an opaque 8-bit picture.
int shoot(HWND window, const wchar_t* path)
{
    RECT at;
    GetWindowRect(window, &at);
    TestShot shot = test_shoot(at);
    SnipImage image = {};
    if (!snip_image_alloc_8bit(&image, (uint32_t)(at.right - at.left), (uint32_t)(at.bottom - at.top))) return 0;
    for (size_t i = 0; i < shot.px.size(); i++) {
        uint32_t bgr = shot.px[i] | 0xFF000000u;  // B, G, R in memory order, then opaque alpha
        memcpy(image.pixels + i * 4, &bgr, 4);
    }
    int ok = save_png_file(&image, path);
    snip_image_free(&image);
    return ok;
}

}  // namespace

int wmain(int argc, wchar_t** argv)
{
    if (argc != 3) {
        fwprintf(stderr, L"usage: settings_shots FOLDER light|dark\n");
        return 2;
    }
    int dark = text_equal_nocase(argv[2], L"dark");
    CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    settings_load();
    lang_load(g_settings.Language);
    imaging_init();
    theme_init();
    const ThemeSystem dark_capable = {18362, allow_dark_window, set_app_mode, nullptr, no_op, no_op, not_high_contrast,
                                      set_attribute};
    if (dark) theme_use_system(&dark_capable);
    theme_set_dark(dark);

    HANDLE thread = CreateThread(nullptr, 0, dialog_thread, nullptr, 0, nullptr);
    HWND dlg = nullptr;
    for (int i = 0; i < 1000 && !(dlg = settings_dialog_window()); i++) Sleep(10);
    int failed = !dlg;
    if (dlg) {
        SetForegroundWindow(dlg);
        HDC screen = GetDC(nullptr);
        int dpi = GetDeviceCaps(screen, LOGPIXELSY);
        ReleaseDC(nullptr, screen);
        for (int page = 0; page < SETTINGS_PAGE_COUNT; page++) {
            SendMessageW(GetDlgItem(dlg, IDC_TABS), WM_KEYDOWN, VK_HOME, 0);  // focus ring on the strip
            for (int step = 0; step < page; step++) SendMessageW(GetDlgItem(dlg, IDC_TABS), WM_KEYDOWN, VK_RIGHT, 0);
            test_pump(700);
            wchar_t path[MAX_PATH];
            text_format(path, MAX_PATH, L"%s\\settings-%s-%d-%d.png", argv[1], dark ? L"dark" : L"light", dpi, page);
            if (!shoot(dlg, path)) failed = 1;
            else wprintf(L"%ls\n", path);
        }
        PostMessageW(dlg, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), 0);
    }
    if (thread) {
        WaitForSingleObject(thread, 10000);
        CloseHandle(thread);
    }
    theme_release();
    imaging_shutdown();
    CoUninitialize();
    return failed;
}
