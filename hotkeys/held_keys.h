// Keys whose key-down the hook swallowed and whose key-up it still has to swallow.
// Four slots of virtual-key low bytes; 0 marks a free slot.
#pragma once
#include <stdint.h>

// Auto-repeat sends key-downs at most about 1 s apart (the longest typematic delay). A held
// key whose last key-down is older than this was released while the hook could not see it
// (the system skips a hook that is busy, for example while the screen is being frozen), so a
// new key-down is a new press, not a repeat.
enum { HELD_KEY_REPEAT_GAP_MS = 1500 };

struct HeldKeys {
    unsigned char slot[4];
    uint32_t last_down[4];  // millisecond tick of the slot's latest key-down
};

// 0 when the key is already held and this is its auto-repeat; otherwise remembers it (the fifth
// key overwrites slot 0) and returns 1. `now_ms` is a millisecond tick that may wrap.
int held_keys_note(HeldKeys* held, unsigned key, uint32_t now_ms);
// 1 when the key was held: its slot is freed and the key-up is to be swallowed.
int held_keys_release(HeldKeys* held, unsigned key);
void held_keys_clear(HeldKeys* held);
