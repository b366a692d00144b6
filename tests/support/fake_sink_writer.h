// A stand-in for the platform's MP4 sink writer, which Wine lacks: it records the streams and
// samples it is given, answers each call with what the test scripted, and, like the real one,
// holds its file open from creation until it is released. Installed through the recording's
// platform table; the rest of Media Foundation (attributes, media types, buffers, samples) is
// the real one.
#pragma once
#define WIN32_LEAN_AND_MEAN
#include <windows.h>
#include <mfapi.h>
#include <mfidl.h>
#include <mfreadwrite.h>
#include <mferror.h>
#include <mftransform.h>

#include <string>
#include <vector>

#include "record/record_platform.h"
#include "tests/support/fake_com.h"

struct FakeSample {
    DWORD stream;
    LONGLONG time, duration;
    std::string bytes;
};

struct FakeTransform {
    const wchar_t* name;  // null: the transform has no friendly name
    UINT32 async;
};

// What the fake writers answer and what they were given. One script per test, shared by every
// writer created while it is installed.
struct FakeWriterScript {
    HRESULT create = S_OK, add_stream = S_OK, set_input = S_OK, begin = S_OK, write = S_OK, finalize = S_OK;
    DWORD create_delay_ms = 0;              // to keep a probe busy while another thread asks
    std::vector<FakeTransform> transforms;  // the chain GetTransformForStream reports
    DWORD refuse_from_stream = 0;           // add_stream and set_input answer for this stream and later ones
    std::string finalized_bytes;            // what a successful Finalize leaves in the file (nothing when empty)
    // Seen:
    LONG created = 0;  // creation attempts
    LONG live = 0;     // writers, transforms and attribute stores of ours not yet released
    std::vector<std::wstring> paths;
    std::vector<IMFMediaType*> outputs, inputs;  // held until fake_writer_uninstall
    UINT32 hardware_transforms = 0, throttling_disabled = 0;
    GUID container = GUID_NULL;
    std::vector<FakeSample> samples;
    int finalized = 0;
};

inline FakeWriterScript* g_fake_writer_script = nullptr;

