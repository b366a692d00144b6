/*
 * Puts file calls behind one table of function pointers. The build picks one of two sets of
 * platform functions with the same names, Win32 or POSIX, and kPlatformIo collects them. The
 * public functions forward to the table held in g_media_file, the only state kept here. The two
 * whole-transfer helpers are built on those forwarding functions, so a replacement table sees
 * their traffic too. Transfers carry their own offset, so callers never depend on a current file
 * position.
 */
#include "media/file_io.h"

#ifdef _WIN32
#define WIN32_LEAN_AND_MEAN
#include <windows.h>

namespace {

HANDLE handle_of(MediaFile file) { return (HANDLE)file; }

int platform_open(const wchar_t* path, DWORD access, DWORD share, DWORD disposition, MediaFile* file, uint32_t* error)
{
    HANDLE h = CreateFileW(path, access, share, nullptr, disposition, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        // GetLastError is read straight after the failed call, before another system call can
        // overwrite it. The caller may pass a null error.
        if (error) *error = GetLastError();
        *file = MEDIA_FILE_NONE;
        return 0;
    }
    *file = (MediaFile)h;
    return 1;
}

int platform_create_new(const wchar_t* path, MediaFile* file, uint32_t* error)
{
    return platform_open(path, GENERIC_WRITE, FILE_SHARE_READ, CREATE_NEW, file, error);
}

int platform_open_existing(const wchar_t* path, MediaFile* file, uint32_t* error)
{
    // Share mode 0 makes the open fail while another handle with read or write access is still
    // open on the file, so earlier readers and writers must close first.
    return platform_open(path, GENERIC_READ | GENERIC_WRITE, 0, OPEN_EXISTING, file, error);
}

int platform_size(MediaFile file, uint64_t* bytes)
{
    LARGE_INTEGER size;
    if (!GetFileSizeEx(handle_of(file), &size)) return 0;
    *bytes = (uint64_t)size.QuadPart;
    return 1;
}

// An OVERLAPPED with an offset makes a read or write on a synchronous handle positioned, in
// the same one call.
OVERLAPPED at(uint64_t offset)
{
    OVERLAPPED o = {};
    // The 64-bit offset is split into two halves: 0x100000010 gives Offset 0x10 here and
    // OffsetHigh 1 below.
    o.Offset = (DWORD)offset;
    o.OffsetHigh = (DWORD)(offset >> 32);
    return o;
}

int platform_read_at(MediaFile file, uint64_t offset, void* data, uint32_t bytes, uint32_t* done)
{
    OVERLAPPED o = at(offset);
    DWORD got = 0;
    *done = 0;
    // A positioned read that starts at or past the end fails with ERROR_HANDLE_EOF. It is turned
    // into success with *done = 0, which is what pread reports in the other build.
    if (!ReadFile(handle_of(file), data, bytes, &got, &o)) return GetLastError() == ERROR_HANDLE_EOF;
    *done = got;
    return 1;
}

int platform_write_at(MediaFile file, uint64_t offset, const void* data, uint32_t bytes, uint32_t* done)
{
    OVERLAPPED o = at(offset);
    DWORD put = 0;
    *done = 0;
    if (!WriteFile(handle_of(file), data, bytes, &put, &o)) return 0;
    *done = put;
    return 1;
}

int platform_set_size(MediaFile file, uint64_t bytes)
{
    LARGE_INTEGER to;
    to.QuadPart = (LONGLONG)bytes;
    // SetEndOfFile cuts or extends at the current file pointer, so the pointer has to move first.
    // Moving it disturbs no transfer, since those pass their own offset.
    return SetFilePointerEx(handle_of(file), to, nullptr, FILE_BEGIN) && SetEndOfFile(handle_of(file));
}

// FlushFileBuffers needs a handle with write access, which both ways of opening request.
int platform_sync(MediaFile file) { return FlushFileBuffers(handle_of(file)) != 0; }
void platform_close(MediaFile file) { CloseHandle(handle_of(file)); }
int platform_remove(const wchar_t* path) { return DeleteFileW(path) != 0; }

} // namespace

#else
#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "base/text.h"
#include "base/types.h"

