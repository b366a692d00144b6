// Process-heap allocation. Records that travel between threads with a posted message are
// allocated here by the sender and freed here by the receiver, so both ends agree on the heap.
#pragma once
#include <stddef.h>

void* heap_alloc(size_t bytes);       // uninitialised; null on failure
void* heap_alloc_zero(size_t bytes);  // zero-filled; null on failure
void* heap_realloc(void* block, size_t bytes);  // keeps the contents; null (block untouched) on failure
void heap_free(void* block);          // null is fine
