// libFuzzer entry for the language-file parser: scripts/fuzz.sh builds and runs it.
#include "tests/fuzz/lang_fuzz_one.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    lang_fuzz_one(data, size);
    return 0;
}
