// The sound remux, once per recording on the recording thread (COM and Media Foundation started):
// a source reader on the finished MP4 and one on its WAV sidecar, one sink writer on
// "<mp4>.remux.tmp". Only a temporary file the writer has finalised is renamed over the MP4;
// every other ending removes it, so the recording is never worse off than before.
#include "media/remux.h"

#define WIN32_LEAN_AND_MEAN
#include <windows.h>
#include <mfapi.h>
#include <mferror.h>
#include <mfidl.h>
#include <mfreadwrite.h>

#include "base/com.h"
#include "base/heap.h"
#include "base/log.h"
#include "base/types.h"
#include "media/remux_rules.h"
#include "record/audio_capture.h"
#include "record/encoder_probe.h"
#include "record/record_platform.h"

namespace {

// One input of the output file: where its samples come from and which writer stream takes them.
struct RemuxInput {
    IMFSourceReader* reader;
    DWORD read_stream;  // MF_SOURCE_READER_FIRST_VIDEO_STREAM or _FIRST_AUDIO_STREAM
    DWORD write_stream;
    RemuxStream state;
    const wchar_t* path;  // borrowed, for the log
    DWORD written;        // samples handed to the writer
};

int file_exists(const wchar_t* path)
{
    if (!path || !path[0]) return 0;
    DWORD attributes = GetFileAttributesW(path);
    return attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY);
}

// 1 when nothing is left at the path (it was removed or never there).
int remove_file(const wchar_t* path)
{
    if (DeleteFileW(path)) return 1;
    DWORD error = GetLastError();
    return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND;
}

HRESULT select_only(IMFSourceReader* reader, DWORD stream)
{
    HRESULT hr = reader->SetStreamSelection(MF_SOURCE_READER_ALL_STREAMS, FALSE);
    if (SUCCEEDED(hr)) hr = reader->SetStreamSelection(stream, TRUE);
    return hr;
}

// The sidecar as 16-bit PCM. The reader's answer to the request is not trusted: the type it
// then reports must say so, or the AAC encoder would be fed something else.
HRESULT sound_source_type(IMFSourceReader* reader, IMFMediaType** type)
{
    IMFMediaType* wanted = nullptr;
    GUID major = GUID_NULL, subtype = GUID_NULL;
    HRESULT hr = select_only(reader, MF_SOURCE_READER_FIRST_AUDIO_STREAM);
    if (FAILED(hr)) goto done;
    hr = record_platform()->create_media_type(&wanted);
    if (SUCCEEDED(hr)) hr = wanted->SetGUID(MF_MT_MAJOR_TYPE, MFMediaType_Audio);
    if (SUCCEEDED(hr)) hr = wanted->SetGUID(MF_MT_SUBTYPE, MFAudioFormat_PCM);
    if (SUCCEEDED(hr)) hr = wanted->SetUINT32(MF_MT_AUDIO_BITS_PER_SAMPLE, 16);
    if (FAILED(hr)) goto done;
    reader->SetCurrentMediaType(MF_SOURCE_READER_FIRST_AUDIO_STREAM, nullptr, wanted);
    hr = reader->GetCurrentMediaType(MF_SOURCE_READER_FIRST_AUDIO_STREAM, type);
    if (FAILED(hr)) goto done;
    (*type)->GetGUID(MF_MT_MAJOR_TYPE, &major);
    (*type)->GetGUID(MF_MT_SUBTYPE, &subtype);
    if (major != MFMediaType_Audio || subtype != MFAudioFormat_PCM ||
        MFGetAttributeUINT32(*type, MF_MT_AUDIO_BITS_PER_SAMPLE, 0) != 16) {
        com_release(type);
        hr = MF_E_INVALIDMEDIATYPE;
    }
done:
    com_release(&wanted);
    return hr;
}

HRESULT copy_uint32(IMFMediaType* to, IMFMediaType* from, REFGUID key)
{
    UINT32 value = 0;
    if (FAILED(from->GetUINT32(key, &value))) return S_OK;
    return to->SetUINT32(key, value);
}

HRESULT copy_uint64(IMFMediaType* to, IMFMediaType* from, REFGUID key)
{
    UINT64 value = 0;
    if (FAILED(from->GetUINT64(key, &value))) return S_OK;
    return to->SetUINT64(key, value);
}

