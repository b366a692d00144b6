// Picture helpers shared by the Windows tests of encoding and saving: a scratch folder,
// folder listings and decoding of whole image files through the imaging component.
#pragma once
#define WIN32_LEAN_AND_MEAN
#include <windows.h>
#include <wincodec.h>

#include <stdint.h>

#include <algorithm>
#include <string>
#include <vector>

#include "capture/half.h"
#include "capture/snip_image.h"
#include "snip/straight_alpha.h"
#include "tests/support/win_files.h"

// Premultiplied BGRA as freeform snips carry it: transparent (all zero), half-covered and
// opaque pixels side by side. `seed` makes pictures of the same size tell apart.
inline void test_fill_bgra(SnipImage* image, unsigned seed = 0)
{
    for (uint32_t y = 0; y < image->height; y++)
        for (uint32_t x = 0; x < image->width; x++) {
            uint8_t* p = image->pixels + (size_t)y * image->stride + (size_t)x * 4;
            unsigned a = (x + y) % 3 == 0 ? 0 : (x + y) % 3 == 1 ? 128 : 255;
            p[0] = (uint8_t)((x * 37 + y * 11 + seed) % (a + 1));
            p[1] = (uint8_t)((y * 53 + x + seed * 7) % (a + 1));
            p[2] = (uint8_t)(((x ^ y) * 11 + seed * 3) % (a + 1));
            p[3] = (uint8_t)a;
        }
}

// Premultiplied scRGB half floats with values above SDR white and a transparent first column.
inline void test_fill_half(SnipImage* image)
{
    for (uint32_t y = 0; y < image->height; y++)
        for (uint32_t x = 0; x < image->width; x++) {
            uint16_t* p = (uint16_t*)(image->pixels + (size_t)y * image->stride) + (size_t)x * 4;
            float a = x == 0 ? 0.0f : 1.0f;
            p[0] = float_to_half(a * 0.125f * (float)x);
            p[1] = float_to_half(a * 4.0f);
            p[2] = float_to_half(a * 0.25f * (float)y);
            p[3] = float_to_half(a);
        }
}

inline std::vector<uint8_t> test_pixels_of(const SnipImage& image)
{
    return std::vector<uint8_t>(image.pixels, image.pixels + (size_t)image.stride * image.height);
}

// What an image file made from the premultiplied picture holds: straight colour.
inline std::vector<uint8_t> test_file_pixels_of(const SnipImage& image)
{
    SnipImage straight;
    if (!snip_image_unpremultiply(&image, &straight)) return {};
    std::vector<uint8_t> pixels = test_pixels_of(straight);
    snip_image_free(&straight);
    return pixels;
}

// A new empty folder under the temporary folder, unique to this process and `name`.
inline std::wstring test_scratch_dir(const wchar_t* name)
{
    wchar_t temp[MAX_PATH];
    GetTempPathW(MAX_PATH, temp);
    std::wstring dir = std::wstring(temp) + L"vistrel-" + name + L"-" + std::to_wstring(GetCurrentProcessId());
    test_remove_tree(dir);
    CreateDirectoryW(dir.c_str(), nullptr);
    return dir;
}

