// libFuzzer entry for the PNG writer and its deflate (scripts/fuzz.sh ... png): what an input
// means and what must hold is in png_fuzz_one.h.
#include "tests/fuzz/png_fuzz_one.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    png_fuzz_one(data, size);
    return 0;
}
