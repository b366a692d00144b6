#define WIN32_LEAN_AND_MEAN
#include <windows.h>
#include <objidl.h>
#include <ocidl.h>
#include <wincodec.h>
#include <string.h>

#include "base/com.h"
#include "base/heap.h"
#include "base/log.h"
#include "base/text.h"
#include "base/types.h"
#include "snip/encode.h"
#include "snip/png_writer.h"
#include "snip/straight_alpha.h"

namespace {

struct ImagingState {
    SRWLOCK lock;                 // guards factory: save jobs take references while the host may release it
    IWICImagingFactory* factory;  // owned
    UINT png_format;
};

ImagingState g_imaging = {SRWLOCK_INIT, nullptr, 0};

// A reference of the caller's own, so an encode under way keeps the factory alive even when
// the host releases its reference at exit. Null when there is no factory.
IWICImagingFactory* imaging_factory_ref(void)
{
    AcquireSRWLockShared(&g_imaging.lock);
    IWICImagingFactory* factory = g_imaging.factory;
    if (factory) factory->AddRef();
    ReleaseSRWLockShared(&g_imaging.lock);
    return factory;
}

struct EncodeKind {
    const wchar_t* name;  // for the log
    const GUID* container;
    const GUID* pixel_format;
    uint32_t bytes_per_pixel;
    int is_float;
};

const EncodeKind PNG_KIND = {L"png", &GUID_ContainerFormatPng, &GUID_WICPixelFormat32bppBGRA, 4, 0};
const EncodeKind JXR_KIND = {L"jxr", &GUID_ContainerFormatWmp, &GUID_WICPixelFormat64bppRGBAHalf, 8, 1};

// The one option of each encoder. The bag's answer is not looked at: an encoder that does
// not know the option still writes a valid file.
void encode_set_option(IPropertyBag2* bag, const EncodeKind* kind, int quality)
{
    wchar_t filter_name[] = L"FilterOption";
    wchar_t lossless_name[] = L"Lossless";
    wchar_t quality_name[] = L"ImageQuality";
    PROPBAG2 option;
    VARIANT value;
    memset(&option, 0, sizeof option);
    memset(&value, 0, sizeof value);
    if (kind == &PNG_KIND) {
        option.pstrName = filter_name;
        value.vt = VT_UI1;
        value.bVal = WICPngFilterSub;
    } else if (quality >= 100) {
        option.pstrName = lossless_name;
        value.vt = VT_BOOL;
        value.boolVal = VARIANT_TRUE;
    } else {
        option.pstrName = quality_name;
        value.vt = VT_R4;
        value.fltVal = (float)(quality < 1 ? 1 : quality) / 100.0f;
    }
    bag->Write(1, &option, &value);
}

uint8_t* encode_image(const SnipImage* image, const EncodeKind* kind, int quality, uint64_t* size)
{
    HRESULT hr = S_OK;
    const wchar_t* step = L"";
    IStream* stream = nullptr;
    IWICBitmapEncoder* encoder = nullptr;
    IWICBitmapFrameEncode* frame = nullptr;
    IPropertyBag2* bag = nullptr;
    WICPixelFormatGUID format = *kind->pixel_format;
    HGLOBAL memory = nullptr;
    STATSTG stat;
    uint64_t bytes = 0;
    uint64_t pixel_bytes = 0;
    uint8_t* out = nullptr;
    void* locked = nullptr;
    SnipImage straight = {};
    const SnipImage* written = nullptr;

    IWICImagingFactory* factory = nullptr;

    if (size) *size = 0;
    if (!size || !image || !image->pixels || image->width == 0 || image->height == 0) return nullptr;
    if ((image->is_float != 0) != (kind->is_float != 0) || image->bytes_per_pixel != kind->bytes_per_pixel)
        return nullptr;
    pixel_bytes = (uint64_t)image->stride * image->height;
    if (pixel_bytes > UINT_MAX) return nullptr;  // WritePixels takes a 32-bit size
    factory = imaging_factory_ref();
    if (!factory) return nullptr;

    step = L"stream";
    hr = CreateStreamOnHGlobal(nullptr, TRUE, &stream);
    if (FAILED(hr)) goto done;
    step = L"create encoder";
    hr = factory->CreateEncoder(*kind->container, nullptr, &encoder);
    if (FAILED(hr)) goto done;
    step = L"encoder init";
    hr = encoder->Initialize(stream, WICBitmapEncoderNoCache);
    if (FAILED(hr)) goto done;
    step = L"new frame";
    hr = encoder->CreateNewFrame(&frame, &bag);
    if (FAILED(hr)) goto done;
    if (bag) encode_set_option(bag, kind, quality);
    step = L"frame init";
    hr = frame->Initialize(bag);
    if (FAILED(hr)) goto done;
    step = L"frame size";
    hr = frame->SetSize(image->width, image->height);
    if (FAILED(hr)) goto done;
    step = L"pixel format";
    hr = frame->SetPixelFormat(&format);
    if (FAILED(hr)) goto done;
    // The encoder may offer a format of its own; the pixels are never converted.
    if (!IsEqualGUID(format, *kind->pixel_format)) {
        hr = WINCODEC_ERR_UNSUPPORTEDPIXELFORMAT;
        goto done;
    }
    step = L"write pixels";
    // Files hold straight colour. Should the copy not fit in memory, the snip is still written,
    // premultiplied, rather than lost.
    written = image;
    if (snip_image_has_partial_alpha(image) && snip_image_unpremultiply(image, &straight)) written = &straight;
    hr = frame->WritePixels(written->height, written->stride, (UINT)pixel_bytes, written->pixels);
    if (FAILED(hr)) goto done;
    step = L"frame commit";
    hr = frame->Commit();
    if (FAILED(hr)) goto done;
    step = L"encoder commit";
    hr = encoder->Commit();
    if (FAILED(hr)) goto done;

    step = L"stream size";
    hr = stream->Stat(&stat, STATFLAG_NONAME);
    if (FAILED(hr)) goto done;
    bytes = stat.cbSize.QuadPart;
    step = L"stream memory";
    hr = GetHGlobalFromStream(stream, &memory);
    if (FAILED(hr)) goto done;
    step = L"copy out";
    out = bytes ? (uint8_t*)heap_alloc((size_t)bytes) : nullptr;
    if (!out) {
        hr = E_OUTOFMEMORY;
        goto done;
    }
    locked = GlobalLock(memory);
    if (!locked) {
        DWORD err = GetLastError();
        hr = err ? HRESULT_FROM_WIN32(err) : E_FAIL;
        heap_free(out);
        out = nullptr;
        goto done;
    }
    memcpy(out, locked, (size_t)bytes);
    GlobalUnlock(memory);
    *size = bytes;

done:
    if (FAILED(hr)) log_write(L"save: %s %s FAILED hr=0x%08lX", kind->name, step, (unsigned long)hr);
    if (bag) bag->Release();
    if (frame) frame->Release();
    if (encoder) encoder->Release();
    if (stream) stream->Release();  // frees the global memory block with it
    com_release(&factory);
    snip_image_free(&straight);
    return out;
}

// All bytes into an open file; a 64-bit size goes in pieces a single call can take.
int file_write_bytes(HANDLE file, const void* bytes, uint64_t size)
{
    const uint8_t* p = (const uint8_t*)bytes;
    while (size > 0) {
        DWORD chunk = size > 0x40000000u ? 0x40000000u : (DWORD)size;
        DWORD put = 0;
        if (!WriteFile(file, p, chunk, &put, nullptr) || put != chunk) return 0;
        p += chunk;
        size -= chunk;
    }
    return 1;
}

// The folder part of path, keeping its last backslash ("C:\" stays a root, not "C:").
int file_folder(wchar_t* folder, size_t cap, const wchar_t* path)
{
    if (!text_copy(folder, cap, path)) return 0;
    wchar_t* cut = nullptr;
    for (wchar_t* p = folder; *p; p++)
        if (*p == L'\\' || *p == L'/') cut = p;
    if (cut) cut[1] = 0;
    else text_copy(folder, cap, L".");
    return 1;
}

// An existing file is replaced only when it could be rewritten in place: not read-only, not
// denied by its permissions, not open elsewhere. Neither the rename nor an open for writing
// refuses a read-only file everywhere (Wine as root does both), so the attribute is asked too.
int file_replaceable(const wchar_t* path)
{
    DWORD attributes = GetFileAttributesW(path);
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & (FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_DIRECTORY))) {
        log_write(L"save: %s cannot be replaced (attributes 0x%lX)", path, attributes);
        return 0;
    }
    HANDLE probe = CreateFileW(path, GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (probe != INVALID_HANDLE_VALUE) {
        CloseHandle(probe);
        return 1;
    }
    DWORD err = GetLastError();
    if (err == ERROR_FILE_NOT_FOUND) return 1;
    log_write(L"save: %s cannot be replaced err=%lu", path, err);
    return 0;
}

