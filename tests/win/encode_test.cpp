// The encoders and the file writers against the real imaging component and file system.
#define WIN32_LEAN_AND_MEAN
#include <windows.h>
#include <wincodec.h>

#include <gtest/gtest.h>

#include <string.h>

#include <string>
#include <vector>

#include "base/heap.h"
#include "base/log.h"
#include "base/types.h"
#include "capture/snip_image.h"
#include "snip/encode.h"
#include "snip/png_writer.h"
#include "tests/support/test_pictures.h"
#include "tests/support/wic_files.h"

namespace {

std::string bytes_of(const uint8_t* p, uint64_t size) { return std::string((const char*)p, (size_t)size); }

// Our writer's file of the picture with its strips packed one after another on this thread:
// what encode_png gives when its fast path (threads and all) did the work.
std::string serial_png(const SnipImage& image)
{
    uint64_t size = 0;
    uint8_t* png = png_write(&image, &size, nullptr);
    std::string file = png ? bytes_of(png, size) : std::string();
    heap_free(png);
    return file;
}

// The log line of encode_png turning to the imaging component.
const char FALLBACK_LINE[] = "fast PNG encoder failed";

class Encode : public ::testing::Test {
protected:
    static void SetUpTestSuite() { CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE); }
    static void TearDownTestSuite() { CoUninitialize(); }
    // The log is on, so a fast path that quietly fell back shows in what the test did.
    void SetUp() override
    {
        log_set_enabled(1);
        log_mark = test_log_mark();
        ASSERT_EQ(imaging_init(), 1);
        dir = test_scratch_dir(L"encode");
    }
    void TearDown() override
    {
        test_remove_tree(dir);
        png_write_set_strip_alloc(nullptr);
        log_set_enabled(0);
    }
    bool fell_back() { return test_log_since(log_mark).find(FALLBACK_LINE) != std::string::npos; }
    std::wstring dir;
    size_t log_mark = 0;
};

TEST_F(Encode, PngGivesBackTheSameBytes)
{
    struct Case {
        uint32_t width, height;
    } cases[] = {{1, 1}, {7, 5}, {300, 3}, {2, 260}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height));
        SnipImage image;
        ASSERT_TRUE(snip_image_alloc_8bit(&image, c.width, c.height));
        test_fill_bgra(&image);
        uint64_t size = 0;
        uint8_t* png = encode_png(&image, &size);
        ASSERT_NE(png, nullptr);
        std::string file = bytes_of(png, size);
        heap_free(png);
        EXPECT_EQ(file.compare(0, 8, "\x89PNG\r\n\x1A\n"), 0);
        EXPECT_TRUE(file == serial_png(image)) << "not our writer's file";

        TestDecoded d = test_decode(file, GUID_WICPixelFormat32bppBGRA, 4);
        ASSERT_EQ(d.hr, S_OK);
        EXPECT_EQ(d.width, c.width);
        EXPECT_EQ(d.height, c.height);
        EXPECT_TRUE(IsEqualGUID(d.stored_format, GUID_WICPixelFormat32bppBGRA));  // straight alpha, no conversion
        EXPECT_TRUE(d.pixels == test_file_pixels_of(image));  // alpha 0 included
        if (c.width > 1) EXPECT_EQ(d.pixels[4], 74) << "the edge pixel (37, .., .., 128) holds straight colour";

        // The debug dump writes exactly what the encoder made.
        std::wstring path = dir + L"\\dump.png";
        EXPECT_EQ(save_png_file(&image, path.c_str()), 1);
        EXPECT_TRUE(test_read_file(path) == file);
        snip_image_free(&image);
    }
    EXPECT_FALSE(fell_back()) << test_log_since(log_mark);
}

