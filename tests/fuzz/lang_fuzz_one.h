// One language-file input through the same steps the program takes after reading a file:
// skip a byte-order mark, decode UTF-8, parse, then check every text is still usable.
// Shared by the fuzz target and the corpus replay test.
#pragma once
#include <stddef.h>
#include <stdint.h>

void lang_fuzz_one(const uint8_t* data, size_t size);
