// Numbers as file formats store them, most significant byte first (PNG chunks, MP4 boxes).
#pragma once
#include <stdint.h>

inline uint32_t be32_read(const uint8_t* p)
{
    return (uint32_t)p[0] << 24 | (uint32_t)p[1] << 16 | (uint32_t)p[2] << 8 | p[3];
}

inline void be16_put(uint8_t* p, uint32_t v)
{
    p[0] = (uint8_t)(v >> 8);
    p[1] = (uint8_t)v;
}

inline void be32_put(uint8_t* p, uint32_t v)
{
    be16_put(p, v >> 16);
    be16_put(p + 2, v);
}
