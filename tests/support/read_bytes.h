// A whole file's bytes for the native tests (empty when it cannot be read).
#pragma once
#include <stdint.h>
#include <stdio.h>

#include <string>
#include <vector>

inline std::vector<uint8_t> test_read_bytes(const std::string& path)
{
    std::vector<uint8_t> bytes;
    FILE* f = fopen(path.c_str(), "rb");
    if (!f) return bytes;
    uint8_t buffer[4096];
    size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, f)) > 0) bytes.insert(bytes.end(), buffer, buffer + n);
    fclose(f);
    return bytes;
}
