// Which video encoders the recording may use: the codec numbers with their settings keys and
// names, the table of what probed clean on this machine, the rankings that turn the user's
// choice into a codec known to work, the bit rate, and the probe cache's key. Portable: the
// probing itself and the cache file live in encoder_probe.cpp.
#pragma once
#include <stddef.h>
#include <stdint.h>

enum VideoCodec {
    CODEC_AUTO = 0,
    CODEC_H264 = 1,
    CODEC_HEVC8 = 2,
    CODEC_HEVC10 = 3,
    CODEC_NONE = 4,
};

enum { ENCODER_NAME_CAP = 96, ENCODER_CACHE_KEY_CAP = 256 };

// Filled once per process, by the probe or from the cache, while `valid` is clear; read without
// a lock afterwards. Indexed by codec 1..3 (index 0 is unused).
struct EncoderTable {
    int32_t valid;
    int32_t usable[4];    // the probe wrote and finalised a file with this codec
    int32_t hardware[4];  // the encoder found for it is asynchronous, that is a hardware one
    wchar_t name[4][ENCODER_NAME_CAP];  // the encoder's friendly name, empty when unknown
};
extern EncoderTable g_encoder_table;

// "h264", "hevc8", "hevc10" in any letter case; anything else, empty or null is CODEC_AUTO.
VideoCodec encoder_parse_key(const wchar_t* text);
const wchar_t* encoder_key(int codec);      // "auto" for anything but 1..3
const wchar_t* encoder_ui_name(int codec);  // "(none)" outside 0..3

// The choice when it is 1..3 and usable; otherwise the first usable codec of the ranking
// (HDR: HEVC 10-bit, H.264, HEVC 8-bit; SDR: H.264, HEVC 8-bit, HEVC 10-bit) or CODEC_NONE.
// *refused (optional) tells whether an explicit choice was passed over.
int encoder_rank(int choice, int hdr, int* refused);
// The first usable codec in the order H.264, HEVC 8-bit, HEVC 10-bit other than `current`.
int encoder_next_usable(int current);

// Average bit rate in bits per second for the codec at that size and rate, clamped to
// 2,000,000 .. 40,000,000.
uint32_t encoder_bit_rate(int codec, uint32_t width, uint32_t height, uint32_t fps);

// "<description> <version high><version low>" in upper-case hex, or "unknown" without a
// description. 0 when it had to be cut.
int encoder_cache_key(wchar_t* key, size_t cap, const wchar_t* description, uint64_t driver_version);
