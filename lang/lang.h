// Choosing the user-interface language. lang_load at start-up (after the settings) and when
// the settings dialog applies another Language; the user-interface thread then fetches texts
// through lang_text / lang_format. Other threads copy texts with lang_copy_format, which a
// concurrent load cannot pull from under them.
#pragma once
#include <stddef.h>

enum { LANG_FILE_MAX_BYTES = 4 * 1024 * 1024, LANG_CODE_CHARS = 8 };

void lang_load(const wchar_t* setting);
// A language the user picked by name: when its file cannot be loaded (damaged, unreadable,
// gone), the texts stay as they were and the reason is logged; 0 then. "auto" and the empty
// setting load as lang_load does and succeed.
int lang_switch(const wchar_t* setting);
int lang_try_load(const wchar_t* code);                        // 1 when a file was read
int lang_list(wchar_t (*codes)[LANG_CODE_CHARS], int max);     // codes of the files found
int lang_folder(wchar_t* buf, size_t size, int roaming);       // 1 on success
// Reads and parses one file; -1 when it cannot be read, is too large, holds no text or is
// damaged UTF-16 (logged), otherwise the number of recognised keys.
int lang_file_parse(const wchar_t* path);
// lang_format for threads other than the user-interface thread.
void lang_copy_format(wchar_t* buf, size_t cap, int index, const wchar_t* a1 = nullptr, const wchar_t* a2 = nullptr);
