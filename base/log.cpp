#define WIN32_LEAN_AND_MEAN
#include <windows.h>
#include <shlobj.h>
#include <stdarg.h>

#include "base/log.h"
#include "base/log_line.h"
#include "base/text.h"
#include "base/types.h"

namespace {

struct LogState {
    volatile LONG enabled;
    volatile LONG path_ready;  // set once g_log.path is complete; the path never changes after
    SRWLOCK path_lock;         // held only while the path is being built
    SRWLOCK write_lock;        // one open-write-close at a time within this process
    wchar_t path[PATH_CAP];
};

LogState g_log = {0, 0, SRWLOCK_INIT, SRWLOCK_INIT, {0}};

// Builds the file path once. Any thread may get here first, so the build runs under the lock
// and readers only look at the path after path_ready says it is whole.
int log_path_ensure(void)
{
    if (g_log.path_ready) return 1;
    AcquireSRWLockExclusive(&g_log.path_lock);
    if (!g_log.path_ready) {
        PWSTR roaming = nullptr;
        if (SUCCEEDED(SHGetKnownFolderPath(FOLDERID_RoamingAppData, 0, nullptr, &roaming)) &&
            text_format(g_log.path, PATH_CAP, L"%s\\%s\\Vistrel.log", roaming, L"Vistrel")) {
            InterlockedExchange(&g_log.path_ready, 1);
        } else {
            g_log.path[0] = 0;  // the next line tries again
        }
        CoTaskMemFree(roaming);
    }
    ReleaseSRWLockExclusive(&g_log.path_lock);
    return g_log.path_ready != 0;
}

} // namespace

void log_set_enabled(int enabled)
{
    if (enabled) log_path_ensure();
    InterlockedExchange(&g_log.enabled, enabled ? 1 : 0);
}

void log_write(const wchar_t* fmt, ...)
{
    if (!g_log.enabled) return;
    if (!log_path_ensure()) return;

    wchar_t message[LOG_MESSAGE_MAX + 1];
    va_list args;
    va_start(args, fmt);
    log_message_vformat(message, fmt, args);
    va_end(args);

    SYSTEMTIME now;
    GetLocalTime(&now);
    LogStamp stamp = {now.wHour, now.wMinute, now.wSecond, now.wMilliseconds};
    char line[LOG_LINE_BYTES];
    size_t bytes = log_line_build(line, sizeof line, &stamp, message);
    if (bytes < 2) return;

    // Opened and closed per line: the file can be read, moved or deleted while we run, and a
    // crash loses nothing. Append-only access makes each whole-line write land at the end, but
    // not every file system makes two simultaneous appends atomic (Wine loses one of them), so
    // our own threads take turns; the lock is held only for the open, one write and the close.
    AcquireSRWLockExclusive(&g_log.write_lock);
    HANDLE file = CreateFileW(g_log.path, FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                              nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file != INVALID_HANDLE_VALUE) {
        DWORD written = 0;
        WriteFile(file, line, (DWORD)bytes, &written, nullptr);
        CloseHandle(file);
    }
    ReleaseSRWLockExclusive(&g_log.write_lock);
}
