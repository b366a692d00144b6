// Finds out once which video encoders work on this machine, by writing a tiny MP4 with each
// codec through the same sink-writer set-up a recording uses, and keeps the answer in
// g_encoder_table and in the settings file's [EncoderCache] section, keyed by the graphics
// adapter and its driver. The host starts encoder_probe_in_background at program start; the
// recording calls encoder_resolve, which waits for a running probe instead of probing again.
#pragma once
#define WIN32_LEAN_AND_MEAN
#include <windows.h>
#include <mfidl.h>
#include <mfreadwrite.h>

#include "record/encoder_rules.h"

// Makes g_encoder_table valid, from the cache or by probing; waits while another thread fills it.
void encoder_table_load(void);
// For the user-interface thread: 1 when the table is valid, waiting at most wait_ms for a
// running probe (and starting one if none runs). 0 means no codec is known yet; the window
// given to encoder_probe_notify hears when the probe ends.
int encoder_table_ready(DWORD wait_ms);
// Posts `message` to `window` once the background probe has filled the table (null: nobody).
void encoder_probe_notify(HWND window, UINT message);
// The choice (a VideoCodec) if it probed clean, else the best usable codec for an HDR or SDR
// recording; CODEC_NONE when nothing works. May wait for the probe.
int encoder_resolve(int choice, int hdr);
void encoder_probe_in_background(void);
// Exit: waits at most wait_ms for a background probe to end (starting none); 0 when one still
// runs. A probe cut off inside the media stack as the process ends can leave it half torn down.
int encoder_probe_settle(DWORD wait_ms);
// One codec through the whole sink-writer path into "<folder>\hgrab-probe-<key>.mp4"; the file
// is removed afterwards whatever happened. 1 when the file was written and finalised.
int encoder_probe_one(int codec, const wchar_t* folder);

// Adds the video stream to the writer: the encoded output type and the frame type we feed
// (RGB32 top-down, or P010 for 10-bit HDR). *stream is written even on failure.
int video_stream_configure(IMFSinkWriter* writer, int codec, UINT32 width, UINT32 height, UINT32 fps,
                           DWORD* stream);
// The three attributes every sink writer of ours is created with.
HRESULT record_writer_attributes(IMFAttributes** attributes);
