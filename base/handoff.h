// Records that a worker thread hands to a window with a posted message (the save job's
// SnipResult, the recording's RecordResult). A posted lParam is only a number, and any program
// on the desktop can post the same message, so the receiver takes a record only when this
// process handed it out and nobody has taken it yet. Sender: handoff_post; receiver:
// handoff_take before it reads or frees what lParam points at.
#pragma once
#define WIN32_LEAN_AND_MEAN
#include <windows.h>

enum { HANDOFF_MAX = 64 };  // records posted and not yet received; a full table refuses the post

// Notes the record as handed out and posts it as lParam, with wparam beside it. 1 when posted; on
// 0 the record is still the caller's to free.
int handoff_post(HWND target, UINT message, WPARAM wparam, void* record);

// 1 when record was handed out by handoff_post and not taken before; it is then the caller's.
// 0 for anything else (null, a foreign number, a record taken already).
int handoff_take(const void* record);
