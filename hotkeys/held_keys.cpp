#include "hotkeys/held_keys.h"

int held_keys_note(HeldKeys* held, unsigned key)
{
    unsigned char low = (unsigned char)key;
    for (unsigned char k : held->slot)
        if (k == low) return 0;
    for (unsigned char& k : held->slot) {
        if (k == 0) {
            k = low;
            return 1;
        }
    }
    held->slot[0] = low;
    return 1;
}

int held_keys_release(HeldKeys* held, unsigned key)
{
    unsigned char low = (unsigned char)key;
    if (low == 0) return 0;
    for (unsigned char& k : held->slot) {
        if (k == low) {
            k = 0;
            return 1;
        }
    }
    return 0;
}

void held_keys_clear(HeldKeys* held)
{
    for (unsigned char& k : held->slot) k = 0;
}