// The visible area's size where the source gives a usable display aperture (an H.264 stream
// codes 1080 lines as 1088), else the coded frame size.
HRESULT set_frame_size(IMFMediaType* type, IMFMediaType* source)
{
    UINT8 aperture[16];
    UINT32 size = 0;
    uint32_t width = 0, height = 0;
    if (SUCCEEDED(source->GetBlobSize(MF_MT_MINIMUM_DISPLAY_APERTURE, &size)) && size == sizeof aperture &&
        SUCCEEDED(source->GetBlob(MF_MT_MINIMUM_DISPLAY_APERTURE, aperture, sizeof aperture, &size)) &&
        remux_frame_size_from_aperture(aperture, size, &width, &height))
        return MFSetAttributeSize(type, MF_MT_FRAME_SIZE, width, height);
    return copy_uint64(type, source, MF_MT_FRAME_SIZE);
}

// The codec's private data under MF_MT_MPEG_SEQUENCE_HEADER: the source's own, or its MP4
// sample description put in an stsd box. *missing is set when the source has neither.
HRESULT set_private_data(IMFMediaType* type, IMFMediaType* source, int* missing)
{
    UINT8* box = nullptr;
    UINT32 size = 0, got = 0;
    size_t total = 0;
    HRESULT hr = S_OK;
    if (SUCCEEDED(source->GetBlobSize(MF_MT_MPEG_SEQUENCE_HEADER, &size))) {
        box = (UINT8*)heap_alloc(size ? size : 1);
        if (!box) return E_OUTOFMEMORY;
        hr = source->GetBlob(MF_MT_MPEG_SEQUENCE_HEADER, box, size, &got);
        if (SUCCEEDED(hr)) hr = type->SetBlob(MF_MT_MPEG_SEQUENCE_HEADER, box, got);
        heap_free(box);
        return hr;
    }
    if (FAILED(source->GetBlobSize(MF_MT_MPEG4_SAMPLE_DESCRIPTION, &size))) {
        *missing = 1;
        return MF_E_INVALIDMEDIATYPE;
    }
    total = (size_t)size + REMUX_STSD_HEADER;
    box = (UINT8*)heap_alloc(total);
    if (!box) return E_OUTOFMEMORY;
    hr = source->GetBlob(MF_MT_MPEG4_SAMPLE_DESCRIPTION, box + REMUX_STSD_HEADER, size, &got);
    if (SUCCEEDED(hr)) {
        total = remux_stsd_wrap(box, total, got);
        hr = total ? type->SetBlob(MF_MT_MPEG_SEQUENCE_HEADER, box, (UINT32)total) : MF_E_INVALIDMEDIATYPE;
    }
    heap_free(box);
    return hr;
}

// The compressed video type, built afresh from the source's so that only what the MP4 sink
// needs to copy the samples through is carried over; the attributes go in this order.
HRESULT video_copy_type(IMFMediaType* type, IMFMediaType* source, int* missing_private_data)
{
    static const GUID* const copied[] = {
        &MF_MT_AVG_BITRATE,         &MF_MT_VIDEO_PRIMARIES, &MF_MT_TRANSFER_FUNCTION, &MF_MT_YUV_MATRIX,
        &MF_MT_VIDEO_NOMINAL_RANGE, &MF_MT_MPEG2_PROFILE,   &MF_MT_MPEG2_LEVEL,
    };
    GUID subtype = GUID_NULL;
    UINT32 numerator = 0, denominator = 0;
    HRESULT hr = type->SetGUID(MF_MT_MAJOR_TYPE, MFMediaType_Video);
    if (SUCCEEDED(hr) && SUCCEEDED(source->GetGUID(MF_MT_SUBTYPE, &subtype))) hr = type->SetGUID(MF_MT_SUBTYPE, subtype);
    if (SUCCEEDED(hr)) hr = type->SetUINT32(MF_MT_INTERLACE_MODE, MFVideoInterlace_Progressive);
    if (SUCCEEDED(hr)) hr = set_frame_size(type, source);
    if (SUCCEEDED(hr)) hr = copy_uint64(type, source, MF_MT_FRAME_RATE);
    if (SUCCEEDED(hr)) {
        if (FAILED(MFGetAttributeRatio(source, MF_MT_PIXEL_ASPECT_RATIO, &numerator, &denominator))) {
            numerator = 1;
            denominator = 1;
        }
        hr = MFSetAttributeRatio(type, MF_MT_PIXEL_ASPECT_RATIO, numerator, denominator);
    }
    for (const GUID* key : copied)
        if (SUCCEEDED(hr)) hr = copy_uint32(type, source, *key);
    if (SUCCEEDED(hr)) hr = set_private_data(type, source, missing_private_data);
    return hr;
}