// png_write's strips spread over one thread per logical processor, the caller among them: each
// takes the next strip not yet taken. Helpers that cannot be started leave more to the others;
// the caller alone finishes every strip if need be, so no snip waits on a thread never made.
struct StripRunner {
    volatile LONG next;
    LONG count;
    void (*task)(void*, int);
    void* context;  // borrowed from png_write for the length of the run
};

DWORD WINAPI strip_runner_work(void* param)
{
    StripRunner* runner = (StripRunner*)param;
    for (LONG i; (i = InterlockedIncrement(&runner->next) - 1) < runner->count;) runner->task(runner->context, (int)i);
    return 0;
}

void strip_runner_run(int count, void (*task)(void*, int), void* context)
{
    enum { HELPERS_MAX = 31 };
    StripRunner runner = {0, count, task, context};
    SYSTEM_INFO info;
    GetSystemInfo(&info);
    int helpers = (int)info.dwNumberOfProcessors < count ? (int)info.dwNumberOfProcessors - 1 : count - 1;
    if (helpers > HELPERS_MAX) helpers = HELPERS_MAX;
    HANDLE threads[HELPERS_MAX];
    int started = 0;
    while (started < helpers) {
        // A small stack: the strip work keeps its buffers on the heap.
        HANDLE thread = CreateThread(nullptr, 64 * 1024, strip_runner_work, &runner, STACK_SIZE_PARAM_IS_A_RESERVATION,
                                     nullptr);
        if (!thread) {
            log_write(L"save: PNG helper thread FAILED err=%lu", GetLastError());
            break;
        }
        threads[started++] = thread;
    }
    strip_runner_work(&runner);
    // The helpers use runner, on this stack, until they end.
    for (int i = 0; i < started; i++) {
        WaitForSingleObject(threads[i], INFINITE);
        CloseHandle(threads[i]);
    }
}

} // namespace

