// The sample arithmetic of sound capture, free of any device: which mix formats can be read, and
// one captured packet turned into the recording's interleaved signed 16-bit frames with one or
// two channels (the first one or two of the mix). The capture thread calls audio_convert once
// per packet; audio_sample_kind and audio_out_channels once when capture starts.
#pragma once
#include <stddef.h>
#include <stdint.h>

enum {
    AUDIO_TAG_PCM = 0x0001,
    AUDIO_TAG_FLOAT = 0x0003,
    AUDIO_TAG_EXTENSIBLE = 0xFFFE,
};

// What the sub-format GUID of an extensible format says.
enum AudioSubFormat { AUDIO_SUB_NONE, AUDIO_SUB_PCM, AUDIO_SUB_FLOAT, AUDIO_SUB_OTHER };

// The endpoint's mix format as far as conversion cares.
struct AudioMixFormat {
    uint16_t tag;         // AUDIO_TAG_*
    uint8_t sub_format;   // AudioSubFormat; AUDIO_SUB_NONE unless the tag is extensible
    uint16_t channels;    // per frame in the packet
    uint16_t bits;        // container bits per sample
    uint16_t valid_bits;  // the extensible format's significant bits (high-aligned); 0 when not given
};

enum AudioSampleKind {
    AUDIO_SAMPLES_UNKNOWN,  // delivered as silence of the right length
    AUDIO_SAMPLES_FLOAT32,
    AUDIO_SAMPLES_INT16,
    AUDIO_SAMPLES_INT24,  // 3-byte little-endian containers
    AUDIO_SAMPLES_INT32,  // 4-byte containers, any valid bits
};

AudioSampleKind audio_sample_kind(const AudioMixFormat* format);
// 1 when the mix has fewer than 2 channels, else 2.
uint32_t audio_out_channels(uint32_t mix_channels);

// One float sample as 16 bits: × 32767 in single precision, clamped, rounded half away from
// zero; NaN gives 0.
int16_t audio_sample_from_float(float sample);

// Converts `frames` frames of the packet into frames × out_channels samples at `out`. A silent
// packet (the endpoint's silent flag) or an unknown format gives zeros; packet may then be null.
// out_channels is normally audio_out_channels(format->channels).
void audio_convert(const AudioMixFormat* format, const uint8_t* packet, uint32_t frames, int silent,
                   int16_t* out, uint32_t out_channels);
