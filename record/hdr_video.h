// Turns the float (scRGB) frames of an advanced-colour display into what an encoder takes, on the
// device that duplicated them: P010 for 10-bit HDR files, tone-mapped BGRA for 8-bit files.
// hdr_converter_create once per recording; per frame the captured area is copied into
// hdr_converter_source, then hdr_converter_to_p010 or hdr_converter_to_bgra; destroy at the end.
// A turned display's frames lie turned in the source (hdr_converter_rotate) and are read upright.
#pragma once
#include <stdint.h>
#define WIN32_LEAN_AND_MEAN
#include <windows.h>
#include <d3d11.h>

// One per recording, zero-filled from the process heap. Every object is owned, except the device
// and the context. The 8-bit objects and the constants are made at the first 8-bit frame.
struct HdrVideoConverter {
    ID3D11Device* device;          // borrowed
    ID3D11DeviceContext* context;  // borrowed
    UINT width, height;            // even, at least 2
    ID3D11Texture2D* source;       // R16G16B16A16_FLOAT scRGB, the copy target of each captured frame;
                                   // height × width while the frames lie a quarter turned in it
    ID3D11ShaderResourceView* source_view;
    uint32_t turn;                 // quarter turns of the frame in the source (VIDEO_TURN_*)
    ID3D11Buffer* turn_constants;  // 32 bytes, immutable: where the source holds each frame pixel
    ID3D11Texture2D* luma_target;    // R16_UNORM, width × height
    ID3D11Texture2D* chroma_target;  // R16G16_UNORM, width/2 × height/2
    ID3D11RenderTargetView* luma_view;
    ID3D11RenderTargetView* chroma_view;
    ID3D11Texture2D* luma_staging;
    ID3D11Texture2D* chroma_staging;
    ID3D11VertexShader* vertex_shader;
    ID3D11PixelShader* luma_shader;
    ID3D11PixelShader* chroma_shader;
    ID3D11PixelShader* sdr_shader;
    ID3D11Texture2D* sdr_target;  // B8G8R8A8_UNORM
    ID3D11RenderTargetView* sdr_view;
    ID3D11Texture2D* sdr_staging;
    ID3D11Buffer* constants;  // 16 bytes: gSdrScale, gRollOff, two pads
    float sdr_scale;          // 80 / SDR white
    int roll_off;
    uint16_t peak_word;  // of the last P010 frame's Y plane
    double mean_word;
};

// None for a missing device or context, an odd size or one below 2; the device and context are
// borrowed and must outlive the converter.
HdrVideoConverter* hdr_converter_create(ID3D11Device* device, ID3D11DeviceContext* context, UINT width,
                                        UINT height);
void hdr_converter_destroy(HdrVideoConverter* converter);  // none allowed
ID3D11Texture2D* hdr_converter_source(HdrVideoConverter* converter);
// The frames lie in the source turned by `quarters` (VIDEO_TURN_*), as a turned display's
// surface holds the desktop; the conversions read them upright. A source of the other shape is
// made again, which loses its picture: call it before the first copy, or after a copy into a
// source of the right shape. 0 when something could not be made (logged): the conversions then
// refuse until a call succeeds.
int hdr_converter_rotate(HdrVideoConverter* converter, uint32_t quarters);
// SDR white in nits (below 1 counts as 80); roll_off keeps highlight detail in 8-bit frames.
void hdr_converter_set_sdr(HdrVideoConverter* converter, float sdr_white, int roll_off);
// width × height × 3 bytes: the Y plane then the interleaved CbCr plane, rows packed.
int hdr_converter_to_p010(HdrVideoConverter* converter, uint8_t* destination);
// height rows of width × 4 bytes at the given pitch.
int hdr_converter_to_bgra(HdrVideoConverter* converter, uint8_t* destination, UINT row_pitch);
// Peak and mean light of the last P010 frame in nits; 0 for no converter.
void hdr_converter_light_levels(const HdrVideoConverter* converter, double* peak, double* mean);
