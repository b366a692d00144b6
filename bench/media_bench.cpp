// The recording files on disk: colour tagging of a 1 GB MP4 whose moov is last (it must cost
// about the size of the moov, not of the file), and WAV sidecar writing of 48 kHz stereo sound
// in 10 ms blocks as the sound capture delivers it. Every file call goes through a counting
// file layer; the label reports the bytes read and written per run, and for the sidecar the
// bytes and system calls per second of sound. Each is read against memcpy of the bytes it must
// move (the moov read and written; the sound written).
#include <benchmark/benchmark.h>

#include <stdio.h>

#include <string>
#include <vector>

#include "bench/memcpy_baseline.h"
#include "media/file_io.h"
#include "media/mp4_tag.h"
#include "media/wav_sidecar.h"
#include "tests/support/mp4_boxes.h"
#include "tests/support/scratch_files.h"

namespace {

struct Counts {
    uint64_t read_bytes, written_bytes, calls;
};

Counts g_counts;

int counting_read_at(MediaFile file, uint64_t offset, void* data, uint32_t bytes, uint32_t* done)
{
    int ok = media_file_platform_io()->read_at(file, offset, data, bytes, done);
    g_counts.read_bytes += *done;
    g_counts.calls++;
    return ok;
}

int counting_write_at(MediaFile file, uint64_t offset, const void* data, uint32_t bytes, uint32_t* done)
{
    int ok = media_file_platform_io()->write_at(file, offset, data, bytes, done);
    g_counts.written_bytes += *done;
    g_counts.calls++;
    return ok;
}

// Every other call is one system call too (two for set_size on Windows; none here).
template <typename R, typename... A> R counted(R (*call)(A...), A... args)
{
    g_counts.calls++;
    return call(args...);
}

MediaFileIo counting_io()
{
    MediaFileIo io = *media_file_platform_io();
    io.read_at = counting_read_at;
    io.write_at = counting_write_at;
    io.create_new = [](const wchar_t* p, MediaFile* f, uint32_t* e) { return counted(media_file_platform_io()->create_new, p, f, e); };
    io.open_existing = [](const wchar_t* p, MediaFile* f, uint32_t* e) { return counted(media_file_platform_io()->open_existing, p, f, e); };
    io.size = [](MediaFile f, uint64_t* b) { return counted(media_file_platform_io()->size, f, b); };
    io.set_size = [](MediaFile f, uint64_t b) { return counted(media_file_platform_io()->set_size, f, b); };
    io.sync = [](MediaFile f) { return counted(media_file_platform_io()->sync, f); };
    io.close = [](MediaFile f) { counted(media_file_platform_io()->close, f); };
    io.remove = [](const wchar_t* p) { return counted(media_file_platform_io()->remove, p); };
    return io;
}

// An hour at 60 frames per second: the sample sizes and chunk offsets make a moov of about 1.2 MB.
const uint32_t SAMPLES = 216000;
const uint64_t MDAT_BYTES = 1ull << 30;

std::string big_moov()
{
    std::string sizes = std::string(4, '\0') + mp4_be32(0) + mp4_be32(SAMPLES);
    std::string offsets = std::string(4, '\0') + mp4_be32(SAMPLES / 4);
    for (uint32_t i = 0; i < SAMPLES; i++) sizes += mp4_be32(4000 + i % 977);
    for (uint32_t i = 0; i < SAMPLES / 4; i++) offsets += mp4_be32(48 + i * 4 * 4500);
    std::string entry = mp4_visual_entry("hvc1", mp4_box("hvcC", std::string(23, '\x01')));
    return mp4_moov(mp4_track(entry, mp4_box("stsz", sizes) + mp4_box("stco", offsets)));
}

size_t moov_bytes()
{
    static const size_t n = big_moov().size();
    return n;
}

Mp4ColourInfo hdr10()
{
    Mp4ColourInfo info = {};
    info.colour_primaries = 9, info.transfer_characteristics = 16, info.matrix_coefficients = 9;
    info.green_x = 0.17f, info.white_x = 0.3127f, info.max_luminance = 1000.0f, info.max_cll = 1000.0f;
    return info;
}

std::string label(const char* format, double a, double b)
{
    char text[128];
    snprintf(text, sizeof text, format, a, b);
    return text;
}

void BM_TagColour(benchmark::State& state)
{
    TestScratch scratch("bench-mp4");
    std::filesystem::path path = scratch.dir / "long.mp4";
    // ftyp, a 1 GB mdat that is a hole in the file (only its header is written), then moov.
    std::string moov = big_moov();
    std::string head = mp4_ftyp() + mp4_be32((uint32_t)(MDAT_BYTES + 8)) + "mdat";
    uint64_t moov_at = head.size() + MDAT_BYTES;
    {
        std::ofstream out(path, std::ios::binary);
        out.write(head.data(), (std::streamsize)head.size());
        out.seekp((std::streamoff)moov_at);
        out.write(moov.data(), (std::streamsize)moov.size());
    }
    uint64_t file_bytes = moov_at + moov.size();
    Mp4ColourInfo info = hdr10();
    MediaFileIo io = counting_io();
    Counts total = {};
    for (auto _ : state) {
        g_counts = {};
        media_file_io_set(&io);
        int ok = mp4_tag_colour(path.wstring().c_str(), &info);
        media_file_io_set(nullptr);
        total.read_bytes += g_counts.read_bytes;
        total.written_bytes += g_counts.written_bytes;
        total.calls += g_counts.calls;
        state.PauseTiming();
        // Back to the untagged file: the old moov's type and the old end.
        MediaFile f = MEDIA_FILE_NONE;
        uint32_t error = 0;
        bool reset = media_file_open_existing(path.wstring().c_str(), &f, &error) &&
                     media_file_write_all_at(f, moov_at + 4, "moov", 4) && media_file_set_size(f, file_bytes);
        if (f != MEDIA_FILE_NONE) media_file_close(f);
        state.ResumeTiming();
        if (!ok || !reset) {
            state.SkipWithError("the tagging or the reset failed");
            break;
        }
    }
    double runs = (double)state.iterations();
    state.SetLabel(label("read %.0f B written %.0f B", total.read_bytes / runs, total.written_bytes / runs) +
                   label(" in %.0f calls of a %.0f B file", total.calls / runs, (double)file_bytes));
}
BENCHMARK(BM_TagColour)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Memcpy, TagColour, moov_bytes(), moov_bytes() + MP4_COLOUR_BOXES_MAX)->Unit(benchmark::kMillisecond);

