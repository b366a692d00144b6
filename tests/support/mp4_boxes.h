// A small MP4 box writer for tests and benchmarks: each box is built from its contents, so its
// size is always right, and a file is the boxes in order. Enough structure for the colour
// tagging: ftyp, mdat, and a moov with tracks down to their sample entries.
#pragma once
#include <stdint.h>

#include <initializer_list>
#include <string>

inline std::string mp4_be32(uint32_t v)
{
    return std::string{(char)(v >> 24), (char)(v >> 16), (char)(v >> 8), (char)v};
}

inline std::string mp4_box(const char* type, const std::string& contents)
{
    return mp4_be32((uint32_t)(8 + contents.size())) + std::string(type, 4) + contents;
}

// A box with a 64-bit size (size field 1).
inline std::string mp4_large_box(const char* type, const std::string& contents)
{
    uint64_t size = 16 + contents.size();
    return mp4_be32(1) + std::string(type, 4) + mp4_be32((uint32_t)(size >> 32)) + mp4_be32((uint32_t)size) + contents;
}

inline std::string mp4_cat(std::initializer_list<std::string> parts)
{
    std::string all;
    for (const std::string& p : parts) all += p;
    return all;
}

// A visual sample entry (hvc1, hev1, avc1): 78 bytes of fixed fields, then its child boxes.
inline std::string mp4_visual_entry(const char* type, const std::string& children)
{
    std::string fields(78, '\0');
    fields[7] = 1;                  // data reference index
    fields[25] = 64, fields[27] = 64;  // width, height
    return mp4_box(type, fields + children);
}

inline std::string mp4_sound_entry(const std::string& children)
{
    return mp4_box("mp4a", std::string(28, '\0') + children);
}

// One track whose stsd holds `entry`, with the boxes a real file has around it; `table` is
// extra sample-table contents (a sample size list, say).
inline std::string mp4_track(const std::string& entry, const std::string& table = std::string())
{
    std::string stsd = mp4_box("stsd", std::string(4, '\0') + mp4_be32(1) + entry);
    std::string stbl = mp4_box("stbl", stsd + mp4_box("stts", std::string(8, '\0')) + table);
    std::string minf = mp4_box("minf", mp4_box("vmhd", std::string(12, '\0')) + stbl);
    std::string mdia = mp4_box("mdia", mp4_box("mdhd", std::string(24, '\0')) + mp4_box("hdlr", std::string(25, '\0')) + minf);
    return mp4_box("trak", mp4_box("tkhd", std::string(84, '\0')) + mdia);
}

inline std::string mp4_moov(const std::string& tracks) { return mp4_box("moov", mp4_box("mvhd", std::string(100, '\0')) + tracks); }

inline std::string mp4_ftyp() { return mp4_box("ftyp", std::string("isom\0\0\x02\0isomiso2", 16)); }
