// A stand-in for the platform's MP4 sink writer, which Wine lacks: it records the streams and
// samples it is given, answers each call with what the test scripted, and, like the real one,
// holds its file open from creation until it is released. Installed through the recording's
// platform table; the rest of Media Foundation (attributes, media types, buffers, samples) is
// the real one.
//
// What it does as the real writer does (L = learn.microsoft.com/windows/win32/api/mfreadwrite/):
// - WriteSample before BeginWriting: MF_E_INVALIDREQUEST (L nf-mfreadwrite-imfsinkwriter-writesample).
// - BeginWriting with no stream, or a second time: MF_E_INVALIDREQUEST (...-beginwriting).
// - SetInputMediaType or WriteSample on a stream that was not added: MF_E_INVALIDSTREAMNUMBER
//   (...-setinputmediatype).
// - A sample without a time stamp: MF_E_NO_SAMPLE_TIMESTAMP (L/api/mfidl/nf-mfidl-imfstreamsink-processsample).
// - Finalize when a stream received no sample: MF_E_SINK_NO_SAMPLES_PROCESSED, and the file is
//   not written (reported in github.com/naudio/NAudio/issues/700; GetStatistics answers the same
//   for such a stream, github.com/filoe/cscore/issues/385).
// - WriteSample does the encoder's work on the calling thread: a synchronous software encoder, or
//   a colour converter the writer inserted, takes its time per frame even with throttling off, and
//   with throttling on the writer blocks the caller while the encoder is behind
//   (L/medfound/mf-sink-writer-disable-throttling). video_write_ms and the stall model both.
// Not documented, modelled the way the documentation points (marked so where they are checked):
// - WriteSample and Finalize after Finalize "will fail" (...-finalize); the code is not given,
//   MF_E_INVALIDREQUEST is answered here.
// - Whether two threads may call one writer at once is not documented: overlapping calls are
//   counted, so a test can require that there are none.
// Not modelled: hardware encoders' asynchronous errors, B-frame reordering, interleaving waits
// between streams.
#pragma once
#define WIN32_LEAN_AND_MEAN
#include <windows.h>
#include <mfapi.h>
#include <mfidl.h>
#include <mfreadwrite.h>
#include <mferror.h>
#include <mftransform.h>

#include <stdio.h>

#include <string>
#include <vector>

#include "record/record_platform.h"
#include "tests/support/fake_com.h"

