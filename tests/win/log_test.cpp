// The diagnostic log writing through the real file system.
#define WIN32_LEAN_AND_MEAN
#include <windows.h>
#include <shlobj.h>

#include <gtest/gtest.h>

#include <string>

#include "base/log.h"
#include "tests/support/win_files.h"

namespace {

std::wstring log_file() { return test_data_dir() + L"\\Vistrel.log"; }

struct WriterArgs {
    int id;
    int lines;
};

DWORD WINAPI writer(void* p)
{
    const WriterArgs* a = (const WriterArgs*)p;
    for (int i = 0; i < a->lines; i++) log_write(L"wav: thread %d line %d %s", a->id, i, L"..........");
    return 0;
}

TEST(Log, OffCreatesNothing)
{
    std::wstring path = log_file();
    DeleteFileW(path.c_str());
    log_set_enabled(0);
    log_write(L"snip: never written");
    EXPECT_EQ(GetFileAttributesW(path.c_str()), INVALID_FILE_ATTRIBUTES);
}

// Threads that start logging at the same moment all reach the same file, and no two lines
// interleave: every line is whole and ends with CR LF.
TEST(Log, ConcurrentWritersKeepLinesWhole)
{
    std::wstring path = log_file();
    DeleteFileW(path.c_str());
    log_set_enabled(1);
    enum { THREADS = 4, LINES = 200 };
    WriterArgs args[THREADS];
    HANDLE threads[THREADS];
    for (int t = 0; t < THREADS; t++) {
        args[t] = {t, LINES};
        threads[t] = CreateThread(nullptr, 0, writer, &args[t], 0, nullptr);
        ASSERT_NE(threads[t], nullptr);
    }
    WaitForMultipleObjects(THREADS, threads, TRUE, INFINITE);
    for (HANDLE h : threads) CloseHandle(h);
    log_set_enabled(0);

    std::string text = test_read_file(path);
    int count = 0;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find("\r\n", start);
        ASSERT_NE(end, std::string::npos);
        std::string line = text.substr(start, end - start);
        EXPECT_EQ(line.size(), line.find("..........") + 10) << line;
        EXPECT_EQ(line.compare(12, 7, "  wav: "), 0) << line;
        count++;
        start = end + 2;
    }
    EXPECT_EQ(count, THREADS * LINES);
    DeleteFileW(path.c_str());
}

TEST(Log, NonAsciiTextIsWrittenAsUtf8)
{
    std::wstring path = log_file();
    DeleteFileW(path.c_str());
    log_set_enabled(1);
    log_write(L"save: %s", L"C:\\\u0421\u043D\u0438\u043C\u043A\u0438\\a.png");
    log_set_enabled(0);
    std::string text = test_read_file(path);
    EXPECT_NE(text.find("save: C:\\\xD0\xA1\xD0\xBD\xD0\xB8\xD0\xBC\xD0\xBA\xD0\xB8\\a.png\r\n"), std::string::npos);
    EXPECT_NE((unsigned char)text[0], 0xEF) << "no byte-order mark";
    DeleteFileW(path.c_str());
}

} // namespace

namespace {

// A log that cannot be written (here a folder stands where the file should be) drops lines
// without a fuss; the line after the obstacle is gone is written again.
TEST(Log, UnwritableFileDropsLinesSilently)
{
    std::wstring path = log_file();
    DeleteFileW(path.c_str());
    ASSERT_TRUE(CreateDirectoryW(path.c_str(), nullptr));
    log_set_enabled(1);
    log_write(L"save: dropped");
    RemoveDirectoryW(path.c_str());
    log_write(L"save: kept");
    log_set_enabled(0);
    std::string text = test_read_file(path);
    EXPECT_EQ(text.find("dropped"), std::string::npos);
    EXPECT_NE(text.find("save: kept\r\n"), std::string::npos);
    DeleteFileW(path.c_str());
}

} // namespace
