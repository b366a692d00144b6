#include "capture/capture.h"

#include <string.h>

#include "base/com.h"
#include "base/log.h"
#include "base/texture_desc.h"
#include "capture/sdr_to_scrgb.h"
#include "settings/settings.h"

namespace {

struct CaptureState {
    CaptureOutput outputs[CAPTURE_MAX_OUTPUTS];
    int count;
    int outputs_ready;
    int capture_float;
    float sdr_white_nits;
    SnipMastering mastering;  // of the display in advanced colour, as it reports it; 0s when none
    const wchar_t* method;
    int lent;  // a recording duplicates the displays: no duplication of ours until it is over
};

CaptureState g_capture = {{}, 0, 0, 0, 80.0f, {}, L"-", 0};

// The colour volume the display reports (primaries, white point, luminance range): what an HDR
// snip's files say it was mastered on. Taken from the same display as the SDR white.
void mastering_read(IDXGIOutput* output)
{
    IDXGIOutput6* output6 = nullptr;
    DXGI_OUTPUT_DESC1 desc;
    if (FAILED(output->QueryInterface(__uuidof(IDXGIOutput6), (void**)&output6))) return;
    if (SUCCEEDED(output6->GetDesc1(&desc))) {
        g_capture.mastering = {desc.RedPrimary[0],   desc.RedPrimary[1],  desc.GreenPrimary[0], desc.GreenPrimary[1],
                               desc.BluePrimary[0],  desc.BluePrimary[1], desc.WhitePoint[0],   desc.WhitePoint[1],
                               desc.MaxLuminance,    desc.MinLuminance};
    }
    com_release(&output6);
}

void frame_release(CaptureOutput* slot)
{
    if (slot->frame_held && slot->duplication) slot->duplication->ReleaseFrame();
    slot->frame_held = 0;
}

int outputs_duplicated(void)
{
    int n = 0;
    for (int i = 0; i < g_capture.count; i++)
        if (g_capture.outputs[i].duplication) n++;
    return n;
}

int want_float_now(void)
{
    return !g_settings.ForceSdr && display_any_advanced_colour();
}

// Takes the next frame with a desktop image. A desktop that has not changed since the last
// snip delivers frames whose last-present time is 0; once this duplication has shown an image
// they are taken, as the image in them is still current.
ID3D11Texture2D* frame_take(CaptureOutput* slot, UINT timeout_ms, int attempts, HRESULT* error)
{
    for (int attempt = 0; attempt < attempts; attempt++) {
        frame_release(slot);
        DXGI_OUTDUPL_FRAME_INFO info = {};
        IDXGIResource* resource = nullptr;
        HRESULT hr = slot->duplication->AcquireNextFrame(timeout_ms, &info, &resource);
        if (hr == DXGI_ERROR_WAIT_TIMEOUT) continue;
        if (FAILED(hr)) {
            *error = hr;
            return nullptr;
        }
        slot->frame_held = 1;
        if (info.LastPresentTime.QuadPart != 0) slot->has_image = 1;
        else if (!slot->has_image) {
            com_release(&resource);
            continue;
        }
        ID3D11Texture2D* texture = nullptr;
        hr = resource->QueryInterface(__uuidof(ID3D11Texture2D), (void**)&texture);
        com_release(&resource);
        if (FAILED(hr)) {
            *error = hr;
            return nullptr;
        }
        return texture;
    }
    *error = DXGI_ERROR_WAIT_TIMEOUT;
    return nullptr;
}

int staging_ensure(CaptureOutput* slot, const D3D11_TEXTURE2D_DESC* frame)
{
    if (slot->staging && (slot->staging_width != frame->Width || slot->staging_height != frame->Height))
        com_release(&slot->staging);
    if (slot->staging) return 1;
    D3D11_TEXTURE2D_DESC desc = texture_desc(frame->Width, frame->Height, frame->Format, D3D11_USAGE_STAGING, 0);
    HRESULT hr = slot->device->CreateTexture2D(&desc, nullptr, &slot->staging);
    if (FAILED(hr)) {
        slot->staging = nullptr;
        log_write(L"capture: staging texture FAILED hr=0x%08lX", (unsigned long)hr);
        return 0;
    }
    slot->staging_width = frame->Width;
    slot->staging_height = frame->Height;
    return 1;
}

// Copies the frame through the staging texture into the picture at the display's place.
int frame_copy(CaptureOutput* slot, ID3D11Texture2D* texture, SnipImage* picture, LONG origin_x, LONG origin_y)
{
    D3D11_TEXTURE2D_DESC desc;
    texture->GetDesc(&desc);
    DXGI_FORMAT expected = picture->is_float ? DXGI_FORMAT_R16G16B16A16_FLOAT : DXGI_FORMAT_B8G8R8A8_UNORM;
    if (desc.Format != expected || !staging_ensure(slot, &desc)) return 0;

    slot->context->CopyResource(slot->staging, texture);
    D3D11_MAPPED_SUBRESOURCE mapped = {};
    HRESULT hr = slot->context->Map(slot->staging, 0, D3D11_MAP_READ, 0, &mapped);
    if (FAILED(hr)) {
        log_write(L"capture: Map FAILED hr=0x%08lX", (unsigned long)hr);
        return 0;
    }
    int ok = 0;
    LONG x = slot->desktop_rect.left - origin_x;
    LONG y = slot->desktop_rect.top - origin_y;
    // A display that moved since the array was built no longer fits: that snip goes to GDI.
    if (x >= 0 && y >= 0 && (uint64_t)x + desc.Width <= picture->width && (uint64_t)y + desc.Height <= picture->height) {
        size_t row_bytes = (size_t)desc.Width * picture->bytes_per_pixel;
        for (UINT row = 0; row < desc.Height; row++) {
            uint8_t* to = picture->pixels + (size_t)(y + row) * picture->stride + (size_t)x * picture->bytes_per_pixel;
            memcpy(to, (const uint8_t*)mapped.pData + (size_t)row * mapped.RowPitch, row_bytes);
        }
        ok = 1;
    }
    slot->context->Unmap(slot->staging, 0);
    return ok;
}

// Errors after which the device itself has to be made again; any other failure needs only a
// new duplication. A device can also be found removed while nothing was asked of it.
int device_gone(ID3D11Device* device, HRESULT hr)
{
    static const HRESULT gone[] = {DXGI_ERROR_DEVICE_REMOVED, DXGI_ERROR_DEVICE_RESET, DXGI_ERROR_DEVICE_HUNG,
                                   DXGI_ERROR_DRIVER_INTERNAL_ERROR};
    for (HRESULT g : gone)
        if (hr == g) return 1;
    return device && FAILED(device->GetDeviceRemovedReason());
}

int device_create(CaptureOutput* slot)
{
    if (!slot->adapter) return 0;
    HRESULT hr = D3D11CreateDevice(slot->adapter, D3D_DRIVER_TYPE_UNKNOWN, nullptr, D3D11_CREATE_DEVICE_BGRA_SUPPORT,
                                   nullptr, 0, D3D11_SDK_VERSION, &slot->device, nullptr, &slot->context);
    if (FAILED(hr)) {
        slot->device = nullptr;
        slot->context = nullptr;
        log_write(L"capture: D3D11CreateDevice FAILED hr=0x%08lX", (unsigned long)hr);
        return 0;
    }
    return 1;
}

// Everything made on the device, and the device; the display's adapter and outputs stay.
void device_release(CaptureOutput* slot)
{
    frame_release(slot);
    com_release(&slot->staging);
    com_release(&slot->duplication);
    com_release(&slot->context);
    com_release(&slot->device);
    slot->staging_width = slot->staging_height = 0;
}

void device_drop_if_gone(CaptureOutput* slot, HRESULT hr)
{
    if (!slot->device || !device_gone(slot->device, hr)) return;
    log_write(L"capture: device lost (hr=0x%08lX), making a new one", (unsigned long)hr);
    device_release(slot);
}

// One attempt at a duplication for a slot that lost its own (or never had one), with a new
// device when the old one is gone. No waiting: a snip pays for one try per display at most.
int output_restore(CaptureOutput* slot, HRESULT cause)
{
    if (!slot->output1) return 0;
    device_drop_if_gone(slot, cause);
    int made = !slot->device;
    if (made && !device_create(slot)) return 0;
    HRESULT hr = output_duplicate(slot);
    if (FAILED(hr) && !made) {
        device_drop_if_gone(slot, hr);  // the duplication call can be the first to notice
        if (!slot->device) {
            if (!device_create(slot)) return 0;
            hr = output_duplicate(slot);
        }
    }
    return SUCCEEDED(hr);
}

// A slot for every attached display, even one without a device or a duplication now: it keeps
// its adapter and output so a later grab can make them.
void output_slot_fill(CaptureOutput* slot, IDXGIAdapter1* adapter, IDXGIOutput* output, const DXGI_OUTPUT_DESC* desc)
{
    memset(slot, 0, sizeof *slot);
    slot->desktop_rect = desc->DesktopCoordinates;
    slot->want_float = g_capture.capture_float;
    display_colour_for_device(desc->DeviceName, &slot->colour);
    if (slot->colour.enabled) {
        g_capture.sdr_white_nits = slot->colour.sdr_white_nits;
        mastering_read(output);
    }
    slot->adapter = adapter;
    adapter->AddRef();
    output->QueryInterface(__uuidof(IDXGIOutput5), (void**)&slot->output5);
    output->QueryInterface(__uuidof(IDXGIOutput1), (void**)&slot->output1);
    if (slot->output1 && device_create(slot)) output_duplicate(slot);
}

// A GDI copy holds B, G, R and an undefined byte; the picture gets opaque 8-bit pixels or
// scRGB half floats.
void gdi_rows_store(SnipImage* picture, const uint8_t* bits, uint32_t width, uint32_t height, uint32_t x, uint32_t y)
{
    uint8_t* to = picture->pixels + (size_t)y * picture->stride + (size_t)x * picture->bytes_per_pixel;
    size_t from_stride = (size_t)width * 4;
    if (picture->is_float) {
        scrgb_from_sdr(bits, from_stride, (uint16_t*)to, picture->stride / 2, width, height, picture->sdr_white_nits);
        return;
    }
    for (uint32_t row = 0; row < height; row++, to += picture->stride, bits += from_stride) {
        memcpy(to, bits, from_stride);
        for (size_t i = 3; i < from_stride; i += 4) to[i] = 255;
    }
}

BOOL CALLBACK display_cover(HMONITOR, HDC, LPRECT display, LPARAM grab)
{
    capture_cover_display((CaptureGrab*)grab, display);
    return TRUE;
}

// Every display from its duplication, each one without from GDI; 0 when no display delivered
// its duplication's image or a GDI copy failed (the caller then takes the whole desktop).
int displays_take(SnipImage* picture, const RECT* desktop)
{
    CaptureGrab grab = {g_capture.outputs, g_capture.count, picture, *desktop, 0, 0, 0};
    if (!capture_grab_outputs(&grab)) {
        log_write(L"capture: no display duplicated, the whole desktop taken with GDI");
        return 0;
    }
    if (!EnumDisplayMonitors(nullptr, nullptr, display_cover, (LPARAM)&grab)) {
        log_write(L"capture: EnumDisplayMonitors FAILED err=%lu, the whole desktop taken with GDI", GetLastError());
        return 0;
    }
    if (grab.failed) return 0;
    if (grab.gdi_areas)
        g_capture.method = picture->is_float ? L"Desktop Duplication (HDR) and GDI" : L"Desktop Duplication and GDI";
    else
        g_capture.method = picture->is_float ? L"Desktop Duplication (HDR)" : L"Desktop Duplication";
    return 1;
}

} // namespace

