// One MP4 file image through the colour tagging, on a file kept in memory: the tagging must
// either leave every byte as it was, or tag the file so that a second run finds the boxes and
// changes nothing; and a tagging whose writes fail at any step must leave the file as it was.
// Shared by the fuzz target and the corpus replay test; aborts on a broken rule.
#pragma once
#include <stddef.h>
#include <stdint.h>

void mp4_fuzz_one(const uint8_t* data, size_t size);
