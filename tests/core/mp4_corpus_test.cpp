// Replays the MP4 fixtures and the fuzzing corpus of MP4 files through the colour tagging on a
// file in memory (under the sanitizers in the native build), so every input the fuzzer kept
// stays checked in ordinary test runs.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "tests/fuzz/mp4_fuzz_one.h"
#include "tests/support/scratch_files.h"

TEST(Mp4Corpus, EveryKeptInputKeepsTheRules)
{
    // Each folder on its own: the fixtures alone must not hide a corpus that went missing.
    for (const char* dir : {VISTREL_MP4_FIXTURES, VISTREL_MP4_CORPUS}) {
        int files = 0;
        for (const auto& entry : std::filesystem::directory_iterator(dir)) {
            if (entry.path().extension() == ".sh" || entry.path().extension() == ".md") continue;
            SCOPED_TRACE(entry.path().string());
            std::string bytes = test_file_bytes(entry.path());
            mp4_fuzz_one((const uint8_t*)bytes.data(), bytes.size());
            files++;
        }
        EXPECT_GT(files, 0) << "nothing to replay in " << dir;
    }
}