// Reads one sample of the input and hands it to the writer unchanged. A read that fails (or
// reports a reader error) or a refused write fails the remux: the output would lack part of the
// recording, and it must not replace the MP4.
HRESULT pump_one(RemuxInput* input, IMFSinkWriter* writer)
{
    IMFSample* sample = nullptr;
    DWORD actual = 0, flags = 0;
    LONGLONG time = 0;
    HRESULT hr = input->reader->ReadSample(input->read_stream, 0, &actual, &flags, &time, &sample);
    if (SUCCEEDED(hr) && (flags & MF_SOURCE_READERF_ERROR)) hr = E_FAIL;
    if (FAILED(hr)) {
        log_write(L"remux: reading %s failed (0x%08lX)", input->path, (unsigned long)hr);
        goto done;
    }
    if (sample) {
        LONGLONG own = 0;
        if (SUCCEEDED(sample->GetSampleTime(&own))) time = own;
        hr = writer->WriteSample(input->write_stream, sample);
        if (FAILED(hr)) {
            log_write(L"remux: a sample of %s could not be written (0x%08lX)", input->path, (unsigned long)hr);
            goto done;
        }
        input->written++;
    }
    remux_stream_read(&input->state, sample != nullptr, time, (flags & MF_SOURCE_READERF_ENDOFSTREAM) != 0);
done:
    com_release(&sample);
    return hr;
}

HRESULT interleave(RemuxInput* video, RemuxInput* sound, IMFSinkWriter* writer)
{
    for (;;) {
        RemuxPick pick = remux_pick(&video->state, &sound->state);
        if (pick == REMUX_DONE) return S_OK;
        HRESULT hr = pump_one(pick == REMUX_VIDEO ? video : sound, writer);
        if (FAILED(hr)) return hr;
    }
}

}  // namespace

