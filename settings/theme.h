// Light and dark theming of the program's windows, following the system's app preference.
// theme_init once at start-up, then theme_set_dark(theme_system_prefers_dark()).
#pragma once

int theme_init(void);                 // 1 when dark mode is available
int theme_system_prefers_dark(void);
void theme_set_dark(int dark);
int theme_is_dark(void);
int theme_is_colour_change(unsigned message, const wchar_t* text);