// Ten seconds of 48 kHz stereo in 10 ms blocks, from open to close.
const uint32_t RATE = 48000, CHANNELS = 2, BLOCK_FRAMES = 480, SECONDS = 10;
const size_t SOUND_BYTES = (size_t)RATE * CHANNELS * 2 * SECONDS;

void BM_WavSidecar(benchmark::State& state)
{
    TestScratch scratch("bench-wav");
    std::filesystem::path path = scratch.dir / "sound.wav";
    std::vector<int16_t> block(BLOCK_FRAMES * CHANNELS);
    for (size_t i = 0; i < block.size(); i++) block[i] = (int16_t)(i * 37);
    MediaFileIo io = counting_io();
    Counts total = {};
    for (auto _ : state) {
        g_counts = {};
        media_file_io_set(&io);
        WavSidecar* wav = wav_sidecar_open(path.wstring().c_str(), RATE, CHANNELS);
        bool ok = wav != nullptr;
        for (uint32_t i = 0; ok && i < RATE * SECONDS / BLOCK_FRAMES; i++) ok = wav_sidecar_write(wav, block.data(), BLOCK_FRAMES);
        ok = wav_sidecar_close(wav) && ok;
        media_file_io_set(nullptr);
        total.written_bytes += g_counts.written_bytes;
        total.calls += g_counts.calls;
        state.PauseTiming();
        std::filesystem::remove(path);
        state.ResumeTiming();
        if (!ok) {
            state.SkipWithError("the sidecar could not be written");
            break;
        }
    }
    double sound_seconds = (double)state.iterations() * SECONDS;
    state.SetLabel(label("%.0f B and %.1f calls per second of sound", total.written_bytes / sound_seconds,
                         total.calls / sound_seconds));
    state.SetBytesProcessed((int64_t)state.iterations() * (int64_t)SOUND_BYTES);
}
BENCHMARK(BM_WavSidecar)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Memcpy, WavSidecar, SOUND_BYTES)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
