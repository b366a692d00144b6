/*
 * Keeps a small fixed table of held keys in a record the caller owns, so that a key-down can be
 * told apart as a new press or an auto-repeat.
 */
#include "hotkeys/held_keys.h"

int held_keys_note(HeldKeys* held, unsigned key, uint32_t now_ms)
{
    unsigned char low = (unsigned char)key;
    for (int i = 0; i < 4; i++) {
        if (held->slot[i] != low) continue;
        // The unsigned difference survives the tick's wrap: from 0xFFFFFF00 to 0x00000100 it is
        // 512 ms, a repeat.
        int repeat = (uint32_t)(now_ms - held->last_down[i]) < HELD_KEY_REPEAT_GAP_MS;
        held->last_down[i] = now_ms;
        return repeat ? 0 : 1;
    }
    for (int i = 0; i < 4; i++) {
        if (held->slot[i] == 0) {
            held->slot[i] = low;
            held->last_down[i] = now_ms;
            return 1;
        }
    }
    held->slot[0] = low;
    held->last_down[0] = now_ms;
    return 1;
}

int held_keys_release(HeldKeys* held, unsigned key)
{
    unsigned char low = (unsigned char)key;
    // A zero key would otherwise match a free slot and report a release.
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
    for (int i = 0; i < 4; i++) {
        held->slot[i] = 0;
        held->last_down[i] = 0;
    }
}
