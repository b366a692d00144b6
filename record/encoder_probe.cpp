#include "record/encoder_probe.h"

#include <dxgi1_2.h>
#include <mfapi.h>
#include <mftransform.h>
#include <string.h>

#include "base/com.h"
#include "base/log.h"
#include "base/text.h"
#include "base/types.h"
#include "record/record_platform.h"
#include "settings/settings.h"

namespace {

const wchar_t CACHE_SECTION[] = L"EncoderCache";

// The probe's one frame: small enough to finish quickly, large enough that an encoder with a
// minimum size accepts it.
const UINT32 PROBE_WIDTH = 1280, PROBE_HEIGHT = 720, PROBE_FPS = 30;
const LONGLONG PROBE_FRAME_DURATION = 333333;  // 100 ns units

struct ProbeState {
    SRWLOCK lock;                // held exclusively while the table is filled
    volatile LONG probe_running;  // the background thread exists
    HWND notify_window;
    UINT notify_message;
};
ProbeState g_probe = {SRWLOCK_INIT, 0, nullptr, 0};

// The table is filled while `valid` is clear and never changes afterwards, so a reader that
// sees it set may read the rest without the lock.
int table_valid(void) { return InterlockedCompareExchange((volatile LONG*)&g_encoder_table.valid, 0, 0) != 0; }

void cache_key_read(wchar_t* key)
{
    IDXGIFactory1* factory = nullptr;
    IDXGIAdapter1* adapter = nullptr;
    DXGI_ADAPTER_DESC1 desc;
    LARGE_INTEGER version;
    version.QuadPart = 0;
    encoder_cache_key(key, ENCODER_CACHE_KEY_CAP, nullptr, 0);
    if (FAILED(CreateDXGIFactory1(__uuidof(IDXGIFactory1), (void**)&factory))) goto done;
    if (FAILED(factory->EnumAdapters1(0, &adapter))) goto done;
    // Asking for IDXGIDevice support is how DXGI reports the user-mode driver version; a
    // refusal leaves it 0.
    if (FAILED(adapter->CheckInterfaceSupport(__uuidof(IDXGIDevice), &version))) version.QuadPart = 0;
    if (SUCCEEDED(adapter->GetDesc1(&desc))) {
        desc.Description[ARRAYSIZE(desc.Description) - 1] = 0;
        // A key cut short could match another adapter's; such a key is not trusted.
        if (!encoder_cache_key(key, ENCODER_CACHE_KEY_CAP, desc.Description, (uint64_t)version.QuadPart))
            encoder_cache_key(key, ENCODER_CACHE_KEY_CAP, nullptr, 0);
    }
done:
    com_release(&adapter);
    com_release(&factory);
}

void cache_key_name(wchar_t* name, int codec, const wchar_t* suffix)
{
    text_format(name, 32, L"%s%s", encoder_key(codec), suffix);
}

// A flag the cache holds: missing reads as 0; anything but "0" or "1" is not a value we wrote.
int cache_read_flag(const wchar_t* path, int codec, const wchar_t* suffix, int32_t* flag)
{
    wchar_t name[32], value[8];
    cache_key_name(name, codec, suffix);
    GetPrivateProfileStringW(CACHE_SECTION, name, L"0", value, ARRAYSIZE(value), path);
    if (value[0] != L'0' && value[0] != L'1') return 0;
    if (value[1] != 0) return 0;
    *flag = value[0] == L'1';
    return 1;
}

// 1 when the section holds this adapter's results, then copied into the table.
int cache_load(const wchar_t* path, const wchar_t* key)
{
    wchar_t stored[ENCODER_CACHE_KEY_CAP], name[32];
    GetPrivateProfileStringW(CACHE_SECTION, L"Key", L"", stored, ENCODER_CACHE_KEY_CAP, path);
    if (!stored[0] || !text_equal_nocase(stored, key)) return 0;
    for (int codec = CODEC_H264; codec <= CODEC_HEVC10; codec++) {
        if (!cache_read_flag(path, codec, L"", &g_encoder_table.usable[codec]) ||
            !cache_read_flag(path, codec, L".hw", &g_encoder_table.hardware[codec])) {
            log_write(L"encoder: cached probe for %s is damaged, probing again", key);
            return 0;
        }
        cache_key_name(name, codec, L".mft");
        // A longer name is cut to what the table holds.
        GetPrivateProfileStringW(CACHE_SECTION, name, L"", g_encoder_table.name[codec], ENCODER_NAME_CAP, path);
    }
    return 1;
}

void cache_store(const wchar_t* path, const wchar_t* key)
{
    wchar_t name[32];
    // The key goes last: a write cut short by a crash leaves the old key, so the next start
    // probes again instead of trusting half a section.
    for (int codec = CODEC_H264; codec <= CODEC_HEVC10; codec++) {
        cache_key_name(name, codec, L"");
        WritePrivateProfileStringW(CACHE_SECTION, name, g_encoder_table.usable[codec] ? L"1" : L"0", path);
        cache_key_name(name, codec, L".mft");
        WritePrivateProfileStringW(CACHE_SECTION, name, g_encoder_table.name[codec], path);
        cache_key_name(name, codec, L".hw");
        WritePrivateProfileStringW(CACHE_SECTION, name, g_encoder_table.hardware[codec] ? L"1" : L"0", path);
    }
    WritePrivateProfileStringW(CACHE_SECTION, L"Key", key, path);
}

void probe_folder(wchar_t* folder)
{
    DWORD length = GetTempPathW(PATH_CAP, folder);
    if (length == 0 || length >= PATH_CAP) {
        text_copy(folder, PATH_CAP, L".");
        return;
    }
    // The temporary path ends in a backslash; the probe adds its own.
    if (folder[length - 1] == L'\\') folder[length - 1] = 0;
}

void table_clear_results(void)
{
    for (int codec = CODEC_H264; codec <= CODEC_HEVC10; codec++) {
        g_encoder_table.usable[codec] = 0;
        g_encoder_table.hardware[codec] = 0;
        g_encoder_table.name[codec][0] = 0;
    }
}

// The last transform of the stream's chain that has a friendly name decides the name and
// whether the encoder is a hardware (asynchronous) one.
void encoder_learn_transform(IMFSinkWriter* writer, DWORD stream, int codec)
{
    IMFSinkWriterEx* writer_ex = nullptr;
    if (FAILED(writer->QueryInterface(__uuidof(IMFSinkWriterEx), (void**)&writer_ex))) return;
    for (DWORD index = 0; index < 8; index++) {
        GUID category;
        IMFTransform* transform = nullptr;
        IMFAttributes* attributes = nullptr;
        WCHAR* name = nullptr;
        UINT32 length = 0;
        if (FAILED(writer_ex->GetTransformForStream(stream, index, &category, &transform))) break;
        if (SUCCEEDED(transform->GetAttributes(&attributes))) {
            UINT32 async = MFGetAttributeUINT32(attributes, MF_TRANSFORM_ASYNC, 0);
            if (SUCCEEDED(attributes->GetAllocatedString(MFT_FRIENDLY_NAME_Attribute, &name, &length))) {
                text_copy(g_encoder_table.name[codec], ENCODER_NAME_CAP, name);
                g_encoder_table.hardware[codec] = async != 0;
                CoTaskMemFree(name);
            }
        }
        com_release(&attributes);
        com_release(&transform);
    }
    com_release(&writer_ex);
}

// One frame of mid-grey in the format the stream takes.
HRESULT probe_write_frame(IMFSinkWriter* writer, DWORD stream, int codec)
{
    const RecordPlatform* mf = record_platform();
    DWORD size = PROBE_WIDTH * PROBE_HEIGHT * (codec == CODEC_HEVC10 ? 3 : 4);
    IMFMediaBuffer* buffer = nullptr;
    IMFSample* sample = nullptr;
    BYTE* bytes = nullptr;
    HRESULT hr = E_FAIL;
    if (FAILED(mf->create_memory_buffer(size, &buffer))) goto done;
    if (SUCCEEDED(buffer->Lock(&bytes, nullptr, nullptr))) {
        memset(bytes, 0x80, size);
        buffer->Unlock();
    }
    if (FAILED(buffer->SetCurrentLength(size))) goto done;
    if (FAILED(mf->create_sample(&sample))) goto done;
    if (FAILED(sample->AddBuffer(buffer)) || FAILED(sample->SetSampleTime(0)) ||
        FAILED(sample->SetSampleDuration(PROBE_FRAME_DURATION)))
        goto done;
    if (FAILED(writer->WriteSample(stream, sample))) goto done;
    hr = S_OK;
done:
    com_release(&sample);
    com_release(&buffer);
    return hr;
}

DWORD WINAPI probe_thread(void*)
{
    HRESULT com = CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    const RecordPlatform* mf = record_platform();
    mf->mf_startup(MF_VERSION, MFSTARTUP_LITE);
    encoder_table_load();
    mf->mf_shutdown();
    if (SUCCEEDED(com)) CoUninitialize();
    HWND window = g_probe.notify_window;
    UINT message = g_probe.notify_message;
    InterlockedExchange(&g_probe.probe_running, 0);
    if (window) PostMessageW(window, message, 0, 0);
    return 0;
}

}  // namespace