// Our PNG writer against the imaging component's encoder: a viewer (the imaging component's
// decoder) must show the same pixels, freeform cut-outs with soft edges included, and the file
// carries the same chunks.
TEST_F(Encode, FastPngShowsWhatTheImagingComponentsPngShows)
{
    for (size_t i = 0; i < TEST_PICTURE_CASE_COUNT; i++) {
        const TestPictureCase& c = TEST_PICTURE_CASES[i];
        SCOPED_TRACE(test_picture_label(c));
        SnipImage image;
        ASSERT_TRUE(test_picture_make(&image, c.kind, c.width, c.height));
        uint64_t fast_size = 0, wic_size = 0;
        uint8_t* fast = encode_png(&image, &fast_size);
        uint8_t* wic = encode_png_imaging(&image, &wic_size);
        ASSERT_NE(fast, nullptr);
        ASSERT_NE(wic, nullptr);
        std::string fast_file = bytes_of(fast, fast_size), wic_file = bytes_of(wic, wic_size);
        heap_free(fast);
        heap_free(wic);
        TestDecoded ours = test_decode(fast_file, GUID_WICPixelFormat32bppBGRA, 4);
        TestDecoded theirs = test_decode(wic_file, GUID_WICPixelFormat32bppBGRA, 4);
        ASSERT_EQ(ours.hr, S_OK);
        ASSERT_EQ(theirs.hr, S_OK);
        EXPECT_EQ(ours.width, c.width);
        EXPECT_EQ(ours.height, c.height);
        EXPECT_TRUE(ours.pixels == theirs.pixels);
        EXPECT_TRUE(ours.pixels == test_file_pixels_of(image));
        EXPECT_EQ(test_png_chunk_types(fast_file), test_png_chunk_types(wic_file));
        EXPECT_TRUE(fast_file == serial_png(image)) << "not our writer's file";
        snip_image_free(&image);
    }
    EXPECT_FALSE(fell_back()) << test_log_since(log_mark);
}

// The program's own strip runner spreads a picture's strips over threads; the file must be the
// one the strips make packed one after another, for pictures of several strips (1 MB of
// filtered rows each), odd widths and padded rows included.
TEST_F(Encode, ThreadedStripsWriteTheSerialFile)
{
    struct Case {
        TestPictureKind kind;
        uint32_t width, height, pad;
    } cases[] = {
        {TEST_PICTURE_TEXT, 1024, 2000, 0},        // six strips
        {TEST_PICTURE_PHOTO, 8192, 86, 0},         // two full strips
        {TEST_PICTURE_PHOTO, 1001, 1200, 12},      // four, the last short
        {TEST_PICTURE_SOFT_EDGES, 777, 1500, 4},   // five of RGBA rows
        {TEST_PICTURE_GRADIENT, 4097, 700, 60},    // nine
        {TEST_PICTURE_SOFT_EDGES, 4096, 600, 0},   // ten of RGBA rows
        {TEST_PICTURE_SOFT_EDGES, 1501, 1500, 8},  // nine of RGBA rows
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(test_picture_label({c.kind, c.width, c.height}) + " padded by " + std::to_string(c.pad));
        SnipImage image;
        ASSERT_TRUE(test_picture_make(&image, c.kind, c.width, c.height));
        ASSERT_TRUE(test_picture_pad(&image, c.pad));
        std::string expected = serial_png(image);
        ASSERT_FALSE(expected.empty());
        uint64_t size = 0;
        uint8_t* png = encode_png(&image, &size);
        ASSERT_NE(png, nullptr);
        EXPECT_TRUE(bytes_of(png, size) == expected) << size << " bytes against " << expected.size();
        heap_free(png);
        snip_image_free(&image);
    }
    EXPECT_FALSE(fell_back()) << test_log_since(log_mark);
}

void* no_strip_memory(size_t) { return nullptr; }

