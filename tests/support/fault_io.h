// A file layer for the recording-file tests: every call goes to the platform's, except that
// one chosen write can fail after letting half of its bytes reach the file (a disk that fills
// up mid-write), syncs can fail, or writes can succeed without touching the disk (to reach
// offsets near 4 GB without a 4 GB file). Every write is recorded. Installed for the lifetime
// of a FaultIo; one at a time.
#pragma once
#include <stdint.h>

#include <vector>

#include "media/file_io.h"

struct FaultWrite {
    uint64_t offset;
    uint32_t bytes;
    int syncs_before;  // syncs that had succeeded before this write
};

struct FaultIo {
    int fail_write = 0;  // number of the write to fail, counting from 1; 0 fails none
    bool fail_sync = false;
    bool writes_nowhere = false;
    std::vector<FaultWrite> writes;
    int syncs = 0;

    FaultIo();
    ~FaultIo() { media_file_io_set(nullptr); }
    FaultIo(const FaultIo&) = delete;
    FaultIo& operator=(const FaultIo&) = delete;
};

inline FaultIo* g_fault_io = nullptr;

inline int fault_io_write_at(MediaFile file, uint64_t offset, const void* data, uint32_t bytes, uint32_t* done)
{
    FaultIo* io = g_fault_io;
    io->writes.push_back({offset, bytes, io->syncs});
    if ((int)io->writes.size() == io->fail_write) {
        media_file_platform_io()->write_at(file, offset, data, bytes / 2, done);
        *done = 0;
        return 0;
    }
    if (io->writes_nowhere) {
        *done = bytes;
        return 1;
    }
    return media_file_platform_io()->write_at(file, offset, data, bytes, done);
}

inline int fault_io_sync(MediaFile file)
{
    if (g_fault_io->fail_sync || !media_file_platform_io()->sync(file)) return 0;
    g_fault_io->syncs++;
    return 1;
}

inline FaultIo::FaultIo()
{
    g_fault_io = this;
    MediaFileIo io = *media_file_platform_io();
    io.write_at = fault_io_write_at;
    io.sync = fault_io_sync;
    media_file_io_set(&io);
}
