// What the tray balloon says when a save job or a recording reports back. Built from the
// string table at the moment it is shown, so a language change applies to the next balloon.
#pragma once
#include <stddef.h>

#include "record/record.h"
#include "snip/save_job.h"

enum { BALLOON_TEXT_CHARS = 512 };

// "saved/copied" line, then the HDR line when the picture was floating-point (and the line of an
// HDR PNG that could not be saved), then the encode time.
void balloon_snip_text(wchar_t* out, size_t cap, const SnipResult* result);
// "Recorded m:ss to <file>" (plus the WAV line) or the failure with the recording's error text.
void balloon_record_text(wchar_t* out, size_t cap, const RecordResult* result);