// The names of the files (not folders) in dir that match pattern, sorted.
inline std::vector<std::wstring> test_list_files(const std::wstring& dir, const wchar_t* pattern = L"*")
{
    std::vector<std::wstring> names;
    WIN32_FIND_DATAW found;
    HANDLE find = FindFirstFileW((dir + L"\\" + pattern).c_str(), &found);
    if (find == INVALID_HANDLE_VALUE) return names;
    do {
        if (!(found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) names.push_back(found.cFileName);
    } while (FindNextFileW(find, &found));
    FindClose(find);
    std::sort(names.begin(), names.end());
    return names;
}

struct TestDecoded {
    HRESULT hr;  // first failure, S_OK when the pixels are there
    UINT width, height;
    GUID stored_format;  // what the file holds, before any conversion
    std::vector<uint8_t> pixels;
};

// Decodes the first frame of a file image into `format` (converting only when the file holds
// another one), with rows of width * bytes_per_pixel bytes.
inline TestDecoded test_decode(const std::string& file, const GUID& format, UINT bytes_per_pixel)
{
    TestDecoded d = {};
    IWICImagingFactory* factory = nullptr;
    IWICStream* stream = nullptr;
    IWICBitmapDecoder* decoder = nullptr;
    IWICBitmapFrameDecode* frame = nullptr;
    IWICFormatConverter* converter = nullptr;
    IWICBitmapSource* source = nullptr;  // borrowed: the frame or the converter
    HRESULT hr = CoCreateInstance(CLSID_WICImagingFactory2, nullptr, CLSCTX_INPROC_SERVER, IID_IWICImagingFactory,
                                  (void**)&factory);
    if (SUCCEEDED(hr)) hr = factory->CreateStream(&stream);
    if (SUCCEEDED(hr)) hr = stream->InitializeFromMemory((BYTE*)file.data(), (DWORD)file.size());
    if (SUCCEEDED(hr)) hr = factory->CreateDecoderFromStream(stream, nullptr, WICDecodeMetadataCacheOnDemand, &decoder);
    if (SUCCEEDED(hr)) hr = decoder->GetFrame(0, &frame);
    if (SUCCEEDED(hr)) hr = frame->GetSize(&d.width, &d.height);
    if (SUCCEEDED(hr)) hr = frame->GetPixelFormat(&d.stored_format);
    if (SUCCEEDED(hr)) {
        source = frame;
        if (!IsEqualGUID(d.stored_format, format)) {
            hr = factory->CreateFormatConverter(&converter);
            if (SUCCEEDED(hr))
                hr = converter->Initialize(frame, format, WICBitmapDitherTypeNone, nullptr, 0.0,
                                           WICBitmapPaletteTypeCustom);
            source = converter;
        }
    }
    if (SUCCEEDED(hr)) {
        UINT stride = d.width * bytes_per_pixel;
        d.pixels.resize((size_t)stride * d.height);
        hr = source->CopyPixels(nullptr, stride, (UINT)d.pixels.size(), d.pixels.data());
    }
    if (FAILED(hr)) d.pixels.clear();
    d.hr = hr;
    if (converter) converter->Release();
    if (frame) frame->Release();
    if (decoder) decoder->Release();
    if (stream) stream->Release();
    if (factory) factory->Release();
    return d;
}

// The chunk types of a PNG file image in order, IDAT once however many there are; empty when
// the walk does not land exactly on the end of the file.
inline std::vector<std::string> test_png_chunk_types(const std::string& file)
{
    std::vector<std::string> types;
    size_t at = 8;
    while (file.size() >= at + 12) {
        const uint8_t* p = (const uint8_t*)file.data() + at;
        size_t length = (size_t)p[0] << 24 | (size_t)p[1] << 16 | (size_t)p[2] << 8 | p[3];
        std::string type = file.substr(at + 4, 4);
        if (types.empty() || type != "IDAT" || types.back() != "IDAT") types.push_back(type);
        at += 12 + length;
    }
    if (at != file.size()) types.clear();
    return types;
}

// Whether this system has a JPEG XR encoder at all (Wine has only the decoder).
inline HRESULT test_jxr_encoder_probe()
{
    IWICImagingFactory* factory = nullptr;
    IWICBitmapEncoder* encoder = nullptr;
    HRESULT hr = CoCreateInstance(CLSID_WICImagingFactory2, nullptr, CLSCTX_INPROC_SERVER, IID_IWICImagingFactory,
                                  (void**)&factory);
    if (SUCCEEDED(hr)) hr = factory->CreateEncoder(GUID_ContainerFormatWmp, nullptr, &encoder);
    if (encoder) encoder->Release();
    if (factory) factory->Release();
    return hr;
}
