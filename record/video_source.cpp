#include "record/video_source.h"

#include <dxgi1_6.h>

#include "base/com.h"
#include "base/log.h"
#include "base/text.h"
#include "base/texture_desc.h"
#include "capture/display_colour.h"
#include "record/encoder_probe.h"
#include "record/hdr_video.h"
#include "record/record_platform.h"
#include "record/record_state.h"
#include "record/video_plan.h"

namespace {

// What the video source keeps beside g_recording. The picture in the capture texture outlives
// the duplication it came from: after a re-open the display may be turned another way, and the
// picture is read as it was copied until a new one comes.
struct VideoSourceState {
    uint32_t turn;          // quarter turns of the current duplication's surface
    uint32_t picture_turn;  // those of the surface the capture texture's picture was copied from
    uint32_t open_turn;     // those at the open, which gave the capture texture its shape
};
VideoSourceState g_video_source;

// How a candidate output is duplicated: a new recording makes its own device and may drop from
// float to 8 bits; a re-open keeps the recording's device and capture format, because the
// capture texture and the converter were made for them.
enum DuplicateMode { DUPLICATE_NEW, DUPLICATE_AGAIN };

void monitor_name_at(POINT centre, wchar_t* name)
{
    name[0] = 0;
    HMONITOR monitor = MonitorFromPoint(centre, MONITOR_DEFAULTTONEAREST);
    MONITORINFOEXW info = {};
    info.cbSize = sizeof info;
    if (monitor && GetMonitorInfoW(monitor, &info)) text_copy(name, RECORD_OUTPUT_NAME_CAP, info.szDevice);
}

void read_mastering_values(IDXGIOutput* output)
{
    IDXGIOutput6* output6 = nullptr;
    DXGI_OUTPUT_DESC1 desc;
    Mp4ColourInfo* c = &g_recording.colour;
    if (FAILED(output->QueryInterface(__uuidof(IDXGIOutput6), (void**)&output6))) return;
    if (SUCCEEDED(record_platform()->describe_output(output6, &desc))) {
        c->red_x = desc.RedPrimary[0];
        c->red_y = desc.RedPrimary[1];
        c->green_x = desc.GreenPrimary[0];
        c->green_y = desc.GreenPrimary[1];
        c->blue_x = desc.BluePrimary[0];
        c->blue_y = desc.BluePrimary[1];
        c->white_x = desc.WhitePoint[0];
        c->white_y = desc.WhitePoint[1];
        c->max_luminance = desc.MaxLuminance;
        c->min_luminance = desc.MinLuminance;
        log_write(L"record: mastering display %.0f..%.4f nits, white %.4f,%.4f", c->max_luminance,
                  c->min_luminance, c->white_x, c->white_y);
    }
    com_release(&output6);
}

// The float duplication, or null. For a new recording a refusal is logged and drops the
// recording to 8 bits (a missing interface drops it silently).
IDXGIOutputDuplication* duplicate_float(IDXGIOutput* output, ID3D11Device* device, DuplicateMode mode)
{
    IDXGIOutput5* output5 = nullptr;
    IDXGIOutputDuplication* duplication = nullptr;
    if (SUCCEEDED(output->QueryInterface(__uuidof(IDXGIOutput5), (void**)&output5))) {
        HRESULT hr = record_platform()->duplicate_output_float(output5, device, &duplication);
        if (FAILED(hr)) {
            duplication = nullptr;
            if (mode == DUPLICATE_NEW)
                log_write(L"record: DuplicateOutput1(FLOAT) failed 0x%08lX, dropping to 8-bit", (unsigned long)hr);
        }
    }
    com_release(&output5);
    if (!duplication && mode == DUPLICATE_NEW) {
        g_recording.float_capture = 0;
        g_recording.hdr10 = 0;
    }
    return duplication;
}

IDXGIOutputDuplication* duplicate_8bit(IDXGIOutput1* output1, ID3D11Device* device, DuplicateMode mode)
{
    IDXGIOutputDuplication* duplication = nullptr;
    HRESULT hr = record_platform()->duplicate_output(output1, device, &duplication);
    if (SUCCEEDED(hr)) return duplication;
    // A re-open is retried every frame interval while the desktop is away: logging each
    // attempt would fill the log.
    if (mode == DUPLICATE_NEW) log_write(L"record: DuplicateOutput failed 0x%08lX", (unsigned long)hr);
    return nullptr;
}

const wchar_t* turn_name(uint32_t turn)
{
    static const wchar_t* const names[4] = {L"upright", L"portrait (90)", L"upside down (180)",
                                            L"flipped portrait (270)"};
    return names[turn & 3];
}

// A display can be turned while its duplication is lost, so each duplication says again how its
// surface holds the desktop.
void note_turn(IDXGIOutputDuplication* duplication, DuplicateMode mode)
{
    DXGI_OUTDUPL_DESC desc = {};
    duplication->GetDesc(&desc);
    uint32_t turn = video_turn_from_rotation((uint32_t)desc.Rotation);
    if (mode == DUPLICATE_NEW) {
        g_video_source.picture_turn = turn;
        g_video_source.open_turn = turn;
        if (turn != VIDEO_TURN_NONE) log_write(L"record: the display is turned %s", turn_name(turn));
    } else if (turn != g_video_source.turn) {
        int reshaped = ((turn ^ g_video_source.open_turn) & 1) && g_recording.width != g_recording.height;
        log_write(L"record: the display is now turned %s%s", turn_name(turn),
                  reshaped ? L"; the area has another shape there, so the last picture stays" : L"");
    }
    g_video_source.turn = turn;
}

// Duplicates one candidate output; on success the recording holds the duplication (and, for a
// new recording, the device and context made for it).
int duplicate_candidate(IDXGIAdapter1* adapter, IDXGIOutput* output, const DXGI_OUTPUT_DESC* desc,
                        DuplicateMode mode)
{
    ID3D11Device* device = nullptr;
    ID3D11DeviceContext* context = nullptr;
    IDXGIOutput1* output1 = nullptr;
    IDXGIOutputDuplication* duplication = nullptr;
    if (mode == DUPLICATE_NEW) {
        HRESULT hr = D3D11CreateDevice(adapter, D3D_DRIVER_TYPE_UNKNOWN, nullptr, D3D11_CREATE_DEVICE_BGRA_SUPPORT,
                                       nullptr, 0, D3D11_SDK_VERSION, &device, nullptr, &context);
        if (FAILED(hr)) goto done;
    } else {
        device = g_recording.device;
        device->AddRef();
    }
    if (FAILED(output->QueryInterface(__uuidof(IDXGIOutput1), (void**)&output1))) goto done;
    if (mode == DUPLICATE_NEW) text_copy(g_recording.output_name, RECORD_OUTPUT_NAME_CAP, desc->DeviceName);

    if (g_recording.float_capture) duplication = duplicate_float(output, device, mode);
    if (!duplication && !g_recording.float_capture) duplication = duplicate_8bit(output1, device, mode);
    if (!duplication) goto done;

    if (mode == DUPLICATE_NEW) {
        // Only a float desktop becomes an HDR10 file.
        if (g_recording.hdr10 && g_recording.float_capture) read_mastering_values(output);
        g_recording.device = device;
        g_recording.context = context;
        device = nullptr;
        context = nullptr;
    }
    g_recording.duplication = duplication;
    note_turn(duplication, mode);
    g_recording.output_left = desc->DesktopCoordinates.left;
    g_recording.output_top = desc->DesktopCoordinates.top;
    IntersectRect(&g_recording.clip, &g_recording.area, &desc->DesktopCoordinates);
done:
    com_release(&output1);
    com_release(&context);
    com_release(&device);
    return duplication != nullptr;
}

// Walks every adapter's outputs in order and duplicates the first attached one whose desktop
// rectangle holds the area's centre.
int duplicate_output_under_centre(DuplicateMode mode)
{
    IDXGIFactory1* factory = nullptr;
    POINT centre = video_area_centre(&g_recording.area);
    int found = 0;
    if (FAILED(CreateDXGIFactory1(__uuidof(IDXGIFactory1), (void**)&factory))) return 0;
    for (UINT a = 0; !found; a++) {
        IDXGIAdapter1* adapter = nullptr;
        if (FAILED(factory->EnumAdapters1(a, &adapter))) break;
        for (UINT o = 0; !found; o++) {
            IDXGIOutput* output = nullptr;
            DXGI_OUTPUT_DESC desc;
            if (FAILED(adapter->EnumOutputs(o, &output))) break;
            if (SUCCEEDED(output->GetDesc(&desc)) && desc.AttachedToDesktop &&
                video_rect_contains(&desc.DesktopCoordinates, centre))
                found = duplicate_candidate(adapter, output, &desc, mode);
            com_release(&output);
        }
        com_release(&adapter);
    }
    com_release(&factory);
    return found;
}

ID3D11Texture2D* capture_texture(void)
{
    return g_recording.float_capture ? hdr_converter_source(g_recording.converter) : g_recording.staging;
}

// Copies the recorded area of a desktop frame into the capture texture, when the area lies in the
// frame (a display mode change can shrink it) and the capture texture has the shape the area
// takes in the frame (a display turned a quarter since set-up gives the other one).
int copy_area(ID3D11Texture2D* frame)
{
    ID3D11Texture2D* target = capture_texture();
    D3D11_TEXTURE2D_DESC frame_desc, target_desc;
    VideoCopyBox box;
    if (!target) return 0;
    frame->GetDesc(&frame_desc);
    target->GetDesc(&target_desc);
    if (!video_copy_box(&box, &g_recording.clip, g_recording.output_left, g_recording.output_top, g_recording.width,
                        g_recording.height, frame_desc.Width, frame_desc.Height, g_video_source.turn))
        return 0;
    if (box.right - box.left != target_desc.Width || box.bottom - box.top != target_desc.Height) return 0;
    D3D11_BOX region = {box.left, box.top, 0, box.right, box.bottom, 1};
    g_recording.context->CopySubresourceRegion(target, 0, 0, 0, 0, frame, 0, &region);
    g_video_source.picture_turn = g_video_source.turn;
    // The converter reads its source turned back; when it cannot take the turn it refuses to
    // convert rather than give a picture on its side.
    if (g_recording.float_capture) hdr_converter_rotate(g_recording.converter, g_video_source.turn);
    return 1;
}

}  // namespace