HRESULT output_duplicate(CaptureOutput* slot)
{
    slot->has_image = 0;
    frame_release(slot);
    com_release(&slot->duplication);
    if (!slot->device || !slot->output1) return DXGI_ERROR_INVALID_CALL;
    if (slot->want_float && slot->output5) {
        const DXGI_FORMAT formats[] = {DXGI_FORMAT_R16G16B16A16_FLOAT};
        HRESULT hr = slot->output5->DuplicateOutput1(slot->device, 0, 1, formats, &slot->duplication);
        if (SUCCEEDED(hr)) return hr;
        slot->duplication = nullptr;
        log_write(L"capture: DuplicateOutput1(FLOAT) failed, using 8-bit");
    }
    HRESULT hr = slot->output1->DuplicateOutput(slot->device, &slot->duplication);
    if (FAILED(hr)) {
        slot->duplication = nullptr;
        log_write(L"capture: DuplicateOutput FAILED hr=0x%08lX", (unsigned long)hr);
    }
    return hr;
}

int output_grab(CaptureOutput* slot, SnipImage* picture, LONG origin_x, LONG origin_y)
{
    // Lost at an earlier snip (mode change, display asleep, device removed) or never made.
    if (!slot->duplication) {
        if (!output_restore(slot, S_OK)) return 0;
        log_write(L"capture: duplication of the display at %ld,%ld re-created", (long)slot->desktop_rect.left,
                  (long)slot->desktop_rect.top);
    }
    DXGI_OUTDUPL_DESC dup_desc = {};
    slot->duplication->GetDesc(&dup_desc);
    // A rotated display would need a rotated copy; GDI does that for us.
    if (dup_desc.Rotation != DXGI_MODE_ROTATION_UNSPECIFIED && dup_desc.Rotation != DXGI_MODE_ROTATION_IDENTITY)
        return 0;

    static const struct { UINT timeout_ms; int attempts; } passes[2] = {{20, 3}, {30, 10}};
    ID3D11Texture2D* texture = nullptr;
    for (int pass = 0; pass < 2 && !texture; pass++) {
        HRESULT error = S_OK;
        texture = frame_take(slot, passes[pass].timeout_ms, passes[pass].attempts, &error);
        if (texture) break;
        // Access lost (mode change, secure desktop, sleep) or nothing new: start afresh.
        log_write(L"capture: no frame (hr=0x%08lX), re-creating the duplication", (unsigned long)error);
        if (!output_restore(slot, error) || pass == 1) return 0;
    }
    int ok = frame_copy(slot, texture, picture, origin_x, origin_y);
    com_release(&texture);
    frame_release(slot);
    return ok;
}

