// Tone mapping of float (scRGB, premultiplied) pictures to 8-bit sRGB BGRA, premultiplied.
// SDR white goes to 1.0; above it values clip, or with roll-off the top quarter becomes an
// exponential shoulder. One 65 536-entry table per call makes every pixel a few lookups.
#pragma once
#include <stddef.h>
#include <stdint.h>

// src_stride counts halfs, dst_stride bytes. Does nothing when a pointer is missing or the
// table cannot be allocated.
void tone_map_to_sdr(const uint16_t* src, size_t src_stride, uint8_t* dst, size_t dst_stride, uint32_t width,
                     uint32_t height, float sdr_white_nits, int roll_off);

// sRGB decoding of one component (0..1).
float srgb_to_linear(float x);
