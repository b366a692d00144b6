// A stand-in for the platform's source reader, which cannot read MP4 files under Wine: each
// script stands for one file, with its streams, their current types and the reads the test
// wants answered. Like the real reader it opens its file (read access, read sharing only) when
// created and keeps it open until released. Installed through the recording's platform table;
// samples and buffers are the real Media Foundation ones.
#pragma once
#define WIN32_LEAN_AND_MEAN
#include <windows.h>
#include <mfapi.h>
#include <mferror.h>
#include <mfidl.h>
#include <mfreadwrite.h>

#include <string.h>

#include <string>
#include <vector>

#include "record/record_platform.h"
#include "tests/support/fake_com.h"

// One answer of ReadSample. With bytes a sample comes back (time and duration as its own);
// without, none does and time is the time stamp reported (a gap, or with the end flag the end).
struct FakeRead {
    LONGLONG time, duration;
    const char* bytes;
    DWORD flags;
    HRESULT hr;
};

struct FakeReaderStream {
    IMFMediaType* type;  // the current type; the script holds a reference until fake_reader_release
    std::vector<FakeRead> reads;  // past the last one the stream reports its end
    // Seen:
    int selected;
    size_t next;
};

struct FakeReaderScript {
    std::wstring path;  // the file this script answers for (compared without case)
    HRESULT create = S_OK;
    std::vector<FakeReaderStream> streams;
    // Seen:
    LONG live = 0;  // readers of this script not yet released
    int created_with_attributes = -1;  // whether the last creation was given an attribute store
    std::vector<IMFMediaType*> asked;  // the types SetCurrentMediaType was given, held until release
};

inline std::vector<FakeReaderScript*> g_fake_reader_scripts;

// A stream of the script for the reader's index (a number or one of the "first" aliases); -1 when
// there is none.
inline int fake_reader_resolve(const FakeReaderScript* script, DWORD index)
{
    GUID wanted = GUID_NULL;
    if (index == (DWORD)MF_SOURCE_READER_FIRST_VIDEO_STREAM) wanted = MFMediaType_Video;
    else if (index == (DWORD)MF_SOURCE_READER_FIRST_AUDIO_STREAM) wanted = MFMediaType_Audio;
    else return index < script->streams.size() ? (int)index : -1;
    for (size_t i = 0; i < script->streams.size(); i++) {
        GUID major = GUID_NULL;
        script->streams[i].type->GetGUID(MF_MT_MAJOR_TYPE, &major);
        if (major == wanted) return (int)i;
    }
    return -1;
}