HRESULT record_writer_attributes(IMFAttributes** attributes)
{
    HRESULT hr = record_platform()->create_attributes(attributes, 3);
    if (FAILED(hr)) return hr;
    hr = (*attributes)->SetGUID(MF_TRANSCODE_CONTAINERTYPE, MFTranscodeContainerType_MPEG4);
    // Hardware encoders where the driver has them; no throttling, so WriteSample never makes
    // the frame loop wait for the encoder.
    if (SUCCEEDED(hr)) hr = (*attributes)->SetUINT32(MF_READWRITE_ENABLE_HARDWARE_TRANSFORMS, 1);
    if (SUCCEEDED(hr)) hr = (*attributes)->SetUINT32(MF_SINK_WRITER_DISABLE_THROTTLING, 1);
    if (FAILED(hr)) com_release(attributes);
    return hr;
}

namespace {

HRESULT set_frame_format(IMFMediaType* type, UINT32 width, UINT32 height, UINT32 fps)
{
    HRESULT hr = type->SetUINT32(MF_MT_INTERLACE_MODE, MFVideoInterlace_Progressive);
    if (SUCCEEDED(hr)) hr = MFSetAttributeSize(type, MF_MT_FRAME_SIZE, width, height);
    if (SUCCEEDED(hr)) hr = MFSetAttributeRatio(type, MF_MT_FRAME_RATE, fps, 1);
    if (SUCCEEDED(hr)) hr = MFSetAttributeRatio(type, MF_MT_PIXEL_ASPECT_RATIO, 1, 1);
    return hr;
}

// BT.2020 primaries with the PQ transfer in limited range: what the P010 frames hold.
HRESULT set_hdr10_colour(IMFMediaType* type)
{
    HRESULT hr = type->SetUINT32(MF_MT_VIDEO_PRIMARIES, MFVideoPrimaries_BT2020);
    if (SUCCEEDED(hr)) hr = type->SetUINT32(MF_MT_TRANSFER_FUNCTION, MFVideoTransFunc_2084);
    if (SUCCEEDED(hr)) hr = type->SetUINT32(MF_MT_VIDEO_NOMINAL_RANGE, MFNominalRange_16_235);
    return hr;
}

HRESULT video_output_type(IMFMediaType* type, int codec, UINT32 width, UINT32 height, UINT32 fps)
{
    HRESULT hr = type->SetGUID(MF_MT_MAJOR_TYPE, MFMediaType_Video);
    if (SUCCEEDED(hr)) hr = type->SetGUID(MF_MT_SUBTYPE, codec == CODEC_H264 ? MFVideoFormat_H264 : MFVideoFormat_HEVC);
    if (SUCCEEDED(hr)) hr = type->SetUINT32(MF_MT_AVG_BITRATE, encoder_bit_rate(codec, width, height, fps));
    if (SUCCEEDED(hr) && codec == CODEC_HEVC10) {
        hr = type->SetUINT32(MF_MT_MPEG2_PROFILE, 2);  // HEVC Main 10
        if (SUCCEEDED(hr)) hr = set_hdr10_colour(type);
        if (SUCCEEDED(hr)) hr = type->SetUINT32(MF_MT_YUV_MATRIX, MFVideoTransferMatrix_BT2020_10);
    }
    if (SUCCEEDED(hr)) hr = set_frame_format(type, width, height, fps);
    return hr;
}

HRESULT video_input_type(IMFMediaType* type, int codec, UINT32 width, UINT32 height, UINT32 fps)
{
    HRESULT hr = type->SetGUID(MF_MT_MAJOR_TYPE, MFMediaType_Video);
    if (codec == CODEC_HEVC10) {
        if (SUCCEEDED(hr)) hr = type->SetGUID(MF_MT_SUBTYPE, MFVideoFormat_P010);
        if (SUCCEEDED(hr)) hr = set_hdr10_colour(type);
    } else {
        if (SUCCEEDED(hr)) hr = type->SetGUID(MF_MT_SUBTYPE, MFVideoFormat_RGB32);
        // Positive: the frames we hand over are top row first.
        if (SUCCEEDED(hr)) hr = type->SetUINT32(MF_MT_DEFAULT_STRIDE, width * 4);
    }
    if (SUCCEEDED(hr)) hr = set_frame_format(type, width, height, fps);
    return hr;
}

}  // namespace

