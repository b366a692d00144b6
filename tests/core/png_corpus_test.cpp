// Replays the seed pictures and the fuzzing corpus of the PNG writer (under the sanitizers in the
// native build), so every input the fuzzer kept stays checked in ordinary test runs.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "tests/fuzz/png_fuzz_one.h"
#include "tests/support/scratch_files.h"

TEST(PngCorpus, EveryKeptInputRoundTrips)
{
    int files = 0;
    for (const auto& entry : std::filesystem::directory_iterator(VISTREL_PNG_CORPUS)) {
        if (entry.path().extension() == ".md") continue;
        SCOPED_TRACE(entry.path().string());
        std::string bytes = test_file_bytes(entry.path());
        png_fuzz_one((const uint8_t*)bytes.data(), bytes.size());
        files++;
    }
    EXPECT_GT(files, 0) << "no corpus in " << VISTREL_PNG_CORPUS;
}
