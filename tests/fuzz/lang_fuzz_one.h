// One language-file input through the same steps the program takes after reading a file:
// decode (UTF-8, or UTF-16 after its byte-order mark), parse, then check every text is still
// usable.
// Shared by the fuzz target and the corpus replay test.
#pragma once
#include <stddef.h>
#include <stdint.h>

void lang_fuzz_one(const uint8_t* data, size_t size);
