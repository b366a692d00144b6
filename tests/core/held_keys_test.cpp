#include <gtest/gtest.h>

#include "hotkeys/held_keys.h"

namespace {

TEST(HeldKeys, AutoRepeatIsRecognisedUntilRelease)
{
    HeldKeys held = {};
    EXPECT_EQ(held_keys_note(&held, 0x53, 1000), 1);
    EXPECT_EQ(held_keys_note(&held, 0x53, 1500), 0) << "the first repeat comes after the typematic delay";
    EXPECT_EQ(held_keys_note(&held, 0x153, 1533), 0) << "only the low byte counts";
    EXPECT_EQ(held_keys_release(&held, 0x53), 1);
    EXPECT_EQ(held_keys_release(&held, 0x53), 0) << "a second key-up is not ours";
    EXPECT_EQ(held_keys_note(&held, 0x53, 1600), 1);
}

// The key-up went by unseen (the hook was busy): a press long after the last key-down is a new
// press and must start a snip, not be eaten as a repeat until the next hook refresh.
TEST(HeldKeys, LostReleaseDoesNotEatTheNextPress)
{
    struct Case {
        uint32_t first, second;
        int second_is_new;
    } cases[] = {
        {1000, 1000 + HELD_KEY_REPEAT_GAP_MS - 1, 0},
        {1000, 1000 + HELD_KEY_REPEAT_GAP_MS, 1},
        {1000, 9000, 1},
        {0xFFFFFF00u, 0x00000100u, 0},   // the tick wrapped 512 ms later
        {0xFFFFF000u, 0x00001000u, 1},   // wrapped, 8 s later
    };
    for (const Case& c : cases) {
        HeldKeys held = {};
        EXPECT_EQ(held_keys_note(&held, 0x2C, c.first), 1);
        EXPECT_EQ(held_keys_note(&held, 0x2C, c.second), c.second_is_new) << c.first << " then " << c.second;
        EXPECT_EQ(held_keys_release(&held, 0x2C), 1) << "still one slot to swallow the key-up";
        EXPECT_EQ(held_keys_release(&held, 0x2C), 0);
    }
}

TEST(HeldKeys, FifthKeyTakesTheFirstSlot)
{
    HeldKeys held = {};
    for (unsigned key : {0x41u, 0x42u, 0x43u, 0x44u}) EXPECT_EQ(held_keys_note(&held, key, 10), 1);
    EXPECT_EQ(held_keys_note(&held, 0x45, 10), 1);
    EXPECT_EQ(held_keys_release(&held, 0x41), 0) << "the first key's release must reach the system";
    for (unsigned key : {0x42u, 0x43u, 0x44u, 0x45u}) EXPECT_EQ(held_keys_release(&held, key), 1);
}

TEST(HeldKeys, ClearForgetsEverything)
{
    HeldKeys held = {};
    held_keys_note(&held, 0x2C, 10);
    held_keys_clear(&held);
    EXPECT_EQ(held_keys_release(&held, 0x2C), 0);
    EXPECT_EQ(held_keys_release(&held, 0), 0) << "a free slot is not a held key";
}

} // namespace
