// File helpers shared by the Windows test programs.
#pragma once
#define WIN32_LEAN_AND_MEAN
#include <windows.h>
#include <shlobj.h>

#include <string>

// The program's data folder in the roaming profile (%APPDATA%\Vistrel), created when missing.
inline std::wstring test_data_dir()
{
    PWSTR roaming = nullptr;
    SHGetKnownFolderPath(FOLDERID_RoamingAppData, 0, nullptr, &roaming);
    std::wstring dir = std::wstring(roaming) + L"\\Vistrel";
    CoTaskMemFree(roaming);
    CreateDirectoryW(dir.c_str(), nullptr);
    return dir;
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
