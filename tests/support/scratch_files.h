// Scratch files for the portable tests that work on real files, in the native and the Windows
// test programs alike: a fresh folder of the test's own under the system's temporary folder,
// and whole-file reads and writes. Paths reach the product as wide text, as in the program.
#pragma once
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>

// A new empty folder; several test programs (and workers) may run at once, so the name is random.
inline std::filesystem::path test_scratch_dir(const char* what)
{
    std::random_device random;
    unsigned long long tag = random() ^ (unsigned long long)std::chrono::steady_clock::now().time_since_epoch().count();
    std::filesystem::path dir =
        std::filesystem::temp_directory_path() / ("vistrel-" + std::string(what) + "-" + std::to_string(tag));
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    return dir;
}

// A scratch folder for the length of a test, removed with everything in it at the end.
struct TestScratch {
    std::filesystem::path dir;
    explicit TestScratch(const char* what) : dir(test_scratch_dir(what)) {}
    ~TestScratch() { std::filesystem::remove_all(dir); }
    TestScratch(const TestScratch&) = delete;
    TestScratch& operator=(const TestScratch&) = delete;
};

// Bytes written as hexadecimal pairs, blanks between them allowed: "52494646 2400".
inline std::string test_bytes_from_hex(const char* hex)
{
    std::string out;
    for (const char* p = hex; p[0] && p[1];) {
        if (*p == ' ') {
            p++;
            continue;
        }
        out += (char)std::stoi(std::string(p, 2), nullptr, 16);
        p += 2;
    }
    return out;
}

// The whole file; "" when it cannot be read.
inline std::string test_file_bytes(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

inline bool test_put_file(const std::filesystem::path& path, const std::string& bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), (std::streamsize)bytes.size());
    return (bool)out;
}