void output_release(CaptureOutput* slot)
{
    device_release(slot);
    com_release(&slot->output5);
    com_release(&slot->output1);
    com_release(&slot->adapter);
}

int capture_grab_outputs(CaptureGrab* grab)
{
    grab->grabbed = 0;
    for (int i = 0; i < grab->count; i++)
        if (output_grab(&grab->slots[i], grab->picture, grab->desktop.left, grab->desktop.top)) grab->grabbed |= 1u << i;
    return grab->grabbed != 0;
}

void capture_cover_display(CaptureGrab* grab, const RECT* display)
{
    for (int i = 0; i < grab->count; i++) {
        const RECT* r = &grab->slots[i].desktop_rect;
        if ((grab->grabbed & (1u << i)) && r->left <= display->left && r->top <= display->top &&
            r->right >= display->right && r->bottom >= display->bottom)
            return;
    }
    // Past the eighth display, refused by the system, or lost and not made again this snip.
    log_write(L"capture: display at %ld,%ld (%ldx%ld) not duplicated, taken with GDI", (long)display->left,
              (long)display->top, (long)(display->right - display->left), (long)(display->bottom - display->top));
    grab->gdi_areas++;
    if (!capture_gdi(grab->picture, &grab->desktop, display)) grab->failed = 1;
}