// When our writer fails the imaging component writes the snip, and the log says so: the line
// the tests above look for is really written.
TEST_F(Encode, FallbackKeepsTheSnipAndSaysSo)
{
    SnipImage image;
    ASSERT_TRUE(test_picture_make(&image, TEST_PICTURE_SOFT_EDGES, 61, 47));
    png_write_set_strip_alloc(no_strip_memory);
    uint64_t size = 0;
    uint8_t* png = encode_png(&image, &size);
    png_write_set_strip_alloc(nullptr);
    ASSERT_NE(png, nullptr);
    std::string file = bytes_of(png, size);
    heap_free(png);
    EXPECT_TRUE(fell_back());
    TestDecoded d = test_decode(file, GUID_WICPixelFormat32bppBGRA, 4);
    ASSERT_EQ(d.hr, S_OK);
    EXPECT_TRUE(d.pixels == test_file_pixels_of(image));
    snip_image_free(&image);
}

TEST_F(Encode, WrongPicturesGiveNothing)
{
    SnipImage bgra, half, empty = {};
    ASSERT_TRUE(snip_image_alloc_8bit(&bgra, 4, 4));
    ASSERT_TRUE(snip_image_alloc(&half, 4, 4, 1));
    struct Case {
        const char* what;
        int jxr;
        const SnipImage* image;
    } cases[] = {
        {"png of a float picture", 0, &half},
        {"jxr of an 8-bit picture", 1, &bgra},
        {"png of nothing", 0, &empty},
        {"jxr of nothing", 1, &empty},
    };
    for (const Case& c : cases) {
        uint64_t size = 77;
        uint8_t* out = c.jxr ? encode_jxr(c.image, 100, &size) : encode_png(c.image, &size);
        EXPECT_EQ(out, nullptr) << c.what;
        EXPECT_EQ(size, 0u) << c.what;
        heap_free(out);
    }
    snip_image_free(&bgra);
    snip_image_free(&half);
}

// Wine ships no JPEG XR encoder; there encode_jxr must fail cleanly. Where one exists,
// quality 100 must give back the very same half floats.
TEST_F(Encode, JxrWhereverAnEncoderExists)
{
    HRESULT probe = test_jxr_encoder_probe();
    SnipImage half;
    ASSERT_TRUE(snip_image_alloc(&half, 9, 6, 1));
    test_fill_half(&half);
    for (int quality : {100, 90}) {
        SCOPED_TRACE(quality);
        uint64_t size = 77;
        uint8_t* jxr = encode_jxr(&half, quality, &size);
        if (FAILED(probe)) {
            EXPECT_EQ(jxr, nullptr);
            EXPECT_EQ(size, 0u);
            continue;
        }
        ASSERT_NE(jxr, nullptr);
        std::string file = bytes_of(jxr, size);
        heap_free(jxr);
        TestDecoded d = test_decode(file, GUID_WICPixelFormat64bppRGBAHalf, 8);
        ASSERT_EQ(d.hr, S_OK);
        EXPECT_EQ(d.width, 9u);
        EXPECT_EQ(d.height, 6u);
        if (quality == 100) EXPECT_TRUE(d.pixels == test_pixels_of(half));
    }
    if (FAILED(probe)) EXPECT_EQ(probe, WINCODEC_ERR_COMPONENTNOTFOUND);
    snip_image_free(&half);
}

enum Before { NOTHING, OLD_FILE, OLD_READ_ONLY, OLD_OPEN, A_FOLDER, NO_FOLDER };

// Puts the case's starting state at path; returns a handle to close afterwards, if any.
HANDLE prepare(const std::wstring& path, Before before)
{
    HANDLE held = INVALID_HANDLE_VALUE;
    if (before == OLD_FILE || before == OLD_READ_ONLY || before == OLD_OPEN) test_write_file(path, "old bytes");
    if (before == OLD_READ_ONLY) SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_READONLY);
    if (before == OLD_OPEN)
        held = CreateFileW(path.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (before == A_FOLDER) CreateDirectoryW(path.c_str(), nullptr);
    return held;
}

