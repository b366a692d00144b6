// Replays the fuzzing corpus of language files through the parser (under the sanitizers in
// the native build), so every input the fuzzer kept stays checked in ordinary test runs.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "tests/fuzz/lang_fuzz_one.h"

TEST(LangCorpus, EveryKeptInputParses)
{
    int files = 0;
    for (const auto& entry : std::filesystem::directory_iterator(VISTREL_LANG_CORPUS)) {
        std::ifstream in(entry.path(), std::ios::binary);
        std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        lang_fuzz_one((const uint8_t*)bytes.data(), bytes.size());
        files++;
    }
    EXPECT_GT(files, 0) << "no corpus in " << VISTREL_LANG_CORPUS;
}
