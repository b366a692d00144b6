/*
 * Runs mp4_tag_colour on a vector instead of a disk file: kMemoryIo routes the tagger's file calls
 * to g_memory, and tag() reloads that global and its fault settings before each run. mp4_fuzz_one
 * first tags without faults and, if the bytes changed, tags the result again and then replays the
 * original with failing writes and a failing sync. As g_memory is shared, only one input can run
 * at a time.
 */
#include "tests/fuzz/mp4_fuzz_one.h"

#include <stdlib.h>
#include <string.h>

#include <vector>

#include "media/file_io.h"
#include "media/mp4_tag.h"
#include "tests/support/log_capture.h"

namespace {

// The one file of the memory file layer, and the fault to play.
struct MemoryFile {
    std::vector<uint8_t> bytes;
    int writes;
    int fail_write;  // counting from 1; 0 fails none
    bool fail_sync;
};

MemoryFile g_memory;

int memory_open(const wchar_t*, MediaFile* file, uint32_t*)
{
    *file = 1;
    return 1;
}

int memory_refuse(const wchar_t*, MediaFile* file, uint32_t* error)
{
    *file = MEDIA_FILE_NONE;
    *error = 5;
    return 0;
}

int memory_size(MediaFile, uint64_t* bytes)
{
    *bytes = g_memory.bytes.size();
    return 1;
}

int memory_read_at(MediaFile, uint64_t offset, void* data, uint32_t bytes, uint32_t* done)
{
    uint64_t size = g_memory.bytes.size();
    *done = offset >= size ? 0 : (uint32_t)(size - offset < bytes ? size - offset : bytes);
    if (*done) memcpy(data, g_memory.bytes.data() + offset, *done);
    return 1;
}

int memory_write_at(MediaFile, uint64_t offset, const void* data, uint32_t bytes, uint32_t* done)
{
    // A failing write lands in part, as on a disk that fills up.
    bool fail = ++g_memory.writes == g_memory.fail_write;
    // With fail_write 2 the first write lands whole; a second one of 9 bytes puts 4 and reports 0
    // done, so the caller has to undo bytes it was not told about.
    uint32_t put = fail ? bytes / 2 : bytes;
    if (g_memory.bytes.size() < offset + put) g_memory.bytes.resize(offset + put);
    memcpy(g_memory.bytes.data() + offset, data, put);
    *done = fail ? 0 : put;
    return !fail;
}

int memory_set_size(MediaFile, uint64_t bytes)
{
    g_memory.bytes.resize(bytes);
    return 1;
}

int memory_sync(MediaFile) { return !g_memory.fail_sync; }
void memory_close(MediaFile) {}
int memory_remove(const wchar_t*) { return 0; }

// Entries go by position: the refusing open first, then the one that succeeds.
const MediaFileIo kMemoryIo = {memory_refuse,  memory_open, memory_size,  memory_read_at, memory_write_at,
                               memory_set_size, memory_sync, memory_close, memory_remove};

int tag(const std::vector<uint8_t>& file, int fail_write, bool fail_sync)
{
    g_memory.bytes = file;
    g_memory.writes = 0;
    g_memory.fail_write = fail_write;
    g_memory.fail_sync = fail_sync;
    Mp4ColourInfo info = {};
    info.colour_primaries = 9, info.transfer_characteristics = 16, info.matrix_coefficients = 9;
    info.green_x = 0.17f, info.white_x = 0.3127f, info.max_cll = 1000.0f;
    int ok = mp4_tag_colour(L"memory.mp4", &info);
    log_capture_clear();
    return ok;
}

} // namespace

void mp4_fuzz_one(const uint8_t* data, size_t size)
{
    media_file_io_set(&kMemoryIo);
    const std::vector<uint8_t> original(data, data + size);
    int ok = tag(original, 0, false);
    // Copied out, since the later tag() calls overwrite g_memory.bytes.
    const std::vector<uint8_t> tagged = g_memory.bytes;
    if (tagged != original) {
        // Tagged: the old bytes stay except the old moov's type, and the grown moov follows.
        if (!ok || tagged.size() <= original.size() + MP4_COLOUR_BOXES_MAX) abort();
        // The loop covers only the old length; a box type is four bytes, hence the limit of 4.
        size_t differing = 0;
        for (size_t i = 0; i < original.size(); i++) differing += tagged[i] != original[i];
        if (differing > 4) abort();
        if (!tag(tagged, 0, false) || g_memory.bytes != tagged) abort();
        // Every failure on the way leaves the original file.
        for (int fail_write = 1; fail_write <= 2; fail_write++)
            if (tag(original, fail_write, false) || g_memory.bytes != original) abort();
        // Every sync fails here while the writes succeed, so whatever was written has to be taken
        // back, the length included: comparing vectors compares their sizes too.
        if (tag(original, 0, true) || g_memory.bytes != original) abort();
    }
    media_file_io_set(nullptr);
}
