// What the shell and the loader read from vistrel.exe itself: the icon group, the version
// block and the manifest that makes it per-monitor DPI aware with UTF-8 as its code page.
#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <gtest/gtest.h>

#include <string>

#include "version.h"

namespace {

#pragma pack(push, 2)
struct IconGroupHeader {
    WORD reserved, type, count;
};
// The 2-byte packing makes this 14 bytes, as stored in the resource. Natural alignment would pad
// it to 16, and every entry after the first would be read from the wrong offset.
struct IconGroupEntry {
    BYTE width, height, colours, reserved;
    WORD planes, bits;
    DWORD bytes;
    WORD id;
};
#pragma pack(pop)

class ExeResources : public ::testing::Test {
protected:
    HMODULE exe = nullptr;

    void SetUp() override
    {
        wchar_t path[MAX_PATH];
        GetModuleFileNameW(nullptr, path, MAX_PATH);
        std::wstring dir = path;
        dir = dir.substr(0, dir.find_last_of(L'\\'));
        // Maps the program that sits beside the test executable as data: its resources can be
        // read, but none of its code runs.
        exe = LoadLibraryExW((dir + L"\\vistrel.exe").c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE);
        ASSERT_NE(exe, nullptr);
    }
    void TearDown() override
    {
        if (exe) FreeLibrary(exe);
    }

    // Copies the bytes out, so the result does not depend on the module staying loaded. A missing
    // resource gives "", which the tests treat as absent. The arguments are type then name, the
    // reverse of FindResourceW.
    std::string resource(LPCWSTR type, LPCWSTR name)
    {
        HRSRC found = FindResourceW(exe, name, type);
        if (!found) return "";
        HGLOBAL loaded = LoadResource(exe, found);
        return std::string((const char*)LockResource(loaded), SizeofResource(exe, found));
    }
};

TEST_F(ExeResources, IconGroupHasSixSizes)
{
    std::string group = resource(RT_GROUP_ICON, MAKEINTRESOURCEW(101));
    ASSERT_GE(group.size(), sizeof(IconGroupHeader));
    const IconGroupHeader* header = (const IconGroupHeader*)group.data();
    ASSERT_EQ(header->count, 6);
    const IconGroupEntry* entries = (const IconGroupEntry*)(header + 1);
    int sizes[6];
    for (int i = 0; i < 6; i++) {
        // Width is a single byte, so 256 does not fit and is stored as 0; 16 is stored as itself.
        sizes[i] = entries[i].width ? entries[i].width : 256;
        EXPECT_EQ(entries[i].bits, 32);
        // An entry only describes an image; the pixels are a separate RT_ICON resource found by
        // this id.
        EXPECT_FALSE(resource(RT_ICON, MAKEINTRESOURCEW(entries[i].id)).empty());
    }
    EXPECT_EQ(sizes[0], 16);
    EXPECT_EQ(sizes[5], 256);
}

TEST_F(ExeResources, VersionBlockNamesTheProgram)
{
    std::string block = resource(RT_VERSION, MAKEINTRESOURCEW(VS_VERSION_INFO));
    ASSERT_FALSE(block.empty());
    struct Case {
        const wchar_t* query;
        const wchar_t* expected;
    } cases[] = {
        {L"\\StringFileInfo\\040904B0\\FileDescription", L"Vistrel - fast native screen capture"},
        {L"\\StringFileInfo\\040904B0\\FileVersion", VISTREL_VERSION_WIDE},
        {L"\\StringFileInfo\\040904B0\\ProductName", L"Vistrel"},
    };
    for (const Case& c : cases) {
        wchar_t* value = nullptr;
        UINT len = 0;
        // The value returned points into block, so it is not freed and block must outlive it.
        ASSERT_TRUE(VerQueryValueW(block.data(), c.query, (void**)&value, &len));
        EXPECT_STREQ(value, c.expected);
    }
    VS_FIXEDFILEINFO* fixed = nullptr;
    UINT len = 0;
    ASSERT_TRUE(VerQueryValueW(block.data(), L"\\", (void**)&fixed, &len));
    // Two 16-bit parts share each DWORD, the earlier one in the high half: 1.2.3 gives 0x00010002
    // here and 0x00030000 below, so the fourth part must be 0.
    EXPECT_EQ(fixed->dwFileVersionMS, (DWORD)(VISTREL_VERSION_MAJOR << 16 | VISTREL_VERSION_MINOR));
    EXPECT_EQ(fixed->dwFileVersionLS, (DWORD)(VISTREL_VERSION_PATCH << 16));
}

TEST_F(ExeResources, ManifestAsksForWhatTheOverlayNeeds)
{
    std::string manifest = resource(MAKEINTRESOURCEW(24), MAKEINTRESOURCEW(1));
    // These are plain text searches, so a change of spacing or quoting in the manifest fails them
    // even when its meaning stays the same.
    for (const char* entry : {"level=\"asInvoker\"", "Microsoft.Windows.Common-Controls", "version=\"6.0.0.0\"",
                              "PerMonitorV2, PerMonitor", "true/PM", "<longPathAware", "UTF-8</activeCodePage>",
                              "{1f676c76-80e1-4239-95bb-83d0f6d0da78}", "{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}"})
        EXPECT_NE(manifest.find(entry), std::string::npos) << entry;
}

} // namespace
