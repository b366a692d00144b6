// libFuzzer entry for the MP4 box walker and the colour tagging: scripts/fuzz.sh builds and runs it.
#include "tests/fuzz/mp4_fuzz_one.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    mp4_fuzz_one(data, size);
    return 0;
}
