/*
 * Wraps the Windows process heap, or the C library elsewhere, and turns a request for zero bytes
 * into one, so null from an allocation means failure alone.
 */
#include "base/heap.h"

#ifdef _WIN32
#define WIN32_LEAN_AND_MEAN
#include <windows.h>

void* heap_alloc(size_t bytes) { return HeapAlloc(GetProcessHeap(), 0, bytes ? bytes : 1); }
void* heap_alloc_zero(size_t bytes) { return HeapAlloc(GetProcessHeap(), HEAP_ZERO_MEMORY, bytes ? bytes : 1); }
void* heap_realloc(void* block, size_t bytes)
{
    // HeapReAlloc needs an existing block, unlike realloc, so null becomes a plain allocation
    // here.
    if (!block) return heap_alloc(bytes);
    return HeapReAlloc(GetProcessHeap(), 0, block, bytes ? bytes : 1);
}
void heap_free(void* block)
{
    if (block) HeapFree(GetProcessHeap(), 0, block);
}
#else
#include <stdlib.h>

void* heap_alloc(size_t bytes) { return malloc(bytes ? bytes : 1); }
void* heap_alloc_zero(size_t bytes) { return calloc(1, bytes ? bytes : 1); }
void* heap_realloc(void* block, size_t bytes) { return realloc(block, bytes ? bytes : 1); }
void heap_free(void* block) { free(block); }
#endif
