#include "record/audio_convert.h"

#include <string.h>

namespace {

int16_t clamp16(int64_t v)
{
    if (v > 32767) return 32767;
    if (v < -32768) return -32768;
    return (int16_t)v;
}

// value / 2^shift rounded half away from zero, as the float rule rounds.
int16_t int16_from_scaled(int64_t value, int shift)
{
    int64_t half = (int64_t)1 << (shift - 1);
    int64_t q = (value >= 0 ? value + half : value - half) / ((int64_t)1 << shift);
    return clamp16(q);
}

// Little-endian loads: packets are byte buffers with no alignment promise for 24-bit frames.
float load_float(const uint8_t* p)
{
    float v;
    memcpy(&v, p, 4);
    return v;
}

int64_t load_int16(const uint8_t* p) { return (int16_t)(uint16_t)(p[0] | p[1] << 8); }

int64_t load_int24(const uint8_t* p)
{
    int32_t v = (int32_t)((uint32_t)p[0] << 8 | (uint32_t)p[1] << 16 | (uint32_t)p[2] << 24);
    return v >> 8;
}

int64_t load_int32(const uint8_t* p)
{
    return (int32_t)((uint32_t)p[0] | (uint32_t)p[1] << 8 | (uint32_t)p[2] << 16 | (uint32_t)p[3] << 24);
}

int16_t sample_at(AudioSampleKind kind, const uint8_t* p)
{
    switch (kind) {
    case AUDIO_SAMPLES_FLOAT32: return audio_sample_from_float(load_float(p));
    case AUDIO_SAMPLES_INT16: return (int16_t)load_int16(p);
    // Valid bits sit high in the container, so the top 16 bits are the sample whatever their count.
    case AUDIO_SAMPLES_INT24: return int16_from_scaled(load_int24(p), 8);
    case AUDIO_SAMPLES_INT32: return int16_from_scaled(load_int32(p), 16);
    default: return 0;
    }
}

}  // namespace

AudioSampleKind audio_sample_kind(const AudioMixFormat* format)
{
    if (format->channels == 0) return AUDIO_SAMPLES_UNKNOWN;
    int extensible = format->tag == AUDIO_TAG_EXTENSIBLE;
    int is_float = format->tag == AUDIO_TAG_FLOAT || (extensible && format->sub_format == AUDIO_SUB_FLOAT);
    if (is_float) return format->bits == 32 ? AUDIO_SAMPLES_FLOAT32 : AUDIO_SAMPLES_UNKNOWN;
    if (format->bits == 16) return AUDIO_SAMPLES_INT16;
    int is_pcm = format->tag == AUDIO_TAG_PCM || (extensible && format->sub_format == AUDIO_SUB_PCM);
    if (!is_pcm || (format->valid_bits && format->valid_bits > format->bits)) return AUDIO_SAMPLES_UNKNOWN;
    if (format->bits == 24) return AUDIO_SAMPLES_INT24;
    if (format->bits == 32) return AUDIO_SAMPLES_INT32;
    return AUDIO_SAMPLES_UNKNOWN;
}

uint32_t audio_out_channels(uint32_t mix_channels) { return mix_channels < 2 ? 1 : 2; }

int16_t audio_sample_from_float(float sample)
{
    float v = sample * 32767.0f;
    if (v != v) return 0;
    if (v > 32767.0f) v = 32767.0f;
    if (v < -32768.0f) v = -32768.0f;
    v += v < 0 ? -0.5f : 0.5f;
    return (int16_t)v;
}

void audio_convert(const AudioMixFormat* format, const uint8_t* packet, uint32_t frames, int silent,
                   int16_t* out, uint32_t out_channels)
{
    AudioSampleKind kind = audio_sample_kind(format);
    size_t count = (size_t)frames * out_channels;
    if (silent || kind == AUDIO_SAMPLES_UNKNOWN || !packet) {
        memset(out, 0, count * sizeof *out);
        return;
    }
    size_t sample_bytes = format->bits / 8;
    size_t frame_bytes = sample_bytes * format->channels;
    if (kind == AUDIO_SAMPLES_FLOAT32 && out_channels == format->channels) {
        // The common case (every shared-mode endpoint mixes in float, mostly in stereo): one
        // straight run of samples.
        for (size_t i = 0; i < count; i++) out[i] = audio_sample_from_float(load_float(packet + i * 4));
        return;
    }
    if (kind == AUDIO_SAMPLES_FLOAT32 && out_channels < format->channels) {
        for (uint32_t f = 0; f < frames; f++) {
            const uint8_t* p = packet + f * frame_bytes;
            for (uint32_t c = 0; c < out_channels; c++) *out++ = audio_sample_from_float(load_float(p + c * 4));
        }
        return;
    }
    for (uint32_t f = 0; f < frames; f++) {
        const uint8_t* p = packet + f * frame_bytes;
        // A mono mix asked for two channels repeats its one channel rather than reading past the frame.
        for (uint32_t c = 0; c < out_channels; c++) {
            uint32_t from = c < format->channels ? c : format->channels - 1u;
            *out++ = sample_at(kind, p + from * sample_bytes);
        }
    }
}
