#include <gtest/gtest.h>

#include "hotkeys/held_keys.h"

namespace {

TEST(HeldKeys, AutoRepeatIsRecognisedUntilRelease)
{
    HeldKeys held = {};
    EXPECT_EQ(held_keys_note(&held, 0x53), 1);
    EXPECT_EQ(held_keys_note(&held, 0x53), 0);
    EXPECT_EQ(held_keys_note(&held, 0x153), 0) << "only the low byte counts";
    EXPECT_EQ(held_keys_release(&held, 0x53), 1);
    EXPECT_EQ(held_keys_release(&held, 0x53), 0) << "a second key-up is not ours";
    EXPECT_EQ(held_keys_note(&held, 0x53), 1);
}

TEST(HeldKeys, FifthKeyTakesTheFirstSlot)
{
    HeldKeys held = {};
    for (unsigned key : {0x41u, 0x42u, 0x43u, 0x44u}) EXPECT_EQ(held_keys_note(&held, key), 1);
    EXPECT_EQ(held_keys_note(&held, 0x45), 1);
    EXPECT_EQ(held_keys_release(&held, 0x41), 0) << "the first key's release must reach the system";
    for (unsigned key : {0x42u, 0x43u, 0x44u, 0x45u}) EXPECT_EQ(held_keys_release(&held, key), 1);
}

TEST(HeldKeys, ClearForgetsEverything)
{
    HeldKeys held = {};
    held_keys_note(&held, 0x2C);
    held_keys_clear(&held);
    EXPECT_EQ(held_keys_release(&held, 0x2C), 0);
    EXPECT_EQ(held_keys_release(&held, 0), 0) << "a free slot is not a held key";
}

} // namespace
