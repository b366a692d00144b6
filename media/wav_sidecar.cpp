#include "media/wav_sidecar.h"

#include <string.h>

#include "base/heap.h"
#include "base/log.h"
#include "base/text.h"

namespace {

// Silence is written from this block, so filling a gap allocates nothing.
const uint8_t kZeros[WAV_SILENCE_PIECE] = {0};

void put_u16(uint8_t* p, uint32_t v)
{
    p[0] = (uint8_t)v;
    p[1] = (uint8_t)(v >> 8);
}

void put_u32(uint8_t* p, uint32_t v)
{
    put_u16(p, v);
    put_u16(p + 2, v >> 16);
}

uint64_t byte_rate(const WavSidecar* wav) { return (uint64_t)wav->sample_rate * wav->channels * 2; }

int write_header(WavSidecar* wav, uint32_t data_bytes)
{
    uint8_t header[WAV_HEADER_BYTES];
    wav_header_build(header, wav->sample_rate, wav->channels, data_bytes);
    return media_file_write_all_at(wav->file, 0, header, WAV_HEADER_BYTES);
}

// Positioned writes: each block lands right after the counted data, so bytes left behind by
// a failed write are overwritten by the next block instead of shifting all later sound.
int write_samples(WavSidecar* wav, const int16_t* samples, uint32_t bytes)
{
    uint64_t at = WAV_HEADER_BYTES + (uint64_t)wav->data_bytes;
    if (samples) return media_file_write_all_at(wav->file, at, samples, bytes);
    for (uint32_t done = 0; done < bytes;) {
        uint32_t piece = bytes - done < (uint32_t)WAV_SILENCE_PIECE ? bytes - done : (uint32_t)WAV_SILENCE_PIECE;
        if (!media_file_write_all_at(wav->file, at + done, kZeros, piece)) return 0;
        done += piece;
    }
    return 1;
}

} // namespace

void wav_header_build(uint8_t out[WAV_HEADER_BYTES], uint32_t sample_rate, uint32_t channels, uint32_t data_bytes)
{
    uint32_t align = channels * 2;
    memcpy(out, "RIFF", 4);
    put_u32(out + 4, data_bytes + 36);
    memcpy(out + 8, "WAVEfmt ", 8);
    put_u32(out + 16, 16);
    put_u16(out + 20, 1);
    put_u16(out + 22, channels);
    put_u32(out + 24, sample_rate);
    put_u32(out + 28, sample_rate * align);
    put_u16(out + 32, align);
    put_u16(out + 34, 16);
    memcpy(out + 36, "data", 4);
    put_u32(out + 40, data_bytes);
}

WavSidecar* wav_sidecar_open(const wchar_t* path, uint32_t sample_rate, uint32_t channels)
{
    if (!path || !sample_rate || !channels) return nullptr;
    WavSidecar* wav = (WavSidecar*)heap_alloc_zero(sizeof(WavSidecar));
    if (!wav) return nullptr;
    // A cut path would name another file at close; refuse it before anything is created.
    if (!text_copy(wav->path, PATH_CAP, path)) {
        log_write(L"wav: the path is too long: %s", path);
        heap_free(wav);
        return nullptr;
    }
    uint32_t error = 0;
    if (!media_file_create_new(path, &wav->file, &error)) {
        log_write(L"wav: cannot create %s (%lu)", path, (unsigned long)error);
        heap_free(wav);
        return nullptr;
    }
    wav->sample_rate = sample_rate;
    wav->channels = channels;
    if (!write_header(wav, 0)) {
        media_file_close(wav->file);
        media_file_remove(wav->path);
        heap_free(wav);
        return nullptr;
    }
    log_write(L"wav: sidecar open, %lu Hz, %u channel(s)", (unsigned long)sample_rate, (unsigned)channels);
    return wav;
}

int wav_sidecar_write(WavSidecar* wav, const int16_t* samples, uint32_t frames)
{
    if (!wav || !frames || wav->stopped) return 0;
    // In 64 bits: a frame count that overflows 32-bit bytes is past the limit, not a small block.
    uint64_t bytes = (uint64_t)frames * wav->channels * 2;
    if (bytes > WAV_DATA_LIMIT - wav->data_bytes) {
        wav->stopped = 1;
        log_write(L"wav: 4 GB limit reached, sidecar stops here");
        return 0;
    }
    if (!write_samples(wav, samples, (uint32_t)bytes)) {
        wav->tail_dirty = 1;
        return 0;
    }
    wav->data_bytes += (uint32_t)bytes;
    // About once a second of sound: one more 44-byte write keeps the header current. A failure
    // here loses nothing yet; the next refresh or close tries again.
    if (wav->data_bytes - wav->header_bytes >= byte_rate(wav) && write_header(wav, wav->data_bytes))
        wav->header_bytes = wav->data_bytes;
    return 1;
}

int wav_sidecar_close(WavSidecar* wav)
{
    if (!wav) return 0;
    int ok = 0;
    if (wav->data_bytes == 0) {
        log_write(L"wav: nothing was captured, removing the sidecar");
        media_file_close(wav->file);
        media_file_remove(wav->path);
    } else {
        // Bytes of a failed last write would trail the data chunk; players skip them, but the
        // file is cut back to exactly the header and the counted sound anyway.
        if (wav->tail_dirty) media_file_set_size(wav->file, WAV_HEADER_BYTES + (uint64_t)wav->data_bytes);
        ok = write_header(wav, wav->data_bytes);
        media_file_close(wav->file);
        if (ok) {
            log_write(L"wav: sidecar closed, %.2f s of PCM",
                      (double)wav->data_bytes / ((double)wav->channels * wav->sample_rate * 2.0));
        } else {
            log_write(L"wav: the header could not be finished");
        }
    }
    heap_free(wav);
    return ok;
}
