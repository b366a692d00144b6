// The WAV sidecar of a recording: the captured sound kept losslessly as 16-bit PCM beside the
// MP4. wav_sidecar_open once the sound format is known, wav_sidecar_write for every block (or
// for silence), wav_sidecar_close exactly once at the end. Holds no lock: the recording
// serialises the three calls.
#pragma once
#include <stdint.h>

#include "base/types.h"
#include "media/file_io.h"

enum { WAV_HEADER_BYTES = 44, WAV_SILENCE_PIECE = 4096 };
// The data chunk never grows past this, so data size + 36 still fits the 32-bit RIFF size.
const uint32_t WAV_DATA_LIMIT = 0xFFFFFF00u;

struct WavSidecar {
    MediaFile file;        // write access, others may read
    uint32_t sample_rate;  // frames per second
    uint32_t channels;
    uint32_t data_bytes;  // PCM bytes appended and counted so far
    int32_t stopped;      // the 4 GB limit was hit: every later write is refused
    // Sizes the header on disk claims, kept close behind data_bytes so that a file left by a
    // crash plays what it holds.
    uint32_t header_bytes;
    // A failed write may have left bytes after the counted data; close cuts them off.
    int32_t tail_dirty;
    wchar_t path[PATH_CAP];  // to remove an empty sidecar at close
};

// The 44-byte canonical header: RIFF/WAVE, a 16-byte PCM fmt chunk, then the data chunk's header.
void wav_header_build(uint8_t out[WAV_HEADER_BYTES], uint32_t sample_rate, uint32_t channels, uint32_t data_bytes);

// Creates the file (never over an existing one) with an empty-data header. Null on failure.
WavSidecar* wav_sidecar_open(const wchar_t* path, uint32_t sample_rate, uint32_t channels);
// frames x channels interleaved signed 16-bit samples; null samples write that many frames of
// silence. 1 when every byte was written and counted.
int wav_sidecar_write(WavSidecar* wav, const int16_t* samples, uint32_t frames);
// Finishes the header (or removes a sidecar that holds no sound) and frees the writer.
// 1 only for a non-empty sidecar whose final header was written.
int wav_sidecar_close(WavSidecar* wav);