int imaging_init(void)
{
    if (!g_imaging.png_format) g_imaging.png_format = RegisterClipboardFormatW(L"PNG");
    // Save jobs call this too; the lock makes one factory for all of them.
    AcquireSRWLockExclusive(&g_imaging.lock);
    HRESULT hr = S_OK;
    if (!g_imaging.factory)
        hr = CoCreateInstance(CLSID_WICImagingFactory2, nullptr, CLSCTX_INPROC_SERVER, IID_IWICImagingFactory,
                              (void**)&g_imaging.factory);
    if (FAILED(hr)) g_imaging.factory = nullptr;
    ReleaseSRWLockExclusive(&g_imaging.lock);
    if (FAILED(hr)) log_write(L"save: imaging factory FAILED hr=0x%08lX", (unsigned long)hr);
    return SUCCEEDED(hr);
}

void imaging_shutdown(void)
{
    AcquireSRWLockExclusive(&g_imaging.lock);
    com_release(&g_imaging.factory);
    ReleaseSRWLockExclusive(&g_imaging.lock);
}

unsigned imaging_png_clipboard_format(void) { return g_imaging.png_format; }

uint8_t* encode_png(const SnipImage* image, uint64_t* size)
{
    uint8_t* png = png_write(image, size, strip_runner_run);
    if (png) return png;
    // Whatever stopped our writer (memory, a picture it does not take), the imaging component
    // gets its own try, so the snip is not lost.
    log_write(L"save: fast PNG encoder failed, using the imaging component");
    return encode_png_imaging(image, size);
}

