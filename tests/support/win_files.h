// File helpers shared by the Windows test programs.
#pragma once
#define WIN32_LEAN_AND_MEAN
#include <windows.h>
#include <shlobj.h>

#include <string>

// A known folder of the user (Pictures, Videos, the roaming profile, ...); "" when it has none.
inline std::wstring test_known_folder(REFKNOWNFOLDERID id)
{
    PWSTR path = nullptr;
    std::wstring folder;
    if (SUCCEEDED(SHGetKnownFolderPath(id, 0, nullptr, &path))) folder = path;
    CoTaskMemFree(path);
    return folder;
}

// The program's data folder in the roaming profile (%APPDATA%\Vistrel), created when missing.
inline std::wstring test_data_dir()
{
    std::wstring dir = test_known_folder(FOLDERID_RoamingAppData) + L"\\Vistrel";
    CreateDirectoryW(dir.c_str(), nullptr);
    return dir;
}

// True when `dir` is a real folder on drive C: of the test prefix. Wine makes some shell folders
// links to Unix folders (the user's home): such a folder shows as a reparse point whose final
// path lies on drive Z:, and whatever a test saved there would land outside the prefix.
inline bool test_folder_is_local(const std::wstring& dir)
{
    DWORD attributes = GetFileAttributesW(dir.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES || !(attributes & FILE_ATTRIBUTE_DIRECTORY)) return false;
    if (attributes & FILE_ATTRIBUTE_REPARSE_POINT) return false;
    HANDLE folder = CreateFileW(dir.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (folder == INVALID_HANDLE_VALUE) return false;
    wchar_t final_path[1024];
    DWORD n = GetFinalPathNameByHandleW(folder, final_path, 1024, FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
    CloseHandle(folder);
    return n > 0 && n < 1024 && _wcsnicmp(final_path, L"\\\\?\\C:\\", 7) == 0;
}

// The whole file as bytes; "" when it cannot be read. Shares everything, like a user's viewer.
inline std::string test_read_file(const std::wstring& path)
{
    std::string text;
    HANDLE f = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                           nullptr, OPEN_EXISTING, 0, nullptr);
    if (f == INVALID_HANDLE_VALUE) return text;
    char buf[65536];
    DWORD got = 0;
    while (ReadFile(f, buf, sizeof buf, &got, nullptr) && got) text.append(buf, got);
    CloseHandle(f);
    return text;
}

// Replaces the file with these bytes; false when it cannot be written.
inline bool test_write_file(const std::wstring& path, const std::string& bytes)
{
    HANDLE f = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (f == INVALID_HANDLE_VALUE) return false;
    DWORD put = 0;
    BOOL ok = WriteFile(f, bytes.data(), (DWORD)bytes.size(), &put, nullptr);
    CloseHandle(f);
    return ok && put == bytes.size();
}

// Removes a folder with everything in it, read-only files included.
inline void test_remove_tree(const std::wstring& dir)
{
    WIN32_FIND_DATAW found;
    HANDLE find = FindFirstFileW((dir + L"\\*").c_str(), &found);
    if (find != INVALID_HANDLE_VALUE) {
        do {
            std::wstring name = found.cFileName;
            if (name == L"." || name == L"..") continue;
            std::wstring path = dir + L"\\" + name;
            if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
                test_remove_tree(path);
            } else {
                SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_NORMAL);
                DeleteFileW(path.c_str());
            }
        } while (FindNextFileW(find, &found));
        FindClose(find);
    }
    RemoveDirectoryW(dir.c_str());
}

// The diagnostic log: note its size before an action, then read what the action added.
inline std::wstring test_log_path() { return test_data_dir() + L"\\Vistrel.log"; }
inline size_t test_log_mark() { return test_read_file(test_log_path()).size(); }
inline std::string test_log_since(size_t mark)
{
    std::string text = test_read_file(test_log_path());
    return mark <= text.size() ? text.substr(mark) : text;
}