int video_plan_choose(void)
{
    const Settings* s = &g_recording.settings;
    int choice = encoder_parse_key(s->RecordEncoder);
    monitor_name_at(video_area_centre(&g_recording.area), g_recording.output_name);

    DisplayColourInfo display = {0, 0, 80.0f};
    int enabled = g_recording.output_name[0] && !s->ForceSdr &&
                  display_colour_for_device(g_recording.output_name, &display) && display.enabled;
    VideoPlanColour plan = video_plan_colour(enabled, display.sdr_white_nits, s->ForceSdr, s->RecordHdr);
    g_recording.sdr_white = plan.sdr_white;
    g_recording.float_capture = plan.float_capture;

    g_recording.codec = encoder_resolve(choice, plan.hdr_display);
    if (g_recording.codec == CODEC_NONE) {
        log_write(L"record: no usable video encoder at all");
        return 0;
    }
    g_recording.hdr10 = g_recording.codec == CODEC_HEVC10;
    const wchar_t* name = g_encoder_table.name[g_recording.codec];
    log_write(L"record: display is %s, using %s (%s)", plan.hdr_display ? L"HDR" : L"SDR",
              encoder_ui_name(g_recording.codec), name[0] ? name : L"unnamed");
    return 1;
}

int video_source_open(void) { return duplicate_output_under_centre(DUPLICATE_NEW); }