namespace {

// Wide paths reach the POSIX calls as UTF-8; a path that does not fit is refused whole.
int platform_open(const wchar_t* path, int flags, MediaFile* file, uint32_t* error)
{
    // UTF-8 takes at most four bytes per character, hence the factor.
    char narrow[PATH_CAP * 4];
    int whole = 0;
    *file = MEDIA_FILE_NONE;
    text_utf8_from_wide(narrow, sizeof narrow, path, text_length(path), &whole);
    if (!whole) {
        if (error) *error = ENAMETOOLONG;
        return 0;
    }
    // O_CLOEXEC keeps the descriptor out of programs started by exec. The mode 0644 counts only
    // when O_CREAT makes a new file, and the umask still applies.
    int fd = open(narrow, flags | O_CLOEXEC, 0644);
    if (fd < 0) {
        if (error) *error = (uint32_t)errno;
        return 0;
    }
    *file = fd;
    return 1;
}

int platform_create_new(const wchar_t* path, MediaFile* file, uint32_t* error)
{
    return platform_open(path, O_WRONLY | O_CREAT | O_EXCL, file, error);
}

int platform_open_existing(const wchar_t* path, MediaFile* file, uint32_t* error)
{
    return platform_open(path, O_RDWR, file, error);
}

int platform_size(MediaFile file, uint64_t* bytes)
{
    struct stat st;
    if (fstat((int)file, &st) != 0) return 0;
    *bytes = (uint64_t)st.st_size;
    return 1;
}

int platform_read_at(MediaFile file, uint64_t offset, void* data, uint32_t bytes, uint32_t* done)
{
    ssize_t got;
    // A signal can interrupt the call before any byte has moved; it is then repeated with the same
    // arguments. Other errors end the loop and return 0 with *done = 0.
    do got = pread((int)file, data, bytes, (off_t)offset);
    while (got < 0 && errno == EINTR);
    *done = got > 0 ? (uint32_t)got : 0;
    return got >= 0;
}

int platform_write_at(MediaFile file, uint64_t offset, const void* data, uint32_t bytes, uint32_t* done)
{
    ssize_t put;
    do put = pwrite((int)file, data, bytes, (off_t)offset);
    while (put < 0 && errno == EINTR);
    *done = put > 0 ? (uint32_t)put : 0;
    return put >= 0;
}

int platform_set_size(MediaFile file, uint64_t bytes) { return ftruncate((int)file, (off_t)bytes) == 0; }
int platform_sync(MediaFile file) { return fsync((int)file) == 0; }
void platform_close(MediaFile file) { close((int)file); }

int platform_remove(const wchar_t* path)
{
    char narrow[PATH_CAP * 4];
    int whole = 0;
    text_utf8_from_wide(narrow, sizeof narrow, path, text_length(path), &whole);
    // Without the check on whole, a shortened path could name, and delete, a different file.
    return whole && unlink(narrow) == 0;
}

} // namespace
#endif

namespace {

// The initialisers are positional, so their order must match the fields of MediaFileIo. Neighbours
// such as create_new and open_existing share a signature, and the compiler would accept them
// swapped.
const MediaFileIo kPlatformIo = {
    platform_create_new, platform_open_existing, platform_size, platform_read_at, platform_write_at,
    platform_set_size,   platform_sync,          platform_close, platform_remove,
};

struct MediaFileState {
    MediaFileIo io;
};

// Starts with the platform's table, so the calls work without media_file_io_set.
MediaFileState g_media_file = {kPlatformIo};

} // namespace

const MediaFileIo* media_file_platform_io(void) { return &kPlatformIo; }

// Switch tables only while no file is open: a handle from one table would otherwise reach the
// functions of another.
void media_file_io_set(const MediaFileIo* io) { g_media_file.io = io ? *io : kPlatformIo; }

int media_file_create_new(const wchar_t* path, MediaFile* file, uint32_t* error)
{
    return g_media_file.io.create_new(path, file, error);
}

int media_file_open_existing(const wchar_t* path, MediaFile* file, uint32_t* error)
{
    return g_media_file.io.open_existing(path, file, error);
}

int media_file_size(MediaFile file, uint64_t* bytes) { return g_media_file.io.size(file, bytes); }

int media_file_read_at(MediaFile file, uint64_t offset, void* data, uint32_t bytes, uint32_t* done)
{
    return g_media_file.io.read_at(file, offset, data, bytes, done);
}

int media_file_write_at(MediaFile file, uint64_t offset, const void* data, uint32_t bytes, uint32_t* done)
{
    return g_media_file.io.write_at(file, offset, data, bytes, done);
}

int media_file_set_size(MediaFile file, uint64_t bytes) { return g_media_file.io.set_size(file, bytes); }
int media_file_sync(MediaFile file) { return g_media_file.io.sync(file); }
void media_file_close(MediaFile file) { g_media_file.io.close(file); }
int media_file_remove(const wchar_t* path) { return g_media_file.io.remove(path); }

int media_file_read_all_at(MediaFile file, uint64_t offset, void* data, uint32_t bytes)
{
    uint32_t done = 0;
    // A short read counts as failure and is not continued: asking for 100 bytes with 60 left gives
    // done = 60 and returns 0, though data already holds those 60.
    return media_file_read_at(file, offset, data, bytes, &done) && done == bytes;
}

int media_file_write_all_at(MediaFile file, uint64_t offset, const void* data, uint32_t bytes)
{
    uint32_t done = 0;
    // After a failure part of the data may already be in the file. Undoing that is up to the
    // caller, as write_grown_moov does by restoring the old size.
    return media_file_write_at(file, offset, data, bytes, &done) && done == bytes;
}
