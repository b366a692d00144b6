// File access of the recording files (WAV sidecar, MP4 tagging): the few operations they need,
// on the platform's files on Windows and on POSIX files in the native build. Every call goes
// through one table of functions, which a test or benchmark may replace (media_file_io_set) to
// fail a write on purpose, count the bytes moved, or keep a file in memory.
// Open with media_file_create_new or media_file_open_existing, then read, write, size; close once.
#pragma once
#include <stdint.h>

// A file handle of the platform (a HANDLE on Windows, a descriptor elsewhere); -1 means none.
typedef intptr_t MediaFile;
enum { MEDIA_FILE_NONE = -1 };

struct MediaFileIo {
    // Write access, others may read; fails when the name exists ("create new"), so an existing
    // file is never overwritten. *error gets the system error code on failure.
    int (*create_new)(const wchar_t* path, MediaFile* file, uint32_t* error);
    // Read and write access to an existing file, shared with nobody where the platform allows it.
    int (*open_existing)(const wchar_t* path, MediaFile* file, uint32_t* error);
    int (*size)(MediaFile file, uint64_t* bytes);
    // Positioned transfers: one system call each, *done = bytes moved (a short count is no error).
    int (*read_at)(MediaFile file, uint64_t offset, void* data, uint32_t bytes, uint32_t* done);
    int (*write_at)(MediaFile file, uint64_t offset, const void* data, uint32_t bytes, uint32_t* done);
    int (*set_size)(MediaFile file, uint64_t bytes);  // cuts or extends (sparse where possible)
    int (*sync)(MediaFile file);                      // written data reaches the disk
    void (*close)(MediaFile file);
    int (*remove)(const wchar_t* path);
};

// The platform's table, for a replacement that passes some calls through.
const MediaFileIo* media_file_platform_io(void);
// Installs a replacement table (copied); null puts the platform's back.
void media_file_io_set(const MediaFileIo* io);

// The calls through the table in use. All return 1 on success and 0 on failure.
int media_file_create_new(const wchar_t* path, MediaFile* file, uint32_t* error);
int media_file_open_existing(const wchar_t* path, MediaFile* file, uint32_t* error);
int media_file_size(MediaFile file, uint64_t* bytes);
int media_file_read_at(MediaFile file, uint64_t offset, void* data, uint32_t bytes, uint32_t* done);
int media_file_write_at(MediaFile file, uint64_t offset, const void* data, uint32_t bytes, uint32_t* done);
int media_file_set_size(MediaFile file, uint64_t bytes);
int media_file_sync(MediaFile file);
void media_file_close(MediaFile file);
int media_file_remove(const wchar_t* path);

// Whole transfers: 1 only when all the bytes moved.
int media_file_read_all_at(MediaFile file, uint64_t offset, void* data, uint32_t bytes);
int media_file_write_all_at(MediaFile file, uint64_t offset, const void* data, uint32_t bytes);