struct FakeSample {
    DWORD stream;
    LONGLONG time, duration;
    std::string bytes;
    LONGLONG written_at = 0;  // performance counter when WriteSample returned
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
    // Creation, once counted in `created`, waits until create_gate is set (at most a minute, so a
    // broken test cannot hang): the file is still being made for as long as the test wants.
    HANDLE create_gate = nullptr;
    std::vector<FakeTransform> transforms;  // the chain GetTransformForStream reports
    DWORD refuse_from_stream = 0;           // add_stream and set_input answer for this stream and later ones
    std::string finalized_bytes;            // what a successful Finalize leaves in the file (nothing when empty)
    // The encoder's time on the calling thread: every video WriteSample takes video_write_ms, and
    // the video sample numbered stall_at (0 is the first) takes stall_ms more.
    DWORD video_write_ms = 0, stall_ms = 0;
    size_t stall_at = 0;
    // Finalize waits until finalize_gate is set, for at most finalize_ms (a long file, a slow disk);
    // finalize_entered is set as it starts waiting.
    DWORD finalize_ms = 0;
    HANDLE finalize_gate = nullptr, finalize_entered = nullptr;
    // Keep each sample's bytes (a measurement keeps only the first pixel, so the copy of whole
    // frames is not counted as the recording's cost).
    bool keep_bytes = true;
    // Seen:
    LONG created = 0;  // creation attempts
    LONG live = 0;     // writers, transforms and attribute stores of ours not yet released
    std::vector<std::wstring> paths;
    std::vector<IMFMediaType*> outputs, inputs;  // held until fake_writer_uninstall
    UINT32 hardware_transforms = 0, throttling_disabled = 0;
    GUID container = GUID_NULL;
    std::vector<FakeSample> samples;
    int finalized = 0;
    std::vector<std::string> refused;  // calls the real writer refuses, with the code it answers
    LONG overlapping = 0;              // calls that came while another call of the same writer ran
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
        Call call(this);
        *index = (DWORD)streams.size();  // each writer numbers its own streams from 0
        if (FAILED(script->add_stream) && *index >= script->refuse_from_stream) return script->add_stream;
        GUID major = GUID_NULL;
        type->GetGUID(MF_MT_MAJOR_TYPE, &major);
        type->AddRef();
        script->outputs.push_back(type);
        streams.push_back({major == MFMediaType_Video, 0});
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE SetInputMediaType(DWORD stream, IMFMediaType* type, IMFAttributes*) override
    {
        Call call(this);
        if (stream >= streams.size()) return refuse("SetInputMediaType on a stream not added", MF_E_INVALIDSTREAMNUMBER);
        if (FAILED(script->set_input) && stream >= script->refuse_from_stream) return script->set_input;
        type->AddRef();
        script->inputs.push_back(type);
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE BeginWriting() override
    {
        Call call(this);
        if (streams.empty()) return refuse("BeginWriting without a stream", MF_E_INVALIDREQUEST);
        if (state != FRESH) return refuse("BeginWriting a second time", MF_E_INVALIDREQUEST);
        if (FAILED(script->begin)) return script->begin;
        state = WRITING;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE WriteSample(DWORD stream, IMFSample* sample) override
    {
        Call call(this);
        if (state == FRESH) return refuse("WriteSample before BeginWriting", MF_E_INVALIDREQUEST);
        if (state == FINALIZED) return refuse("WriteSample after Finalize", MF_E_INVALIDREQUEST);
        if (stream >= streams.size()) return refuse("WriteSample on a stream not added", MF_E_INVALIDSTREAMNUMBER);
        FakeSample seen = {stream, 0, 0, {}};
        if (FAILED(sample->GetSampleTime(&seen.time)))
            return refuse("WriteSample without a time stamp", MF_E_NO_SAMPLE_TIMESTAMP);
        if (FAILED(script->write)) return script->write;
        sample->GetSampleDuration(&seen.duration);
        IMFMediaBuffer* buffer = nullptr;
        if (SUCCEEDED(sample->ConvertToContiguousBuffer(&buffer))) {
            BYTE* bytes = nullptr;
            DWORD length = 0;
            if (SUCCEEDED(buffer->Lock(&bytes, nullptr, &length))) {
                seen.bytes.assign((const char*)bytes, script->keep_bytes || length < 4 ? length : 4);
                buffer->Unlock();
            }
            buffer->Release();
        }
        if (streams[stream].video) encode_time(streams[stream].samples);
        streams[stream].samples++;
        LARGE_INTEGER now;
        QueryPerformanceCounter(&now);
        seen.written_at = now.QuadPart;
        script->samples.push_back(seen);
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE SendStreamTick(DWORD, LONGLONG) override { return S_OK; }
    HRESULT STDMETHODCALLTYPE PlaceMarker(DWORD, void*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE NotifyEndOfSegment(DWORD) override { return S_OK; }
    HRESULT STDMETHODCALLTYPE Flush(DWORD) override { return S_OK; }
    HRESULT STDMETHODCALLTYPE Finalize() override
    {
        Call call(this);
        if (state == FRESH) return refuse("Finalize before BeginWriting", MF_E_INVALIDREQUEST);
        if (state == FINALIZED) return refuse("Finalize a second time", MF_E_INVALIDREQUEST);
        if (script->finalize_entered) SetEvent(script->finalize_entered);
        if (script->finalize_gate) WaitForSingleObject(script->finalize_gate, script->finalize_ms);
        else if (script->finalize_ms) Sleep(script->finalize_ms);
        state = FINALIZED;
        if (FAILED(script->finalize)) return script->finalize;
        for (const Stream& s : streams)
            if (s.samples == 0) return refuse("Finalize with a stream that received no sample", MF_E_SINK_NO_SAMPLES_PROCESSED);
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
    enum State { FRESH, WRITING, FINALIZED };
    struct Stream {
        bool video;
        size_t samples;
    };
    // Counts a call that starts while another one of this writer runs.
    struct Call {
        explicit Call(FakeSinkWriter* w) : writer(w)
        {
            if (InterlockedIncrement(&writer->calls) > 1) InterlockedIncrement(&writer->script->overlapping);
        }
        ~Call() { InterlockedDecrement(&writer->calls); }
        FakeSinkWriter* writer;
    };

    HRESULT refuse(const char* what, HRESULT code)
    {
        char line[160];
        snprintf(line, sizeof line, "%s (0x%08lX)", what, (unsigned long)code);
        script->refused.push_back(line);
        return code;
    }
    // The encoder works on the caller's thread.
    void encode_time(size_t index)
    {
        DWORD ms = script->video_write_ms + (index == script->stall_at ? script->stall_ms : 0);
        if (ms) Sleep(ms);
    }

    FakeWriterScript* script;
    HANDLE file;
    State state = FRESH;
    std::vector<Stream> streams;
    volatile LONG calls = 0;
};

inline HRESULT WINAPI fake_create_sink_writer(LPCWSTR url, IMFByteStream*, IMFAttributes* attributes,
                                              IMFSinkWriter** writer)
{
    FakeWriterScript* script = g_fake_writer_script;
    *writer = nullptr;
    InterlockedIncrement(&script->created);
    if (script->create_gate) WaitForSingleObject(script->create_gate, 60000);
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