int video_stream_configure(IMFSinkWriter* writer, int codec, UINT32 width, UINT32 height, UINT32 fps, DWORD* stream)
{
    const RecordPlatform* mf = record_platform();
    IMFMediaType* output = nullptr;
    IMFMediaType* input = nullptr;
    HRESULT hr = E_INVALIDARG;
    *stream = 0;
    if (!writer || codec < CODEC_H264 || codec > CODEC_HEVC10) return 0;
    hr = mf->create_media_type(&output);
    if (SUCCEEDED(hr)) hr = video_output_type(output, codec, width, height, fps);
    if (SUCCEEDED(hr)) hr = writer->AddStream(output, stream);
    if (SUCCEEDED(hr)) hr = mf->create_media_type(&input);
    if (SUCCEEDED(hr)) hr = video_input_type(input, codec, width, height, fps);
    if (SUCCEEDED(hr)) hr = writer->SetInputMediaType(*stream, input, nullptr);
    com_release(&input);
    com_release(&output);
    return SUCCEEDED(hr);
}

int encoder_probe_one(int codec, const wchar_t* folder)
{
    wchar_t path[PATH_CAP];
    if (codec < CODEC_H264 || codec > CODEC_HEVC10) return 0;
    if (!text_format(path, PATH_CAP, L"%s\\hgrab-probe-%s.mp4", folder, encoder_key(codec))) return 0;
    DeleteFileW(path);

    IMFAttributes* attributes = nullptr;
    IMFSinkWriter* writer = nullptr;
    DWORD stream = 0;
    const char* stage = "create";
    HRESULT hr = record_writer_attributes(&attributes);
    if (FAILED(hr)) goto done;
    hr = record_platform()->create_sink_writer(path, nullptr, attributes, &writer);
    if (FAILED(hr)) goto done;
    stage = "configure";
    if (!video_stream_configure(writer, codec, PROBE_WIDTH, PROBE_HEIGHT, PROBE_FPS, &stream)) {
        hr = E_FAIL;
        goto done;
    }
    stage = "begin";
    hr = writer->BeginWriting();
    if (FAILED(hr)) goto done;
    encoder_learn_transform(writer, stream, codec);
    stage = "write";
    hr = probe_write_frame(writer, stream, codec);
    if (FAILED(hr)) goto done;
    stage = "finalise";
    hr = writer->Finalize();
done:
    if (SUCCEEDED(hr)) {
        const wchar_t* name = g_encoder_table.name[codec];
        log_write(L"encoder: %s usable via %s%s", encoder_ui_name(codec), name[0] ? name : L"(unnamed)",
                  g_encoder_table.hardware[codec] ? L" [hardware]" : L"");
    } else {
        log_write(L"encoder: %s unusable, failed at %hs (0x%08lX)", encoder_ui_name(codec), stage, (unsigned long)hr);
    }
    // The writer holds the file open until it is released.
    com_release(&writer);
    com_release(&attributes);
    DeleteFileW(path);
    return SUCCEEDED(hr);
}

