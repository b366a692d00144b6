// Rebuilds a finished recording's sound from its WAV sidecar: the MP4's video samples are copied
// unchanged and the sidecar's PCM is encoded as a new AAC stream. The result replaces the MP4 only
// once it is complete; on any failure the MP4 and the WAV stay as they were.
#pragma once

int remux_from_sidecar(const wchar_t* mp4_path, const wchar_t* wav_path);