int capture_outputs_init(void)
{
    if (g_capture.lent) return 0;
    if (g_capture.outputs_ready) return outputs_duplicated() > 0;
    g_capture.outputs_ready = 1;
    g_capture.capture_float = want_float_now();
    g_capture.sdr_white_nits = 80.0f;
    g_capture.mastering = {};

    IDXGIFactory1* factory = nullptr;
    HRESULT hr = CreateDXGIFactory1(__uuidof(IDXGIFactory1), (void**)&factory);
    if (FAILED(hr)) {
        log_write(L"capture: CreateDXGIFactory1 FAILED hr=0x%08lX", (unsigned long)hr);
        return 0;
    }
    IDXGIAdapter1* adapter = nullptr;
    for (UINT a = 0; g_capture.count < CAPTURE_MAX_OUTPUTS && SUCCEEDED(factory->EnumAdapters1(a, &adapter)); a++) {
        IDXGIOutput* output = nullptr;
        for (UINT o = 0; g_capture.count < CAPTURE_MAX_OUTPUTS && SUCCEEDED(adapter->EnumOutputs(o, &output)); o++) {
            DXGI_OUTPUT_DESC desc;
            if (SUCCEEDED(output->GetDesc(&desc)) && desc.AttachedToDesktop) {
                output_slot_fill(&g_capture.outputs[g_capture.count++], adapter, output, &desc);
            }
            com_release(&output);
        }
        com_release(&adapter);
    }
    com_release(&factory);
    int duplicated = outputs_duplicated();
    log_write(L"capture: %d output(s), %d duplicated, hdr=%d, sdr white %.0f nits", g_capture.count, duplicated,
              g_capture.capture_float, (double)g_capture.sdr_white_nits);
    return duplicated > 0;
}

void capture_outputs_release(void)
{
    for (int i = 0; i < g_capture.count; i++) output_release(&g_capture.outputs[i]);
    g_capture.count = 0;
    g_capture.outputs_ready = 0;
}

void capture_outputs_lend(int lent)
{
    if (lent) capture_outputs_release();
    g_capture.lent = lent;
}

const wchar_t* capture_method_name(void) { return g_capture.method; }

