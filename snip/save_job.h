// The background save job: encodes a finished snip, writes it, fills the clipboard and posts
// WM_SNIP_SAVED with a SnipResult that the receiver frees with heap_free.
#pragma once
#include <stdint.h>

#include "base/types.h"

struct SnipResult {
    int copied;               // the clipboard was filled
    int saved;                // the main file was written
    int sidecar;              // a tone-mapped PNG was written beside a JPEG XR
    int hdr;                  // the picture was floating-point
    wchar_t path[PATH_CAP];   // the main file; empty unless saved
    uint32_t encode_ms;       // encoding only, not writing or the clipboard
};