int remux_from_sidecar(const wchar_t* mp4_path, const wchar_t* wav_path)
{
    const RecordPlatform* mf = record_platform();
    ULONGLONG start = GetTickCount64();
    wchar_t temp_path[PATH_CAP];
    IMFAttributes* reader_attributes = nullptr;
    IMFAttributes* writer_attributes = nullptr;
    IMFSourceReader* video_reader = nullptr;
    IMFSourceReader* sound_reader = nullptr;
    IMFSinkWriter* writer = nullptr;
    IMFMediaType* source_video = nullptr;
    IMFMediaType* source_sound = nullptr;
    IMFMediaType* video_type = nullptr;
    IMFMediaType* aac_type = nullptr;
    DWORD video_stream = 0, sound_stream = 0;
    RemuxInput video, sound;
    UINT32 rate = 0, channels = 0;
    int missing_private_data = 0, replaced = 0;
    HRESULT hr = E_FAIL;

    if (!file_exists(mp4_path) || !file_exists(wav_path)) return 0;
    if (!remux_temp_path(temp_path, PATH_CAP, mp4_path)) return 0;
    // Whatever lies at the temporary name is not ours: an earlier attempt may have died half-way.
    if (!remove_file(temp_path)) {
        log_write(L"remux: a leftover %s could not be removed (%lu)", temp_path, GetLastError());
        return 0;
    }

    hr = mf->create_attributes(&reader_attributes, 1);
    if (SUCCEEDED(hr)) hr = mf->create_source_reader(mp4_path, reader_attributes, &video_reader);
    if (FAILED(hr)) {
        log_write(L"remux: cannot read %s (0x%08lX)", mp4_path, (unsigned long)hr);
        goto done;
    }
    hr = select_only(video_reader, MF_SOURCE_READER_FIRST_VIDEO_STREAM);
    if (SUCCEEDED(hr)) hr = video_reader->GetCurrentMediaType(MF_SOURCE_READER_FIRST_VIDEO_STREAM, &source_video);
    if (FAILED(hr)) {
        log_write(L"remux: the source has no video stream");
        goto done;
    }

    hr = mf->create_source_reader(wav_path, nullptr, &sound_reader);
    if (FAILED(hr)) {
        log_write(L"remux: cannot read %s (0x%08lX)", wav_path, (unsigned long)hr);
        goto done;
    }
    hr = sound_source_type(sound_reader, &source_sound);
    if (FAILED(hr)) {
        log_write(L"remux: the sidecar has no readable audio");
        goto done;
    }

    hr = record_writer_attributes(&writer_attributes);
    if (SUCCEEDED(hr)) hr = mf->create_sink_writer(temp_path, nullptr, writer_attributes, &writer);
    if (FAILED(hr)) {
        log_write(L"remux: cannot create %s (0x%08lX)", temp_path, (unsigned long)hr);
        goto done;
    }

    // The same type in and out: the writer copies the compressed samples without a transform.
    hr = mf->create_media_type(&video_type);
    if (SUCCEEDED(hr)) hr = video_copy_type(video_type, source_video, &missing_private_data);
    if (missing_private_data) {
        log_write(L"remux: the source carries no codec private data");
        goto done;
    }
    if (SUCCEEDED(hr)) hr = writer->AddStream(video_type, &video_stream);
    if (SUCCEEDED(hr)) hr = writer->SetInputMediaType(video_stream, video_type, nullptr);
    if (FAILED(hr)) {
        log_write(L"remux: the video stream could not be copied through");
        goto done;
    }

    rate = MFGetAttributeUINT32(source_sound, MF_MT_AUDIO_SAMPLES_PER_SECOND, 0);
    channels = MFGetAttributeUINT32(source_sound, MF_MT_AUDIO_NUM_CHANNELS, 0);
    if (!rate || !channels) {
        log_write(L"remux: the sidecar's format could not be read");
        hr = MF_E_INVALIDMEDIATYPE;
        goto done;
    }
    hr = mf->create_media_type(&aac_type);
    if (SUCCEEDED(hr)) hr = audio_aac_type(aac_type, rate, channels);
    if (SUCCEEDED(hr)) hr = writer->AddStream(aac_type, &sound_stream);
    if (SUCCEEDED(hr)) hr = writer->SetInputMediaType(sound_stream, source_sound, nullptr);
    if (FAILED(hr)) {
        log_write(L"remux: the sound stream could not be added (0x%08lX)", (unsigned long)hr);
        goto done;
    }

    hr = writer->BeginWriting();
    if (FAILED(hr)) {
        log_write(L"remux: the writer refused to start");
        goto done;
    }
    video = {video_reader, MF_SOURCE_READER_FIRST_VIDEO_STREAM, video_stream, remux_stream_start(), mp4_path, 0};
    sound = {sound_reader, MF_SOURCE_READER_FIRST_AUDIO_STREAM, sound_stream, remux_stream_start(), wav_path, 0};
    hr = interleave(&video, &sound, writer);
    if (FAILED(hr)) goto done;
    // A source that ends before its first frame would turn the recording into a file of sound alone.
    if (!video.written) {
        log_write(L"remux: the source gave no video samples");
        hr = MF_E_END_OF_STREAM;
        goto done;
    }
    hr = writer->Finalize();
    if (FAILED(hr)) log_write(L"remux: finalize failed 0x%08lX", (unsigned long)hr);

done:
    com_release(&aac_type);
    com_release(&video_type);
    com_release(&source_sound);
    com_release(&source_video);
    // Every file must be closed before the rename, and the temporary one before it is removed.
    com_release(&writer);
    com_release(&sound_reader);
    com_release(&video_reader);
    com_release(&writer_attributes);
    com_release(&reader_attributes);
    if (SUCCEEDED(hr)) {
        replaced = MoveFileExW(temp_path, mp4_path, MOVEFILE_REPLACE_EXISTING) != 0;
        if (!replaced) log_write(L"remux: could not replace %s (%lu)", mp4_path, GetLastError());
    }
    if (!replaced) {
        if (!remove_file(temp_path)) log_write(L"remux: %s could not be removed (%lu)", temp_path, GetLastError());
        return 0;
    }
    log_write(L"remux: sound built from the sidecar in %lu ms", (unsigned long)(DWORD)(GetTickCount64() - start));
    return 1;
}
