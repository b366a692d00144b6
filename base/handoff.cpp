/*
 * Keeps a locked table of the pointers now in transit: a post enters its record first, and the
 * receiver's take clears the entry, so a second take of it finds nothing.
 */
#include "base/handoff.h"

namespace {

struct HandoffState {
    SRWLOCK lock;
    const void* records[HANDOFF_MAX];  // null: a free place
};

HandoffState g_handoff = {SRWLOCK_INIT, {}};

int handoff_note(const void* record)
{
    int noted = 0;
    AcquireSRWLockExclusive(&g_handoff.lock);
    for (int i = 0; i < HANDOFF_MAX && !noted; i++) {
        if (g_handoff.records[i]) continue;
        g_handoff.records[i] = record;
        noted = 1;
    }
    ReleaseSRWLockExclusive(&g_handoff.lock);
    return noted;
}

} // namespace

int handoff_post(HWND target, UINT message, WPARAM wparam, void* record)
{
    // Noted before the post, since the receiving thread may call handoff_take before PostMessageW
    // has even returned.
    if (!record || !handoff_note(record)) return 0;
    if (PostMessageW(target, message, wparam, (LPARAM)record)) return 1;
    // Saved first because the take, which frees the place again, could overwrite the post's error
    // code.
    DWORD err = GetLastError();
    handoff_take(record);
    SetLastError(err);
    return 0;
}

int handoff_take(const void* record)
{
    if (!record) return 0;
    int found = 0;
    AcquireSRWLockExclusive(&g_handoff.lock);
    for (int i = 0; i < HANDOFF_MAX && !found; i++) {
        if (g_handoff.records[i] != record) continue;
        g_handoff.records[i] = nullptr;
        found = 1;
    }
    ReleaseSRWLockExclusive(&g_handoff.lock);
    return found;
}
