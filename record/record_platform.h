// The Media Foundation entry points and the desktop duplication calls of the recording, as one
// table. The media libraries are loaded from the system folder on first use (a program start
// that never records does not pay for them); tests put a fake sink writer or a fake
// duplication in place of the system's through record_platform_replace.
#pragma once
#define WIN32_LEAN_AND_MEAN
#include <windows.h>
#include <d3d11.h>
#include <dxgi1_6.h>
#include <mfapi.h>
#include <mfidl.h>
#include <mfreadwrite.h>
#include <mmdeviceapi.h>

struct RecordPlatform {
    HRESULT(WINAPI* mf_startup)(ULONG version, DWORD flags);
    HRESULT(WINAPI* mf_shutdown)(void);
    HRESULT(WINAPI* create_attributes)(IMFAttributes** attributes, UINT32 initial_size);
    HRESULT(WINAPI* create_sink_writer)(LPCWSTR url, IMFByteStream* byte_stream, IMFAttributes* attributes,
                                        IMFSinkWriter** writer);
    HRESULT(WINAPI* create_media_type)(IMFMediaType** type);
    HRESULT(WINAPI* create_memory_buffer)(DWORD max_length, IMFMediaBuffer** buffer);
    HRESULT(WINAPI* create_sample)(IMFSample** sample);
    HRESULT(WINAPI* create_source_reader)(LPCWSTR url, IMFAttributes* attributes, IMFSourceReader** reader);
    // The sound devices: the system's MMDevice enumerator.
    HRESULT (*create_device_enumerator)(IMMDeviceEnumerator** enumerator);
    // The desktop in 8-bit BGRA, and in 16-bit float scRGB (DuplicateOutput1 with that one format).
    HRESULT (*duplicate_output)(IDXGIOutput1* output, ID3D11Device* device, IDXGIOutputDuplication** duplication);
    HRESULT (*duplicate_output_float)(IDXGIOutput5* output, ID3D11Device* device,
                                      IDXGIOutputDuplication** duplication);
    // The display's colour description (primaries, white point, luminance range).
    HRESULT (*describe_output)(IDXGIOutput6* output, DXGI_OUTPUT_DESC1* desc);
    // Why a device stopped working (removed by a driver update, reset, a GPU switch); S_OK while
    // it works.
    HRESULT (*device_removed_reason)(ID3D11Device* device);
};

// Never null. An entry point the system lacks answers HRESULT_FROM_WIN32(ERROR_PROC_NOT_FOUND).
const RecordPlatform* record_platform(void);
// Null restores the system's table. Replace only while no recording or probe runs.
void record_platform_replace(const RecordPlatform* platform);
