/*
 * Fills a table of media, sound-device and display calls once per process and hands it out. The
 * media functions are looked up by name in two system libraries, and a function that cannot be
 * found is replaced by a local one that fails with a fixed error. Callers can therefore call every
 * entry without a null test and handle absence as an ordinary failure. The other entries are thin
 * wrappers over COM calls. A replacement table, when set, takes precedence over the system's.
 */
#include "record/record_platform.h"

namespace {

const HRESULT MISSING = HRESULT_FROM_WIN32(ERROR_PROC_NOT_FOUND);

HRESULT WINAPI missing_startup(ULONG, DWORD) { return MISSING; }
HRESULT WINAPI missing_shutdown(void) { return MISSING; }
// The out pointer is cleared as well, so a caller that releases what it got after a failure does
// not use an uninitialised pointer.
HRESULT WINAPI missing_attributes(IMFAttributes** out, UINT32) { *out = nullptr; return MISSING; }
HRESULT WINAPI missing_sink_writer(LPCWSTR, IMFByteStream*, IMFAttributes*, IMFSinkWriter** out)
{
    *out = nullptr;
    return MISSING;
}
HRESULT WINAPI missing_media_type(IMFMediaType** out) { *out = nullptr; return MISSING; }
HRESULT WINAPI missing_memory_buffer(DWORD, IMFMediaBuffer** out) { *out = nullptr; return MISSING; }
HRESULT WINAPI missing_sample(IMFSample** out) { *out = nullptr; return MISSING; }
HRESULT WINAPI missing_source_reader(LPCWSTR, IMFAttributes*, IMFSourceReader** out)
{
    *out = nullptr;
    return MISSING;
}

// The calling thread must have COM initialised, or CoCreateInstance fails.
HRESULT system_device_enumerator(IMMDeviceEnumerator** enumerator)
{
    return CoCreateInstance(__uuidof(MMDeviceEnumerator), nullptr, CLSCTX_ALL, __uuidof(IMMDeviceEnumerator),
                            (void**)enumerator);
}

HRESULT system_duplicate_output(IDXGIOutput1* output, ID3D11Device* device, IDXGIOutputDuplication** duplication)
{
    return output->DuplicateOutput(device, duplication);
}

HRESULT system_duplicate_output_float(IDXGIOutput5* output, ID3D11Device* device,
                                      IDXGIOutputDuplication** duplication)
{
    // Float is the only format offered, so the duplication cannot fall back to an 8-bit one.
    const DXGI_FORMAT formats[1] = {DXGI_FORMAT_R16G16B16A16_FLOAT};
    return output->DuplicateOutput1(device, 0, 1, formats, duplication);
}

HRESULT system_describe_output(IDXGIOutput6* output, DXGI_OUTPUT_DESC1* desc) { return output->GetDesc1(desc); }

HRESULT system_device_removed_reason(ID3D11Device* device) { return device->GetDeviceRemovedReason(); }

struct PlatformState {
    INIT_ONCE once;
    RecordPlatform system;
    const RecordPlatform* replaced;
};
PlatformState g_platform = {INIT_ONCE_STATIC_INIT, {}, nullptr};

// F is deduced from both the table entry and the fallback, so a fallback with the wrong signature
// does not compile. The exported function's own type cannot be checked.
template <typename F> void resolve(F* entry, HMODULE library, const char* name, F missing)
{
    // A null library must be caught here, because GetProcAddress would search the program's own
    // module instead.
    FARPROC found = library ? GetProcAddress(library, name) : nullptr;
    *entry = found ? (F)(void*)found : missing;
}

BOOL CALLBACK load_system(INIT_ONCE*, void*, void**)
{
    // Both stay loaded for the life of the process: samples and writers made from them may
    // live on any thread until the recording ends.
    HMODULE plat = LoadLibraryExW(L"mfplat.dll", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
    HMODULE readwrite = LoadLibraryExW(L"mfreadwrite.dll", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
    RecordPlatform* p = &g_platform.system;
    resolve(&p->mf_startup, plat, "MFStartup", missing_startup);
    resolve(&p->mf_shutdown, plat, "MFShutdown", missing_shutdown);
    resolve(&p->create_attributes, plat, "MFCreateAttributes", missing_attributes);
    resolve(&p->create_media_type, plat, "MFCreateMediaType", missing_media_type);
    resolve(&p->create_memory_buffer, plat, "MFCreateMemoryBuffer", missing_memory_buffer);
    resolve(&p->create_sample, plat, "MFCreateSample", missing_sample);
    resolve(&p->create_sink_writer, readwrite, "MFCreateSinkWriterFromURL", missing_sink_writer);
    resolve(&p->create_source_reader, readwrite, "MFCreateSourceReaderFromURL", missing_source_reader);
    p->create_device_enumerator = system_device_enumerator;
    p->duplicate_output = system_duplicate_output;
    p->duplicate_output_float = system_duplicate_output_float;
    p->describe_output = system_describe_output;
    p->device_removed_reason = system_device_removed_reason;
    // TRUE even when a library failed to load: the one-time step counts as done, the fallbacks
    // stay in the table and loading is not tried again.
    return TRUE;
}

}  // namespace

const RecordPlatform* record_platform(void)
{
    // Tested before the one-time load, so a replacement set early keeps the media libraries from
    // being loaded here.
    if (g_platform.replaced) return g_platform.replaced;
    // Threads that arrive during the first call wait until the table is complete.
    InitOnceExecuteOnce(&g_platform.once, load_system, nullptr, nullptr);
    return &g_platform.system;
}

// Stores the pointer, not a copy, so the table must outlive its use.
void record_platform_replace(const RecordPlatform* platform) { g_platform.replaced = platform; }