int video_source_reopen(void)
{
    if (!g_recording.device) return 0;
    return duplicate_output_under_centre(DUPLICATE_AGAIN);
}

int video_source_acquire(void) { return video_source_acquire_within(0); }

int video_source_acquire_within(UINT timeout_ms)
{
    IDXGIOutputDuplication* duplication = g_recording.duplication;
    IDXGIResource* resource = nullptr;
    ID3D11Texture2D* frame = nullptr;
    DXGI_OUTDUPL_FRAME_INFO info;
    int copied = 0;
    if (!duplication) return 0;
    HRESULT hr = duplication->AcquireNextFrame(timeout_ms, &info, &resource);
    if (hr == DXGI_ERROR_WAIT_TIMEOUT) return 0;
    if (FAILED(hr)) {
        // Access lost (mode change, desktop switch, a full-screen program): the frame loop
        // makes it again.
        com_release(&g_recording.duplication);
        return 0;
    }
    // A frame in which only the pointer moved has no new desktop image.
    if (info.LastPresentTime.QuadPart != 0 &&
        SUCCEEDED(resource->QueryInterface(__uuidof(ID3D11Texture2D), (void**)&frame)))
        copied = copy_area(frame);
    if (copied) g_recording.picture_at = info.LastPresentTime.QuadPart;
    com_release(&frame);
    com_release(&resource);
    duplication->ReleaseFrame();
    return copied;
}

int video_source_staging_create(void)
{
    uint32_t width, height;
    video_turned_size(g_video_source.turn, g_recording.width, g_recording.height, &width, &height);
    D3D11_TEXTURE2D_DESC desc = texture_desc(width, height, DXGI_FORMAT_B8G8R8A8_UNORM, D3D11_USAGE_STAGING, 0);
    HRESULT hr = g_recording.device->CreateTexture2D(&desc, nullptr, &g_recording.staging);
    if (FAILED(hr)) log_write(L"record: %ux%u capture texture failed 0x%08lX", width, height, (unsigned long)hr);
    return SUCCEEDED(hr);
}

int video_source_converter_create(void)
{
    g_recording.converter =
        hdr_converter_create(g_recording.device, g_recording.context, g_recording.width, g_recording.height);
    return g_recording.converter && hdr_converter_rotate(g_recording.converter, g_video_source.turn);
}

int video_source_read_8bit(uint8_t* packed)
{
    D3D11_MAPPED_SUBRESOURCE mapped;
    if (!g_recording.staging) return 0;
    if (FAILED(g_recording.context->Map(g_recording.staging, 0, D3D11_MAP_READ, 0, &mapped))) return 0;
    video_pack_turned(packed, (const uint8_t*)mapped.pData, mapped.RowPitch, g_recording.width, g_recording.height,
                      g_video_source.picture_turn);
    g_recording.context->Unmap(g_recording.staging, 0);
    return 1;
}