int capture_gdi(SnipImage* picture, const RECT* desktop, const RECT* area)
{
    RECT bounds = {desktop->left, desktop->top, desktop->left + (LONG)picture->width,
                   desktop->top + (LONG)picture->height};
    RECT copy;
    if (!IntersectRect(&copy, area, &bounds)) return 1;
    uint32_t width = (uint32_t)(copy.right - copy.left), height = (uint32_t)(copy.bottom - copy.top);
    HDC screen = GetDC(nullptr);
    if (!screen) {
        log_write(L"capture: GetDC FAILED");
        return 0;
    }
    int ok = 0;
    HDC memory = CreateCompatibleDC(screen);
    BITMAPINFO bmi = {};
    bmi.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    bmi.bmiHeader.biWidth = (LONG)width;
    bmi.bmiHeader.biHeight = -(LONG)height;  // top-down, like the picture
    bmi.bmiHeader.biPlanes = 1;
    bmi.bmiHeader.biBitCount = 32;
    bmi.bmiHeader.biCompression = BI_RGB;
    void* bits = nullptr;
    HBITMAP dib = memory ? CreateDIBSection(memory, &bmi, DIB_RGB_COLORS, &bits, nullptr, 0) : nullptr;
    if (dib) {
        HGDIOBJ previous = SelectObject(memory, dib);
        // CAPTUREBLT brings layered windows (tooltips, some menus) into the copy.
        ok = BitBlt(memory, 0, 0, (int)width, (int)height, screen, copy.left, copy.top, SRCCOPY | CAPTUREBLT) != 0;
        if (!ok) log_write(L"capture: BitBlt FAILED err=%lu", GetLastError());
        GdiFlush();
        if (ok)
            gdi_rows_store(picture, (const uint8_t*)bits, width, height, (uint32_t)(copy.left - desktop->left),
                           (uint32_t)(copy.top - desktop->top));
        SelectObject(memory, previous);
        DeleteObject(dib);
    } else {
        log_write(L"capture: GDI bitmap for %ux%u FAILED", width, height);
    }
    if (memory) DeleteDC(memory);
    ReleaseDC(nullptr, screen);
    return ok;
}

RECT capture_virtual_desktop(void)
{
    RECT desktop;
    desktop.left = GetSystemMetrics(SM_XVIRTUALSCREEN);
    desktop.top = GetSystemMetrics(SM_YVIRTUALSCREEN);
    desktop.right = desktop.left + GetSystemMetrics(SM_CXVIRTUALSCREEN);
    desktop.bottom = desktop.top + GetSystemMetrics(SM_CYVIRTUALSCREEN);
    return desktop;
}

int capture_desktop(SnipImage* image, RECT* desktop_out)
{
    RECT desktop = capture_virtual_desktop();
    // The system refuses a second duplication of a display in one process, and taking one from
    // a recording that is still finishing would cut its file short: such a snip is taken with GDI.
    int use_duplication = !g_settings.ForceGdi && !g_capture.lent;
    if (g_capture.lent) log_write(L"capture: the displays are still with a recording, this snip is taken with GDI");
    int is_float = 0;
    if (use_duplication) {
        int want_float = want_float_now();
        if (g_capture.outputs_ready && g_capture.capture_float != want_float) {
            log_write(L"capture: advanced colour changed (%d -> %d), rebuilding", g_capture.capture_float, want_float);
            capture_outputs_release();
        }
        capture_outputs_init();
        is_float = g_capture.capture_float && g_capture.count > 0;
    }
    uint32_t width = (uint32_t)(desktop.right - desktop.left), height = (uint32_t)(desktop.bottom - desktop.top);
    if (!snip_image_alloc(image, width, height, is_float)) return 0;
    image->sdr_white_nits = g_capture.sdr_white_nits;
    if (is_float) image->mastering = g_capture.mastering;
    if (desktop_out) *desktop_out = desktop;

    if (use_duplication && g_capture.count > 0 && displays_take(image, &desktop)) return 1;
    // The whole desktop from GDI, so the picture is all one kind. GDI writes every pixel, so
    // what the grabs left in an 8-bit picture needs no clearing.
    if (image->is_float) {
        float white = image->sdr_white_nits;
        snip_image_free(image);
        if (!snip_image_alloc_8bit(image, width, height)) return 0;
        image->sdr_white_nits = white;
    }
    if (capture_gdi(image, &desktop, &desktop)) {
        g_capture.method = L"GDI";
        return 1;
    }
    snip_image_free(image);
    return 0;
}
