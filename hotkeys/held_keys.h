// Keys whose key-down the hook swallowed and whose key-up it still has to swallow.
// Four slots of virtual-key low bytes; 0 marks a free slot.
#pragma once

struct HeldKeys {
    unsigned char slot[4];
};

// 0 when the key is already held (an auto-repeat); otherwise remembers it (the fifth key
// overwrites slot 0) and returns 1.
int held_keys_note(HeldKeys* held, unsigned key);
// 1 when the key was held: its slot is freed and the key-up is to be swallowed.
int held_keys_release(HeldKeys* held, unsigned key);
void held_keys_clear(HeldKeys* held);