void encoder_table_load(void)
{
    if (table_valid()) return;
    AcquireSRWLockExclusive(&g_probe.lock);
    if (!table_valid()) {
        wchar_t key[ENCODER_CACHE_KEY_CAP], folder[PATH_CAP];
        const wchar_t* path = settings_path();
        cache_key_read(key);
        if (cache_load(path, key)) {
            log_write(L"encoder: using cached probe for %s", key);
        } else {
            probe_folder(folder);
            ULONGLONG start = GetTickCount64();
            table_clear_results();
            for (int codec = CODEC_H264; codec <= CODEC_HEVC10; codec++)
                g_encoder_table.usable[codec] = encoder_probe_one(codec, folder);
            cache_store(path, key);
            log_write(L"encoder: probe took %lu ms on %s", (unsigned long)(GetTickCount64() - start), key);
        }
        InterlockedExchange((volatile LONG*)&g_encoder_table.valid, 1);
    }
    ReleaseSRWLockExclusive(&g_probe.lock);
}

int encoder_resolve(int choice, int hdr)
{
    int refused = 0;
    encoder_table_load();
    int codec = encoder_rank(choice, hdr, &refused);
    if (refused) log_write(L"encoder: %s was chosen but did not probe clean, ranking instead", encoder_ui_name(choice));
    return codec;
}

void encoder_probe_in_background(void)
{
    if (table_valid()) return;
    if (InterlockedCompareExchange(&g_probe.probe_running, 1, 0) != 0) return;
    HANDLE thread = CreateThread(nullptr, 0, probe_thread, nullptr, 0, nullptr);
    if (thread) CloseHandle(thread);
    else InterlockedExchange(&g_probe.probe_running, 0);
}

int encoder_probe_settle(DWORD wait_ms)
{
    ULONGLONG end = GetTickCount64() + wait_ms;
    while (InterlockedCompareExchange(&g_probe.probe_running, 0, 0) != 0) {
        if (GetTickCount64() >= end) return 0;
        Sleep(5);
    }
    return 1;
}

void encoder_probe_notify(HWND window, UINT message)
{
    g_probe.notify_message = message;
    g_probe.notify_window = window;
}

int encoder_table_ready(DWORD wait_ms)
{
    if (table_valid()) return 1;
    encoder_probe_in_background();
    // The thread clears its flag only after the table is valid, so a finished probe is never
    // mistaken for a missing one.
    encoder_probe_settle(wait_ms);
    return table_valid();
}
