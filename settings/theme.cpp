#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include "base/text.h"
#include "settings/theme.h"

namespace {
int g_theme_dark;
}

// Dark mode needs undocumented theme functions that are not looked up yet: always light.
int theme_init(void) { return 0; }

int theme_system_prefers_dark(void)
{
    DWORD value = 1, size = sizeof value;
    LONG rc = RegGetValueW(HKEY_CURRENT_USER, L"Software\\Microsoft\\Windows\\CurrentVersion\\Themes\\Personalize",
                           L"AppsUseLightTheme", RRF_RT_REG_DWORD, nullptr, &value, &size);
    return rc == ERROR_SUCCESS && value == 0;
}

void theme_set_dark(int dark) { g_theme_dark = dark && theme_init(); }

int theme_is_dark(void) { return g_theme_dark; }

int theme_is_colour_change(unsigned message, const wchar_t* text)
{
    return message == WM_SETTINGCHANGE && text && text_equal_nocase(text, L"ImmersiveColorSet");
}