class FakeSourceReader : public FakeCom<IMFSourceReader> {
public:
    FakeSourceReader(FakeReaderScript* s, HANDLE f) : FakeCom(&s->live), script(s), file(f) {}
    virtual ~FakeSourceReader() { CloseHandle(file); }
    HRESULT STDMETHODCALLTYPE GetStreamSelection(DWORD index, WINBOOL* selected) override
    {
        int i = fake_reader_resolve(script, index);
        if (i < 0) return MF_E_INVALIDSTREAMNUMBER;
        *selected = script->streams[i].selected;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE SetStreamSelection(DWORD index, WINBOOL selected) override
    {
        if (index == (DWORD)MF_SOURCE_READER_ALL_STREAMS) {
            for (FakeReaderStream& s : script->streams) s.selected = selected != 0;
            return S_OK;
        }
        int i = fake_reader_resolve(script, index);
        if (i < 0) return MF_E_INVALIDSTREAMNUMBER;
        script->streams[i].selected = selected != 0;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE GetNativeMediaType(DWORD, DWORD, IMFMediaType** type) override
    {
        *type = nullptr;
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE GetCurrentMediaType(DWORD index, IMFMediaType** type) override
    {
        *type = nullptr;
        int i = fake_reader_resolve(script, index);
        if (i < 0) return MF_E_INVALIDSTREAMNUMBER;
        *type = script->streams[i].type;
        (*type)->AddRef();
        return S_OK;
    }
    // Remembers what was asked; the current type stays the one the script gave, so a test decides
    // what the reader delivers.
    HRESULT STDMETHODCALLTYPE SetCurrentMediaType(DWORD index, DWORD*, IMFMediaType* type) override
    {
        if (fake_reader_resolve(script, index) < 0) return MF_E_INVALIDSTREAMNUMBER;
        type->AddRef();
        script->asked.push_back(type);
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE SetCurrentPosition(REFGUID, REFPROPVARIANT) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE ReadSample(DWORD index, DWORD, DWORD* actual, DWORD* flags, LONGLONG* time,
                                         IMFSample** sample) override
    {
        *sample = nullptr;
        *flags = 0;
        *time = 0;
        int i = index == (DWORD)MF_SOURCE_READER_ANY_STREAM ? earliest_selected() : fake_reader_resolve(script, index);
        if (i < 0) return MF_E_INVALIDSTREAMNUMBER;
        FakeReaderStream& stream = script->streams[i];
        if (!stream.selected) return MF_E_INVALIDREQUEST;
        if (actual) *actual = (DWORD)i;
        if (stream.next >= stream.reads.size()) {
            *flags = MF_SOURCE_READERF_ENDOFSTREAM;
            return S_OK;
        }
        const FakeRead& read = stream.reads[stream.next++];
        *flags = read.flags;
        *time = read.time;
        if (FAILED(read.hr) || !read.bytes) return read.hr;
        return fake_reader_sample(read, sample);
    }
    HRESULT STDMETHODCALLTYPE Flush(DWORD) override { return S_OK; }
    HRESULT STDMETHODCALLTYPE GetServiceForStream(DWORD, REFGUID, REFIID, void** out) override
    {
        *out = nullptr;
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE GetPresentationAttribute(DWORD, REFGUID, PROPVARIANT*) override { return E_NOTIMPL; }

private:
    static LONGLONG next_time(const FakeReaderStream& s)
    {
        return s.next < s.reads.size() ? s.reads[s.next].time : MAXLONGLONG;
    }
    // The selected stream whose next answer comes first, as the real reader interleaves them.
    int earliest_selected()
    {
        int best = -1;
        for (size_t i = 0; i < script->streams.size(); i++) {
            const FakeReaderStream& s = script->streams[i];
            if (s.selected && (best < 0 || next_time(s) < next_time(script->streams[best]))) best = (int)i;
        }
        return best;
    }
    static HRESULT fake_reader_sample(const FakeRead& read, IMFSample** out)
    {
        const RecordPlatform* mf = record_platform();
        DWORD size = (DWORD)strlen(read.bytes);
        IMFMediaBuffer* buffer = nullptr;
        BYTE* bytes = nullptr;
        HRESULT hr = mf->create_memory_buffer(size ? size : 1, &buffer);
        if (SUCCEEDED(hr)) hr = buffer->Lock(&bytes, nullptr, nullptr);
        if (SUCCEEDED(hr)) {
            memcpy(bytes, read.bytes, size);
            buffer->Unlock();
            hr = buffer->SetCurrentLength(size);
        }
        if (SUCCEEDED(hr)) hr = mf->create_sample(out);
        if (SUCCEEDED(hr)) hr = (*out)->AddBuffer(buffer);
        if (SUCCEEDED(hr)) hr = (*out)->SetSampleTime(read.time);
        if (SUCCEEDED(hr)) hr = (*out)->SetSampleDuration(read.duration);
        if (FAILED(hr) && *out) {
            (*out)->Release();
            *out = nullptr;
        }
        if (buffer) buffer->Release();
        return hr;
    }

    FakeReaderScript* script;
    HANDLE file;
};

inline HRESULT WINAPI fake_create_source_reader(LPCWSTR url, IMFAttributes* attributes, IMFSourceReader** reader)
{
    *reader = nullptr;
    FakeReaderScript* script = nullptr;
    for (FakeReaderScript* s : g_fake_reader_scripts)
        if (url && lstrcmpiW(s->path.c_str(), url) == 0) script = s;
    if (!script) return MF_E_UNSUPPORTED_BYTESTREAM_TYPE;
    script->created_with_attributes = attributes != nullptr;
    if (FAILED(script->create)) return script->create;
    HANDLE file = CreateFileW(url, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return HRESULT_FROM_WIN32(GetLastError());
    *reader = new FakeSourceReader(script, file);
    return S_OK;
}

// Puts the fake reader into a platform table (a copy of the system's, given to
// record_platform_replace by the test); each script answers for its own path.
inline void fake_reader_seam(RecordPlatform* platform, std::vector<FakeReaderScript*> scripts)
{
    g_fake_reader_scripts = scripts;
    platform->create_source_reader = fake_create_source_reader;
}

// Lets go of the media types the scripts hold and the readers were given.
inline void fake_reader_release(FakeReaderScript* script)
{
    for (FakeReaderStream& s : script->streams) {
        if (s.type) s.type->Release();
        s.type = nullptr;
    }
    for (IMFMediaType* t : script->asked) t->Release();
    script->asked.clear();
    g_fake_reader_scripts.clear();
}
