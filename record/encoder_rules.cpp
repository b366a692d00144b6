/*
 * Turns the probe results in g_encoder_table into decisions: which codec a recording gets, which
 * to try next, and at what bit rate. It also spells codecs and adapters for the cache. Nothing
 * here fills the table or locks it, so callers load it before ranking, as encoder_resolve does.
 */
#include "record/encoder_rules.h"

#include "base/text.h"

EncoderTable g_encoder_table;

namespace {

// Indexed by codec value. These also name the cache entries: after a rename, old flags read as 0
// and the codec looks unusable.
const wchar_t* const KEYS[4] = {L"auto", L"h264", L"hevc8", L"hevc10"};
const wchar_t* const UI_NAMES[5] = {L"Automatic (best available)", L"H.264, 8-bit", L"HEVC, 8-bit",
                                     L"HEVC, 10-bit HDR", L"(none)"};

// An HDR recording falls back from 10-bit HEVC to H.264 (fed tone-mapped frames) before 8-bit
// HEVC; an SDR recording takes 10-bit HEVC only when nothing else works.
const int RANK_HDR[3] = {CODEC_HEVC10, CODEC_H264, CODEC_HEVC8};
const int RANK_SDR[3] = {CODEC_H264, CODEC_HEVC8, CODEC_HEVC10};

int is_real_codec(int codec) { return codec >= CODEC_H264 && codec <= CODEC_HEVC10; }

}  // namespace

VideoCodec encoder_parse_key(const wchar_t* text)
{
    // "auto", null and unknown text all match nothing here and give CODEC_AUTO.
    for (int codec = CODEC_H264; codec <= CODEC_HEVC10; codec++)
        if (text && text_equal_nocase(text, KEYS[codec])) return (VideoCodec)codec;
    return CODEC_AUTO;
}

const wchar_t* encoder_key(int codec) { return is_real_codec(codec) ? KEYS[codec] : KEYS[0]; }

const wchar_t* encoder_ui_name(int codec)
{
    return codec >= CODEC_AUTO && codec <= CODEC_HEVC10 ? UI_NAMES[codec] : UI_NAMES[CODEC_NONE];
}

int encoder_rank(int choice, int hdr, int* refused)
{
    if (refused) *refused = 0;
    if (is_real_codec(choice)) {
        if (g_encoder_table.usable[choice]) return choice;
        // Not final: ranking follows and skips this codec, its flag being clear.
        if (refused) *refused = 1;
    }
    const int* order = hdr ? RANK_HDR : RANK_SDR;
    for (int i = 0; i < 3; i++)
        if (g_encoder_table.usable[order[i]]) return order[i];
    return CODEC_NONE;
}

int encoder_next_usable(int current)
{
    // Goes in codec order, not by the HDR or SDR ranking.
    for (int codec = CODEC_H264; codec <= CODEC_HEVC10; codec++)
        if (codec != current && g_encoder_table.usable[codec]) return codec;
    return CODEC_NONE;
}

uint32_t encoder_bit_rate(int codec, uint32_t width, uint32_t height, uint32_t fps)
{
    // In this order, in double precision: the rounding of the worked figures depends on it.
    double rate = (double)height * width * fps * 0.12;
    if (codec == CODEC_HEVC8 || codec == CODEC_HEVC10) rate *= 0.65;
    // 10-bit takes both factors: 1280x720 at 30 gives 3317760 for H.264, 2156544 for 8-bit HEVC,
    // 2911334 here.
    if (codec == CODEC_HEVC10) rate *= 1.35;
    if (rate < 2000000.0) rate = 2000000.0;
    if (rate > 40000000.0) rate = 40000000.0;
    return (uint32_t)rate;
}

int encoder_cache_key(wchar_t* key, size_t cap, const wchar_t* description, uint64_t driver_version)
{
    if (!description) return text_copy(key, cap, L"unknown");
    // Two halves because long has 32 bits on Windows.
    return text_format(key, cap, L"%s %08lX%08lX", description, (unsigned long)(driver_version >> 32),
                       (unsigned long)(driver_version & 0xFFFFFFFFu));
}
