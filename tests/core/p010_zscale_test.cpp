// An independent check of the P010 colour maths: the same float frame converted by ffmpeg's
// zscale filter (zimg) must give the reference's luma within two codes, and its chroma on flat
// areas (the two place and filter chroma differently at edges). The Wine tests show that the
// converter on the device equals the reference within one code, so this checks the converter
// against zscale as well. Native only: it runs ffmpeg from Debian.
#include <gtest/gtest.h>

#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "capture/half.h"
#include "record/p010.h"
#include "tests/support/read_bytes.h"

namespace {

const uint32_t W = 32, H = 16;

// Linear Rec.709 at 80 nits per 1.0 (npl) in, BT.2020 PQ limited-range 4:2:0 10-bit out.
const char ZSCALE[] =
    "zscale=transferin=linear:primariesin=709:matrixin=gbr:rangein=full:npl=80"
    ":transfer=smpte2084:primaries=2020:matrix=2020_ncl:range=limited,format=yuv420p10le";

struct Rgb {
    float r, g, b;
};

// The right half is four flat 8 × 8 patches (chroma is compared inside them); the left half
// varies from pixel to pixel: a grey ramp from black to 10 000 nits over the first rows, colour
// ramps below it. Values are rounded to halfs first, so both sides read the very same numbers.
// zscale is given no negative light: how each side clips colours outside Rec.709 is checked
// elsewhere.
Rgb pixel(uint32_t x, uint32_t y)
{
    if (x >= 16) {
        const Rgb patches[4] = {{1, 1, 1}, {2, 0.4f, 0.1f}, {0.05f, 0.6f, 0.2f}, {0.3f, 0.5f, 12}};
        return patches[(y / 8) * 2 + (x - 16) / 8];
    }
    float t = (float)(y * 16 + x) / 255.0f;
    if (y < 6) {
        float grey = 125.0f * t * t * t;
        return {grey, grey, grey};
    }
    return {4 * t, (float)((x * 7) % 16) / 8.0f, (float)(y % 4) * 0.6f};
}

struct TempDir {
    std::string path;
    TempDir()
    {
        std::string pattern = testing::TempDir() + "p010_zscale_XXXXXX";
        std::vector<char> buffer(pattern.begin(), pattern.end());
        buffer.push_back(0);
        if (mkdtemp(buffer.data())) path = buffer.data();
    }
    ~TempDir()
    {
        if (!path.empty()) {
            unlink((path + "/in.raw").c_str());
            unlink((path + "/out.raw").c_str());
            rmdir(path.c_str());
        }
    }
};

bool write_file(const std::string& path, const std::vector<uint8_t>& bytes)
{
    FILE* f = fopen(path.c_str(), "wb");
    if (!f) return false;
    bool ok = fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    return fclose(f) == 0 && ok;
}

uint16_t word_at(const std::vector<uint8_t>& bytes, size_t index)
{
    return (uint16_t)(bytes[index * 2] | bytes[index * 2 + 1] << 8);
}

TEST(P010Zscale, AgreesWithTheReference)
{
    std::vector<uint16_t> halfs((size_t)W * H * 4);
    // gbrpf32le: the green plane, then blue, then red, each W × H floats.
    std::vector<uint8_t> planar((size_t)W * H * 3 * 4);
    for (uint32_t y = 0; y < H; y++)
        for (uint32_t x = 0; x < W; x++) {
            Rgb c = pixel(x, y);
            uint16_t* h = &halfs[((size_t)y * W + x) * 4];
            h[0] = float_to_half(c.r);
            h[1] = float_to_half(c.g);
            h[2] = float_to_half(c.b);
            h[3] = 0x3C00;
            const float gbr[3] = {half_to_float(h[1]), half_to_float(h[2]), half_to_float(h[0])};
            for (int p = 0; p < 3; p++) memcpy(&planar[(((size_t)p * H + y) * W + x) * 4], &gbr[p], 4);
        }
    std::vector<uint8_t> reference((size_t)W * H * 3);
    p010_frame_from_scrgb(halfs.data(), (size_t)W * 4, W, H, reference.data());

    TempDir dir;
    ASSERT_FALSE(dir.path.empty());
    ASSERT_TRUE(write_file(dir.path + "/in.raw", planar));
    std::string command = "ffmpeg -nostdin -v error -y -f rawvideo -pix_fmt gbrpf32le -s " + std::to_string(W) + "x" +
                          std::to_string(H) + " -i '" + dir.path + "/in.raw' -vf '" + ZSCALE +
                          "' -f rawvideo -pix_fmt yuv420p10le '" + dir.path + "/out.raw'";
    ASSERT_EQ(system(command.c_str()), 0) << command;
    std::vector<uint8_t> zscale = test_read_bytes(dir.path + "/out.raw");
    ASSERT_EQ(zscale.size(), (size_t)W * H * 3) << "a 10-bit 4:2:0 frame";

    // yuv420p10le holds codes in the low bits, P010 words hold them times 64.
    for (uint32_t y = 0; y < H; y++)
        for (uint32_t x = 0; x < W; x++) {
            size_t i = (size_t)y * W + x;
            EXPECT_NEAR(word_at(zscale, i), word_at(reference, i) / 64.0, 2.0) << "Y at " << x << "," << y;
        }
    // Chroma of the blocks at least a block away from every patch edge.
    const size_t cb_plane = (size_t)W * H, cr_plane = cb_plane + (size_t)W * H / 4;
    for (uint32_t cy = 0; cy < H / 2; cy++)
        for (uint32_t cx = 8; cx < W / 2; cx++) {
            if (cx % 4 == 0 || cx % 4 == 3 || cy % 4 == 0 || cy % 4 == 3) continue;
            size_t z = (size_t)cy * (W / 2) + cx, r = (size_t)W * H + ((size_t)cy * (W / 2) + cx) * 2;
            EXPECT_NEAR(word_at(zscale, cb_plane + z), word_at(reference, r) / 64.0, 2.0) << "Cb at " << cx << "," << cy;
            EXPECT_NEAR(word_at(zscale, cr_plane + z), word_at(reference, r + 1) / 64.0, 2.0) << "Cr at " << cx << "," << cy;
        }
}

} // namespace