// A file is either replaced whole or left as it was, and no temporary file stays behind.
TEST_F(Encode, WriteFileAllIsAllOrNothing)
{
    const std::string fresh = "new bytes, longer than the old ones";
    struct Case {
        const char* what;
        Before before;
        std::string bytes;
        int ok;
        const char* after;  // the file's content afterwards; null: no file
    } cases[] = {
        {"new file", NOTHING, fresh, 1, fresh.c_str()},
        {"empty file", NOTHING, "", 1, ""},
        {"replaces a file", OLD_FILE, fresh, 1, fresh.c_str()},
        {"read-only file stays", OLD_READ_ONLY, fresh, 0, "old bytes"},
        {"file open elsewhere stays", OLD_OPEN, fresh, 0, "old bytes"},
        {"missing folder", NO_FOLDER, fresh, 0, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::wstring path = c.before == NO_FOLDER ? dir + L"\\missing\\a.png" : dir + L"\\a.png";
        HANDLE held = prepare(path, c.before);
        EXPECT_EQ(write_file_all(path.c_str(), c.bytes.data(), c.bytes.size()), c.ok);
        if (held != INVALID_HANDLE_VALUE) CloseHandle(held);
        if (c.after) {
            EXPECT_EQ(test_read_file(path), c.after);
            EXPECT_EQ(test_list_files(dir), std::vector<std::wstring>{L"a.png"});
        } else {
            EXPECT_EQ(GetFileAttributesW(path.c_str()), INVALID_FILE_ATTRIBUTES);
            EXPECT_TRUE(test_list_files(dir).empty());
        }
        test_remove_tree(dir);
        CreateDirectoryW(dir.c_str(), nullptr);
    }
}

// A finished temporary file takes its name only when nothing holds that name: whatever is
// there already stays untouched, and the temporary file is left for the caller to remove.
TEST_F(Encode, FileClaimNeverReplaces)
{
    const std::string fresh = "new bytes";
    struct Case {
        const char* what;
        Before before;
        int result;
        const char* after;  // the named file's content afterwards; null: no file
    } cases[] = {
        {"free name", NOTHING, FILE_CLAIM_DONE, "new bytes"},
        {"file there", OLD_FILE, FILE_CLAIM_TAKEN, "old bytes"},
        {"read-only file there", OLD_READ_ONLY, FILE_CLAIM_TAKEN, "old bytes"},
        {"file open elsewhere", OLD_OPEN, FILE_CLAIM_TAKEN, "old bytes"},
        {"folder of that name", A_FOLDER, FILE_CLAIM_TAKEN, nullptr},
        {"missing folder", NO_FOLDER, FILE_CLAIM_FAILED, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::wstring path = c.before == NO_FOLDER ? dir + L"\\missing\\a.png" : dir + L"\\a.png";
        HANDLE held = prepare(path, c.before);
        wchar_t temp[PATH_CAP];
        ASSERT_EQ(file_write_temp(dir.c_str(), fresh.data(), fresh.size(), temp), 1);
        EXPECT_EQ(test_read_file(temp), fresh);
        EXPECT_EQ(file_claim(temp, path.c_str()), c.result);
        if (held != INVALID_HANDLE_VALUE) CloseHandle(held);
        if (c.after) EXPECT_EQ(test_read_file(path), c.after);
        if (c.before == A_FOLDER) EXPECT_NE(GetFileAttributesW(path.c_str()) & FILE_ATTRIBUTE_DIRECTORY, 0u);
        // Named, the temporary file is gone; refused, it is still there and whole.
        EXPECT_EQ(GetFileAttributesW(temp) == INVALID_FILE_ATTRIBUTES, c.result == FILE_CLAIM_DONE);
        if (c.result != FILE_CLAIM_DONE) EXPECT_EQ(test_read_file(temp), fresh);
        test_remove_tree(dir);
        CreateDirectoryW(dir.c_str(), nullptr);
    }
    // No folder, no temporary file.
    wchar_t temp[PATH_CAP] = L"stale";
    EXPECT_EQ(file_write_temp((dir + L"\\missing").c_str(), fresh.data(), fresh.size(), temp), 0);
    EXPECT_EQ(temp[0], 0);
    EXPECT_TRUE(test_list_files(dir).empty());
}

} // namespace
