/*
 * Finds the file for a language, reads and decodes it, and passes its text to the parser, which
 * stores the overrides that text lookups prefer to English. For a code, the user's roaming folder
 * is tried before the one beside the program. The lock is exclusive while overrides are replaced
 * and shared while a text is formatted for another thread. A plain load clears the old texts
 * first, while a switch by name sets them aside so that a failure can be undone.
 */
#define WIN32_LEAN_AND_MEAN
#include <windows.h>
#include <shlobj.h>

#include "base/heap.h"
#include "base/log.h"
#include "base/text.h"
#include "lang/lang.h"
#include "lang/lang_parse.h"
#include "lang/strings.h"
#include "settings/settings.h"

namespace {

struct LangState {
    SRWLOCK lock;  // exclusive while overrides are replaced; shared while another thread copies
};

LangState g_lang_state = {SRWLOCK_INIT};

// The whole file as bytes from the heap; null when it cannot be read or exceeds the limit.
char* read_small_file(const wchar_t* path, DWORD* size)
{
    HANDLE file = CreateFileW(path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return nullptr;
    char* bytes = nullptr;
    LARGE_INTEGER length = {};
    DWORD got = 0;
    // The limit also keeps the later casts of the length to DWORD lossless.
    if (!GetFileSizeEx(file, &length) || length.QuadPart > LANG_FILE_MAX_BYTES) goto done;
    bytes = (char*)heap_alloc((size_t)length.QuadPart + 1);
    if (!bytes) goto done;
    // A short read, as when the file shrinks after its size was taken, counts as a failure, so
    // half a file is not parsed.
    if (!ReadFile(file, bytes, (DWORD)length.QuadPart, &got, nullptr) || got != (DWORD)length.QuadPart) {
        heap_free(bytes);
        bytes = nullptr;
        goto done;
    }
    *size = got;
done:
    CloseHandle(file);
    return bytes;
}

// The file's text, or null with the reason logged when it is damaged. Empty files and files
// of a byte-order mark alone quietly count as no file.
wchar_t* decode_file(const wchar_t* path, const char* bytes, DWORD size, size_t* chars)
{
    LangDecoded decoded;
    switch (lang_decode_file((const unsigned char*)bytes, size, &decoded)) {
    case LANG_DECODE_OK: *chars = decoded.len; return decoded.text;
    case LANG_DECODE_ODD_LENGTH:
        log_write(L"lang: %s is UTF-16 but its last character is cut (%u bytes), not used", path, (unsigned)size);
        break;
    case LANG_DECODE_BAD_SURROGATE:
        log_write(L"lang: %s is UTF-16 with an unpaired surrogate at byte %u, not used", path,
                  (unsigned)decoded.fault_offset);
        break;
    case LANG_DECODE_NO_MEMORY: log_write(L"lang: no memory to decode %s (%u bytes)", path, (unsigned)size); break;
    case LANG_DECODE_EMPTY: break;
    }
    return nullptr;
}

int try_folder(int roaming, const wchar_t* code)
{
    wchar_t folder[MAX_PATH], path[MAX_PATH];
    if (!lang_folder(folder, MAX_PATH, roaming) || !text_format(path, MAX_PATH, L"%s\\%s.ini", folder, code)) return 0;
    int recognised = lang_file_parse(path);
    // A file without a known key gives 0 and still counts as loaded; only -1 sends the caller on
    // to the next folder.
    if (recognised < 0) return 0;
    log_write(L"lang: %s, %d string(s) from %s", code, recognised, path);
    return 1;
}

// The user's interface language as an ISO 639 name, "en" when the system cannot name it.
void user_language_code(wchar_t* code)
{
    // Dropping the sublanguage makes regional variants share one file: 0x0409 and 0x0809 both
    // reduce to 0x09, "en".
    LANGID primary = PRIMARYLANGID(GetUserDefaultUILanguage());
    if (GetLocaleInfoW(MAKELCID(primary, SORT_DEFAULT), LOCALE_SISO639LANGNAME, code, LANG_CODE_CHARS) <= 0)
        text_copy(code, LANG_CODE_CHARS, L"en");
}

} // namespace

int lang_folder(wchar_t* buf, size_t size, int roaming)
{
    if (!buf || size == 0) return 0;
    buf[0] = 0;
    if (roaming) {
        PWSTR base = nullptr;
        int ok = SUCCEEDED(SHGetKnownFolderPath(FOLDERID_RoamingAppData, 0, nullptr, &base)) &&
                 text_format(buf, size, L"%s\\%s\\langs", base, L"Vistrel");
        // The shell wants this buffer released whether or not the call succeeded, so this runs on
        // both paths.
        CoTaskMemFree(base);
        if (!ok) buf[0] = 0;
        return ok;
    }
    if (path_beside_exe(buf, size, L"langs")) return 1;
    buf[0] = 0;
    return 0;
}

int lang_file_parse(const wchar_t* path)
{
    DWORD size = 0;
    size_t chars = 0;
    char* bytes = read_small_file(path, &size);
    if (!bytes) return -1;
    wchar_t* text = decode_file(path, bytes, size, &chars);
    // The decoded text has its own buffer, so the raw bytes can go before the result is checked.
    heap_free(bytes);
    if (!text) return -1;
    LangParseCounts counts = lang_parse_text(text, chars);
    heap_free(text);
    if (counts.unrecognised > 0) log_write(L"lang: %s had %d unrecognised key(s), ignored", path, counts.unrecognised);
    return counts.recognised;
}

// A file in the roaming folder hides the one beside the program; the two are not merged. This
// takes no lock itself: lang_load and lang_switch already hold it, and an SRW lock cannot be taken
// again by its owner.
int lang_try_load(const wchar_t* code)
{
    return try_folder(1, code) || try_folder(0, code);
}

void lang_load(const wchar_t* setting)
{
    wchar_t code[LANG_CODE_CHARS];
    if (setting && setting[0] && !text_equal_nocase(setting, L"auto")) text_copy(code, LANG_CODE_CHARS, setting);
    else user_language_code(code);

    AcquireSRWLockExclusive(&g_lang_state.lock);
    // Without this, keys missing from the new file would keep the previous language's texts
    // instead of falling back to English.
    lang_overrides_clear();
    if (!lang_try_load(code)) {
        if (!text_equal_nocase(code, L"en")) log_write(L"lang: no file for %s, using the built-in English", code);
        lang_try_load(L"en");  // an en.ini may still adjust the English texts
    }
    ReleaseSRWLockExclusive(&g_lang_state.lock);
}

int lang_switch(const wchar_t* setting)
{
    if (!setting || !setting[0] || text_equal_nocase(setting, L"auto")) {
        lang_load(setting);
        return 1;
    }
    // Starts as all nulls, so the first swap leaves the live table empty and the new file is
    // loaded over plain English.
    wchar_t* previous[LANG_COUNT] = {};
    AcquireSRWLockExclusive(&g_lang_state.lock);
    lang_overrides_swap(previous);
    int loaded = lang_try_load(setting);
    if (!loaded) lang_overrides_swap(previous);  // whatever a failed load left goes, the old texts return
    // After a success this array holds the old texts, after a failure the leftovers of the failed
    // load; either way it is the set no longer wanted.
    lang_overrides_free(previous);
    ReleaseSRWLockExclusive(&g_lang_state.lock);
    if (!loaded) log_write(L"lang: %s could not be loaded, the language stays as it was", setting);
    return loaded;
}

int lang_list(wchar_t (*codes)[LANG_CODE_CHARS], int max)
{
    int count = 0;
    // Same folder order as loading; a code found in both is listed once, because lang_list_add
    // skips duplicates.
    for (int roaming = 1; roaming >= 0; roaming--) {
        wchar_t folder[MAX_PATH], pattern[MAX_PATH];
        if (!lang_folder(folder, MAX_PATH, roaming) || !text_format(pattern, MAX_PATH, L"%s\\*.ini", folder)) continue;
        WIN32_FIND_DATAW found;
        HANDLE search = FindFirstFileW(pattern, &found);
        if (search == INVALID_HANDLE_VALUE) continue;
        do {
            wchar_t code[LANG_CODE_CHARS];
            // In a do-while, continue still evaluates the condition, so the search moves on to the
            // next file.
            if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) continue;
            if (lang_code_from_file_name(found.cFileName, code)) count = lang_list_add(codes, count, max, code);
        } while (FindNextFileW(search, &found));
        FindClose(search);
    }
    return count;
}

void lang_copy_format(wchar_t* buf, size_t cap, int index, const wchar_t* a1, const wchar_t* a2)
{
    // The template may be an override that a load frees, so the lock is held until the finished
    // text is in the caller's buffer.
    AcquireSRWLockShared(&g_lang_state.lock);
    lang_format(buf, cap, index, a1, a2);
    ReleaseSRWLockShared(&g_lang_state.lock);
}
