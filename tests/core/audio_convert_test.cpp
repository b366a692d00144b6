/*
 * Checks how sound packets of many formats become interleaved 16-bit samples. Two helpers build
 * packets as byte strings from lists of numbers, and the shared format constants say how those
 * bytes are to be read. The main test runs a table of packets through the conversion and compares
 * the whole output, with a guard sample behind it. The other tests pin an odd start address, a
 * mono packet spread over two channels, how a format is classified, and how many channels come
 * out.
 */
#include <gtest/gtest.h>

#include <math.h>
#include <stdint.h>
#include <string.h>

#include <string>
#include <vector>

#include "record/audio_convert.h"

namespace {

// Packets as the endpoint delivers them: little-endian samples, frames back to back.
std::string floats(std::initializer_list<float> values)
{
    std::string bytes;
    // The four bytes are taken in the machine's own order, so the packet is little-endian only
    // when the test runs on a little-endian machine.
    for (float v : values) bytes.append((const char*)&v, 4);
    return bytes;
}

std::string ints(int bytes_per_sample, std::initializer_list<int64_t> values)
{
    std::string bytes;
    // The shift works on the unsigned value, so a negative number yields its two's complement
    // bytes, lowest first: -0x100 in three bytes is 00 FF FF. Bytes above the sample's width are
    // dropped.
    for (int64_t v : values)
        for (int b = 0; b < bytes_per_sample; b++) bytes.push_back((char)((uint64_t)v >> (8 * b)));
    return bytes;
}

// The fields are tag, sub-format, channels, container bits and valid bits. Formats with a plain
// tag carry no sub-format and 0 valid bits; the extensible ones fill in both.
const AudioMixFormat FLOAT_STEREO = {AUDIO_TAG_EXTENSIBLE, AUDIO_SUB_FLOAT, 2, 32, 32};
const AudioMixFormat FLOAT_TAG_STEREO = {AUDIO_TAG_FLOAT, AUDIO_SUB_NONE, 2, 32, 0};
const AudioMixFormat FLOAT_MONO = {AUDIO_TAG_EXTENSIBLE, AUDIO_SUB_FLOAT, 1, 32, 32};
const AudioMixFormat FLOAT_SIX = {AUDIO_TAG_EXTENSIBLE, AUDIO_SUB_FLOAT, 6, 32, 32};
const AudioMixFormat PCM16_STEREO = {AUDIO_TAG_PCM, AUDIO_SUB_NONE, 2, 16, 0};
const AudioMixFormat PCM16_SIX = {AUDIO_TAG_EXTENSIBLE, AUDIO_SUB_PCM, 6, 16, 16};
const AudioMixFormat PCM24_SIX = {AUDIO_TAG_EXTENSIBLE, AUDIO_SUB_PCM, 6, 24, 24};
const AudioMixFormat PCM32_SIX = {AUDIO_TAG_PCM, AUDIO_SUB_NONE, 6, 32, 0};
const AudioMixFormat PCM24_STEREO = {AUDIO_TAG_EXTENSIBLE, AUDIO_SUB_PCM, 2, 24, 24};
// The valid bits are the upper ones of the container, so a sample such as 0x123450 leaves the
// lowest four bits clear and still converts to 0x1234.
const AudioMixFormat PCM20_IN_24_MONO = {AUDIO_TAG_EXTENSIBLE, AUDIO_SUB_PCM, 1, 24, 20};
const AudioMixFormat PCM32_STEREO = {AUDIO_TAG_PCM, AUDIO_SUB_NONE, 2, 32, 0};
const AudioMixFormat PCM24_IN_32_STEREO = {AUDIO_TAG_EXTENSIBLE, AUDIO_SUB_PCM, 2, 32, 24};
const AudioMixFormat FLOAT64_STEREO = {AUDIO_TAG_FLOAT, AUDIO_SUB_NONE, 2, 64, 0};
// Differs from PCM24_STEREO in the sub-format alone, so that field is what must turn the result
// into silence.
const AudioMixFormat OTHER_24 = {AUDIO_TAG_EXTENSIBLE, AUDIO_SUB_OTHER, 2, 24, 24};
const AudioMixFormat PCM8_STEREO = {AUDIO_TAG_PCM, AUDIO_SUB_NONE, 2, 8, 0};

struct ConvertCase {
    const char* what;
    AudioMixFormat format;
    std::string packet;
    uint32_t frames;
    // With 1, the result must be zeros even though the packet's bytes hold full-scale sound.
    int silent;
    std::vector<int16_t> want;  // frames × the format's out channels
};

TEST(AudioConvert, PacketsBecomeInterleaved16Bit)
{
    // Ordered comparisons with NaN are false, so a clamp made of comparisons alone may let it
    // through to the integer cast, where the result is undefined. The table therefore asks for 0
    // explicitly, while the infinities must clamp like other loud values.
    const float nan = NAN, inf = INFINITY;
    // Floats scale by 32767: 0.5 gives 16383.5, rounded away from zero to 16384, and -1.0 gives
    // -32767, so -32768 is reached only by clamping. Wider integers round to their upper 16 bits:
    // in 24 bits 0x180 is 1.5 steps and becomes 2, 0x17F lies just under and becomes 1, and
    // 0x7FFFFF would round up to 32768 but stays at 32767.
    const ConvertCase cases[] = {
        {"float zero and full scale", FLOAT_STEREO, floats({0.0f, 1.0f, -1.0f, 0.0f}), 2, 0, {0, 32767, -32767, 0}},
        {"float beyond full scale clamps", FLOAT_STEREO, floats({1.5f, -1.5f, inf, -inf}), 2, 0,
         {32767, -32768, 32767, -32768}},
        {"float halves round away from zero", FLOAT_STEREO, floats({0.5f, -0.5f}), 1, 0, {16384, -16384}},
        {"float NaN becomes 0", FLOAT_STEREO, floats({nan, 0.25f}), 1, 0, {0, 8192}},
        {"plain float tag", FLOAT_TAG_STEREO, floats({0.5f, -1.0f}), 1, 0, {16384, -32767}},
        {"mono mix gives one channel", FLOAT_MONO, floats({0.5f, -0.5f, 1.0f}), 3, 0, {16384, -16384, 32767}},
        {"six channels give their first two", FLOAT_SIX,
         floats({0.5f, -0.5f, 1.0f, 1.0f, 1.0f, 1.0f, 0.25f, -0.25f, -1.0f, -1.0f, -1.0f, -1.0f}), 2, 0,
         {16384, -16384, 8192, -8192}},
        {"NaN in a six-channel mix becomes 0", FLOAT_SIX,
         floats({nan, 0.5f, 1.0f, 1.0f, 1.0f, 1.0f, -0.25f, nan, -1.0f, -1.0f, -1.0f, -1.0f}), 2, 0,
         {0, 16384, -8192, 0}},
        {"16-bit is copied", PCM16_STEREO, ints(2, {-32768, 32767, 1, -1}), 2, 0, {-32768, 32767, 1, -1}},
        // The other channels hold values of their own, so a frame read at the wrong stride shows.
        {"six 16-bit channels give their first two", PCM16_SIX,
         ints(2, {100, -200, 3, 4, 5, 6, 700, -800, 9, 10, 11, 12, 1500, -1600, 13, 14, 15, 16}), 3, 0,
         {100, -200, 700, -800, 1500, -1600}},
        {"six 24-bit channels give their first two", PCM24_SIX,
         ints(3, {0x123400, -0x123400, 0x7FFFFF, 0x7FFFFF, 0x7FFFFF, 0x7FFFFF, 0x000100, -0x000100, -0x800000,
                  -0x800000, -0x800000, -0x800000}),
         2, 0, {0x1234, -0x1234, 1, -1}},
        {"six 32-bit channels give their first two", PCM32_SIX,
         ints(4, {0x12340000, -0x12340000, 0x7FFFFFFF, 0x7FFFFFFF, 0x7FFFFFFF, 0x7FFFFFFF, 0x00010000, -0x00010000,
                  -0x7FFFFFFF - 1, -0x7FFFFFFF - 1, -0x7FFFFFFF - 1, -0x7FFFFFFF - 1}),
         2, 0, {0x1234, -0x1234, 1, -1}},
        {"24-bit rounds to the nearest 16-bit step", PCM24_STEREO,
         ints(3, {0x7FFFFF, -0x800000, 0x000180, -0x000180, 0x00017F, -0x00017F}), 3, 0,
         {32767, -32768, 2, -2, 1, -1}},
        {"20 valid bits in a 24-bit container", PCM20_IN_24_MONO, ints(3, {0x123450, -0x123450}), 2, 0,
         {0x1234, -0x1234}},
        {"32-bit rounds to the nearest 16-bit step", PCM32_STEREO,
         ints(4, {0x7FFFFFFF, -0x7FFFFFFF - 1, 0x00018000, -0x00018000}), 2, 0, {32767, -32768, 2, -2}},
        {"24 valid bits in a 32-bit container", PCM24_IN_32_STEREO, ints(4, {0x12345600, -0x12345600}), 1, 0,
         {0x1234, -0x1234}},
        {"silent flag gives zeros of the packet's length", FLOAT_STEREO, floats({1.0f, 1.0f, 1.0f, 1.0f}), 2, 1,
         {0, 0, 0, 0}},
        {"64-bit float is unknown: silence", FLOAT64_STEREO, std::string(32, '\x40'), 2, 0, {0, 0, 0, 0}},
        {"unknown sub-format: silence", OTHER_24, ints(3, {0x7FFFFF, 0x7FFFFF}), 1, 0, {0, 0}},
        {"8-bit: silence", PCM8_STEREO, std::string(4, '\x7F'), 2, 0, {0, 0, 0, 0}},
    };
    for (const ConvertCase& c : cases) {
        uint32_t out_channels = audio_out_channels(c.format.channels);
        // The output buffer is sized from want, so a table row with the wrong number of samples
        // must stop the test before the conversion writes. Two frames of a six-channel mix need 2
        // × 2 = 4 samples.
        ASSERT_EQ(c.want.size(), (size_t)c.frames * out_channels) << c.what;
        // One guard sample beyond the end: the conversion must write exactly frames × out_channels.
        std::vector<int16_t> out(c.want.size() + 1, 0x5A5A);
        audio_convert(&c.format, (const uint8_t*)c.packet.data(), c.frames, c.silent, out.data(), out_channels);
        EXPECT_EQ(out.back(), 0x5A5A) << c.what << ": wrote past the packet's frames";
        // The guard has to go before the comparison, as want has no element for it.
        out.pop_back();
        EXPECT_EQ(out, c.want) << c.what;
    }
}

// A 24-bit packet starts anywhere in the endpoint's buffer: an odd address must read the same.
TEST(AudioConvert, Unaligned24BitPacket)
{
    // The one filler byte moves the first sample to offset 1. The lowest byte, 0x56, is under half
    // a step, so both values round toward zero to 0x1234 and -0x1234.
    std::string bytes = "x" + ints(3, {0x123456, -0x123456});
    int16_t out[2];
    audio_convert(&PCM24_STEREO, (const uint8_t*)bytes.data() + 1, 1, 0, out, 2);
    EXPECT_EQ(out[0], 0x1234);
    EXPECT_EQ(out[1], -0x1234);
}

// A mono mix that is asked for two channels repeats its channel instead of reading the next frame.
TEST(AudioConvert, MonoAskedForTwoChannelsStaysInsideItsFrames)
{
    std::string packet = floats({0.5f, -0.5f});
    int16_t out[4];
    // The packet holds two samples in eight bytes. Stepping by the two output channels instead of
    // the format's single one would put -0.5 into the first frame and then read past the packet.
    audio_convert(&FLOAT_MONO, (const uint8_t*)packet.data(), 2, 0, out, 2);
    const int16_t want[4] = {16384, 16384, -16384, -16384};
    EXPECT_EQ(memcmp(out, want, sizeof want), 0);
}

TEST(AudioConvert, FormatKinds)
{
    struct KindCase {
        AudioMixFormat format;
        // The container picks the integer kind, not the valid bits: 24 valid bits in 32 are INT32.
        // A format with no channels is unknown even when its sample type is a known one.
        AudioSampleKind kind;
    } cases[] = {
        {FLOAT_STEREO, AUDIO_SAMPLES_FLOAT32},
        {FLOAT_TAG_STEREO, AUDIO_SAMPLES_FLOAT32},
        {PCM16_STEREO, AUDIO_SAMPLES_INT16},
        // 16 bits are copied whatever the tag says.
        {{AUDIO_TAG_EXTENSIBLE, AUDIO_SUB_OTHER, 2, 16, 16}, AUDIO_SAMPLES_INT16},
        {PCM24_STEREO, AUDIO_SAMPLES_INT24},
        {PCM24_IN_32_STEREO, AUDIO_SAMPLES_INT32},
        {PCM32_STEREO, AUDIO_SAMPLES_INT32},
        {FLOAT64_STEREO, AUDIO_SAMPLES_UNKNOWN},
        {OTHER_24, AUDIO_SAMPLES_UNKNOWN},
        {PCM8_STEREO, AUDIO_SAMPLES_UNKNOWN},
        // More valid bits than the container holds is a broken description.
        {{AUDIO_TAG_EXTENSIBLE, AUDIO_SUB_PCM, 2, 24, 32}, AUDIO_SAMPLES_UNKNOWN},
        {{AUDIO_TAG_EXTENSIBLE, AUDIO_SUB_FLOAT, 0, 32, 32}, AUDIO_SAMPLES_UNKNOWN},
    };
    // The cases have no names, so a failure prints the whole format to identify the row.
    for (const KindCase& c : cases)
        EXPECT_EQ(audio_sample_kind(&c.format), c.kind)
            << "tag " << c.format.tag << " sub " << (int)c.format.sub_format << " bits " << c.format.bits << "/"
            << c.format.valid_bits << " channels " << c.format.channels;
}

TEST(AudioConvert, OutChannels)
{
    // A mix of 0 channels still gives 1, so a buffer size computed from the result is not zero;
    // above two channels the count stays at 2.
    const uint32_t mix[] = {0, 1, 2, 6, 8};
    const uint32_t want[] = {1, 1, 2, 2, 2};
    for (size_t i = 0; i < 5; i++) EXPECT_EQ(audio_out_channels(mix[i]), want[i]) << mix[i] << " channels";
}

}  // namespace
