// Choosing the user-interface language. lang_load at start-up (after the settings) and when
// the settings dialog applies another Language; texts are then fetched through lang_text.
#pragma once

void lang_load(const wchar_t* setting);