class FakeTransformObject : public FakeCom<IMFTransform> {
public:
    FakeTransformObject(FakeWriterScript* s, const FakeTransform& t) : FakeCom(&s->live)
    {
        record_platform()->create_attributes(&attributes, 2);
        attributes->SetUINT32(MF_TRANSFORM_ASYNC, t.async);
        if (t.name) attributes->SetString(MFT_FRIENDLY_NAME_Attribute, t.name);
    }
    virtual ~FakeTransformObject() { attributes->Release(); }
    HRESULT STDMETHODCALLTYPE GetAttributes(IMFAttributes** out) override
    {
        *out = attributes;
        attributes->AddRef();
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE GetStreamLimits(DWORD*, DWORD*, DWORD*, DWORD*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetStreamCount(DWORD*, DWORD*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetStreamIDs(DWORD, DWORD*, DWORD, DWORD*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetInputStreamInfo(DWORD, MFT_INPUT_STREAM_INFO*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetOutputStreamInfo(DWORD, MFT_OUTPUT_STREAM_INFO*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetInputStreamAttributes(DWORD, IMFAttributes**) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetOutputStreamAttributes(DWORD, IMFAttributes**) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE DeleteInputStream(DWORD) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE AddInputStreams(DWORD, DWORD*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetInputAvailableType(DWORD, DWORD, IMFMediaType**) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetOutputAvailableType(DWORD, DWORD, IMFMediaType**) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE SetInputType(DWORD, IMFMediaType*, DWORD) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE SetOutputType(DWORD, IMFMediaType*, DWORD) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetInputCurrentType(DWORD, IMFMediaType**) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetOutputCurrentType(DWORD, IMFMediaType**) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetInputStatus(DWORD, DWORD*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetOutputStatus(DWORD*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE SetOutputBounds(LONGLONG, LONGLONG) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE ProcessEvent(DWORD, IMFMediaEvent*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE ProcessMessage(MFT_MESSAGE_TYPE, ULONG_PTR) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE ProcessInput(DWORD, IMFSample*, DWORD) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE ProcessOutput(DWORD, DWORD, MFT_OUTPUT_DATA_BUFFER*, DWORD*) override
    {
        return E_NOTIMPL;
    }

private:
    IMFAttributes* attributes = nullptr;
};

class FakeSinkWriter : public FakeCom<IMFSinkWriterEx, IMFSinkWriter> {
public:
    FakeSinkWriter(FakeWriterScript* s, HANDLE f) : FakeCom(&s->live), script(s), file(f) {}
    virtual ~FakeSinkWriter() { CloseHandle(file); }
    HRESULT STDMETHODCALLTYPE AddStream(IMFMediaType* type, DWORD* index) override
    {
        *index = (DWORD)script->outputs.size();
        if (FAILED(script->add_stream) && *index >= script->refuse_from_stream) return script->add_stream;
        type->AddRef();
        script->outputs.push_back(type);
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE SetInputMediaType(DWORD stream, IMFMediaType* type, IMFAttributes*) override
    {
        if (FAILED(script->set_input) && stream >= script->refuse_from_stream) return script->set_input;
        type->AddRef();
        script->inputs.push_back(type);
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE BeginWriting() override { return script->begin; }
    HRESULT STDMETHODCALLTYPE WriteSample(DWORD stream, IMFSample* sample) override
    {
        if (FAILED(script->write)) return script->write;
        FakeSample seen = {stream, 0, 0, {}};
        sample->GetSampleTime(&seen.time);
        sample->GetSampleDuration(&seen.duration);
        IMFMediaBuffer* buffer = nullptr;
        if (SUCCEEDED(sample->ConvertToContiguousBuffer(&buffer))) {
            BYTE* bytes = nullptr;
            DWORD length = 0;
            if (SUCCEEDED(buffer->Lock(&bytes, nullptr, &length))) {
                seen.bytes.assign((const char*)bytes, length);
                buffer->Unlock();
            }
            buffer->Release();
        }
        script->samples.push_back(seen);
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE SendStreamTick(DWORD, LONGLONG) override { return S_OK; }
    HRESULT STDMETHODCALLTYPE PlaceMarker(DWORD, void*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE NotifyEndOfSegment(DWORD) override { return S_OK; }
    HRESULT STDMETHODCALLTYPE Flush(DWORD) override { return S_OK; }
    HRESULT STDMETHODCALLTYPE Finalize() override
    {
        if (FAILED(script->finalize)) return script->finalize;
        DWORD put = 0;
        if (!script->finalized_bytes.empty() &&
            !WriteFile(file, script->finalized_bytes.data(), (DWORD)script->finalized_bytes.size(), &put, nullptr))
            return HRESULT_FROM_WIN32(GetLastError());
        script->finalized++;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE GetServiceForStream(DWORD, REFGUID, REFIID, void** out) override
    {
        *out = nullptr;
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE GetStatistics(DWORD, MF_SINK_WRITER_STATISTICS*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetTransformForStream(DWORD, DWORD index, GUID* category, IMFTransform** out) override
    {
        *out = nullptr;
        if (index >= script->transforms.size()) return MF_E_INVALIDINDEX;
        if (category) *category = MFT_CATEGORY_VIDEO_ENCODER;
        *out = new FakeTransformObject(script, script->transforms[index]);
        return S_OK;
    }

private:
    FakeWriterScript* script;
    HANDLE file;
};

inline HRESULT WINAPI fake_create_sink_writer(LPCWSTR url, IMFByteStream*, IMFAttributes* attributes,
                                              IMFSinkWriter** writer)
{
    FakeWriterScript* script = g_fake_writer_script;
    *writer = nullptr;
    InterlockedIncrement(&script->created);
    if (script->create_delay_ms) Sleep(script->create_delay_ms);
    script->paths.push_back(url);
    if (attributes) {
        attributes->GetGUID(MF_TRANSCODE_CONTAINERTYPE, &script->container);
        attributes->GetUINT32(MF_READWRITE_ENABLE_HARDWARE_TRANSFORMS, &script->hardware_transforms);
        attributes->GetUINT32(MF_SINK_WRITER_DISABLE_THROTTLING, &script->throttling_disabled);
    }
    if (FAILED(script->create)) return script->create;
    // Held without delete sharing, as the real writer holds its file: removing it before the
    // writer is released fails.
    HANDLE file = CreateFileW(url, GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return HRESULT_FROM_WIN32(GetLastError());
    *writer = new FakeSinkWriter(script, file);
    return S_OK;
}

// Puts the fake writer into a platform table (a copy of the system's, given to
// record_platform_replace by the test).
inline void fake_writer_seam(RecordPlatform* platform, FakeWriterScript* script)
{
    g_fake_writer_script = script;
    platform->create_sink_writer = fake_create_sink_writer;
}

// Lets go of the media types the writers were given.
inline void fake_writer_release(FakeWriterScript* script)
{
    for (IMFMediaType* t : script->outputs) t->Release();
    for (IMFMediaType* t : script->inputs) t->Release();
    script->outputs.clear();
    script->inputs.clear();
    g_fake_writer_script = nullptr;
}