uint8_t* encode_png_imaging(const SnipImage* image, uint64_t* size) { return encode_image(image, &PNG_KIND, 0, size); }

uint8_t* encode_png_hdr(const SnipImage* image, uint64_t* size)
{
    uint8_t* png = png_write_hdr(image, size, strip_runner_run);
    if (!png) log_write(L"save: HDR PNG encode failed");
    return png;
}

uint8_t* encode_jxr(const SnipImage* image, int quality, uint64_t* size)
{
    return encode_image(image, &JXR_KIND, quality, size);
}

int file_write_temp(const wchar_t* folder, const void* bytes, uint64_t size, wchar_t* temp)
{
    temp[0] = 0;
    if (!folder || !folder[0] || (!bytes && size)) return 0;
    // Creates a uniquely named empty file in the folder itself, so that naming it afterwards
    // is a rename within one volume, never a copy.
    if (!GetTempFileNameW(folder, L"vst", 0, temp)) {
        log_write(L"save: temporary file in %s FAILED err=%lu", folder, GetLastError());
        temp[0] = 0;
        return 0;
    }
    HANDLE file = CreateFileW(temp, GENERIC_WRITE, 0, nullptr, TRUNCATE_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    int ok = file != INVALID_HANDLE_VALUE;
    DWORD err = ok ? 0 : GetLastError();
    if (ok) {
        // On disk before it gets its name: a power cut must not leave an empty file there.
        ok = file_write_bytes(file, bytes, size) && FlushFileBuffers(file);
        if (!ok) err = GetLastError();
        if (!CloseHandle(file) && ok) {
            ok = 0;
            err = GetLastError();
        }
    }
    if (!ok) {
        log_write(L"save: write %s FAILED err=%lu", temp, err);
        DeleteFileW(temp);
        temp[0] = 0;
    }
    return ok;
}

int file_claim(const wchar_t* temp, const wchar_t* path)
{
    if (!temp || !temp[0] || !path || !path[0]) return FILE_CLAIM_FAILED;
    // Without the replace flag the rename fails when the name exists, in one step: no other
    // job or program can take the name between a check and the write.
    if (MoveFileExW(temp, path, 0)) return FILE_CLAIM_DONE;
    DWORD err = GetLastError();
    // A folder of that name may answer "access denied"; it is as taken as a file.
    if (err == ERROR_ALREADY_EXISTS || err == ERROR_FILE_EXISTS || GetFileAttributesW(path) != INVALID_FILE_ATTRIBUTES)
        return FILE_CLAIM_TAKEN;
    log_write(L"save: naming %s FAILED err=%lu", path, err);
    return FILE_CLAIM_FAILED;
}

int write_file_all(const wchar_t* path, const void* bytes, uint64_t size)
{
    wchar_t folder[PATH_CAP], temp[PATH_CAP];
    if (!path || !path[0] || (!bytes && size)) return 0;
    if (!file_folder(folder, PATH_CAP, path)) return 0;
    if (!file_replaceable(path)) return 0;
    if (!file_write_temp(folder, bytes, size, temp)) return 0;
    // A read-only or open target refuses the replace and keeps its bytes.
    if (MoveFileExW(temp, path, MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) return 1;
    log_write(L"save: write %s FAILED err=%lu", path, GetLastError());
    DeleteFileW(temp);
    return 0;
}

int save_png_file(const SnipImage* image, const wchar_t* path)
{
    if (!imaging_init()) return 0;
    uint64_t size = 0;
    uint8_t* png = encode_png(image, &size);
    if (!png) return 0;
    int ok = write_file_all(path, png, size);
    heap_free(png);
    return ok;
}
