// The capture overlay: a topmost window over the whole virtual desktop showing the frozen
// picture dimmed, on which the user picks an area. overlay_run creates it, runs its own message
// loop until overlay_finish ends it, fills the OverlayResult and releases what belongs to the
// window; the Direct3D device and its pipeline are kept for the next run (warm.cpp).
// Files: overlay.cpp (window, loop, focus watch), renderer.cpp (Direct3D 11), warm.cpp (the
// objects kept between runs), selection.cpp
// (keys and mouse), toolbar.cpp, window_pick.cpp, freeform_mask.cpp; geometry.h is the
// portable arithmetic they share.
#pragma once
#define WIN32_LEAN_AND_MEAN
#include <windows.h>
#include <d3d11.h>
#include <d3dcompiler.h>
#include <dxgi1_2.h>

#include "base/gdi.h"
#include "capture/snip_image.h"
#include "overlay/markup_bar_layout.h"
#include "overlay/overlay_result.h"
#include "overlay/toolbar_layout.h"

enum { WM_OVERLAY_RECLAIM = 0x8000 + 0x28, OVERLAY_TIMER_ID = 1, OVERLAY_FOCUS_TIMER_MS = 250 };

// Milliseconds each step from the trigger to the first frame on screen took, for the log line
// written when the overlay is shown.
struct OverlaySetupTimes {
    double grab;        // the desktop picture, before the overlay started (told by the caller)
    double window;      // the window
    double device;      // device and context (0 with kept ones)
    double swapChain;   // swap chain and its render target
    double shaders;     // shader objects and pipeline states (0 with kept ones)
    double upload;      // the picture's texture
    double toolbar;     // toolbar layout and image, the window under the cursor
    double firstFrame;  // the frame drawn before the window is shown
    double show;        // shown and brought to the front
    double shownFrame;  // the frame drawn again once shown (waits for the first one to be done)
};

// The one running overlay. The device, its context and the pipeline are lent by warm.cpp for
// the run; the swap chain and the textures live for the run only. `points` and `maskBuffer`
// survive between runs and are reused.
struct OverlayState {
    SnipImage* picture;  // borrowed from the caller
    RECT desktop;        // virtual desktop, screen coordinates
    HWND hwnd;

    ID3D11Device* device;
    ID3D11DeviceContext* context;
    IDXGISwapChain1* swapChain;
    ID3D11RenderTargetView* renderTarget;
    ID3D11VertexShader* shaderVS;
    ID3D11PixelShader* shaderTex;
    ID3D11PixelShader* shaderSolid;
    ID3D11PixelShader* shaderMask;
    ID3D11Buffer* constants;
    ID3D11BlendState* blend;
    ID3D11SamplerState* sampler;
    ID3D11Texture2D* pictureTex;
    ID3D11Texture2D* toolbarTex;
    ID3D11Texture2D* maskTex;
    ID3D11ShaderResourceView* pictureView;
    ID3D11ShaderResourceView* toolbarView;
    ID3D11ShaderResourceView* maskView;
    int32_t toolbarTexWidth, toolbarTexHeight;

    ToolbarLayout toolbar;
    int32_t mode;
    int32_t dragging;
    int32_t hasRect;
    POINT anchor;  // client (= picture) coordinates
    POINT cursor;
    POINT* points;  // freeform outline, process heap, kept between runs
    int32_t pointCount;
    int32_t pointCapacity;
    uint8_t* maskBuffer;  // kept between runs
    uint64_t maskBufferSize;
    HWND pickedWindow;
    RECT pickedRect;  // client coordinates, clamped
    int32_t record;
    int32_t wasActive;
    uint64_t shownAt;
    int32_t reclaims;
    int32_t finishing;
    int32_t taken;
    OverlaySetupTimes setupMs;
    int32_t kept;        // the run started on the objects kept from before (warm)
    int32_t deviceLost;  // Present reported the device removed or reset

    // The mark-up stage (markup_stage.cpp): the area with its marks as a texture, and its bar.
    int32_t marking;
    int32_t markPin;  // the stage ended with Pin
    int32_t delay;      // the timer's seconds for this run (0: the area is taken at once)
    int32_t markLater;  // the area goes to a countdown and the stage is wanted after it
    MarkupBarLayout markBar;
    ID3D11Texture2D* markTex;
    ID3D11ShaderResourceView* markView;
    ID3D11Texture2D* markBarTex;
    ID3D11ShaderResourceView* markBarView;
    int32_t markBarTexWidth, markBarTexHeight;
};

extern OverlayState g_overlay;

// overlay.cpp
int overlay_run(SnipImage* picture, const RECT* desktop, int initial_mode, OverlayResult* result);
// The same, and with `stage_on` the mark-up stage opens at once on that choice (mode, rectangle,
// outline, window; the whole picture for MODE_FULLSCREEN), made again on this picture.
int overlay_run_from(SnipImage* picture, const RECT* desktop, int initial_mode, const OverlayResult* stage_on,
                     OverlayResult* result);
void overlay_finish(int taken, const wchar_t* reason);
// Ends a running overlay without taking anything (the marks of a mark-up stage with it); nothing
// when no overlay runs.
void overlay_cancel(const wchar_t* reason);
int overlay_focus_lost(HWND overlay, HWND other, const wchar_t* reason);
void overlay_force_foreground(HWND window);
void describe_window(HWND window, wchar_t* text, size_t capacity);
// The high-resolution clock in milliseconds, for timing the set-up steps.
double overlay_clock_ms(void);
// The toolbar the next overlay opens with, in `mode`, painted ahead for the monitor under the mouse.
void overlay_toolbar_prepare(int mode);
// The next run's "shown in" line counts from `trigger_ms` (overlay_clock_ms at the trigger),
// with `grab_ms` of it spent on the picture. Without it a run counts from its own start.
void overlay_note_trigger(double trigger_ms, double grab_ms);
// The next run's timer starts at `seconds` (0, 3, 5 or 10); without it, at the setting's delay.
void overlay_note_delay(int seconds);

// warm.cpp: the device and pipeline kept between runs and made ahead, so that a key press
// costs only the grab, a window, one upload and one frame. All on the user-interface thread but
// the making itself.
// Starts making them on a thread of their own; the thread posts `message` (wParam a
// generation, lParam the made record through handoff_post) to `notify`, whose procedure hands
// both to overlay_warm_adopt after handoff_take.
void overlay_warm_start(HWND notify, UINT message);
void overlay_warm_adopt(WPARAM generation, void* made);
// The displays changed (resolution, arrangement, adapter): what is kept is dropped (after the
// run that holds it) and made again in the background.
void overlay_warm_invalidate(const wchar_t* why);
// Called now and then with how long the user has not touched keyboard or mouse: after ten
// minutes away the kept device is released, and made again once the user is back.
void overlay_warm_idle_check(DWORD idle_ms);
// Exit: everything kept goes, and a thread still making a set is given up to `wait_ms` to end.
void overlay_warm_release(DWORD wait_ms);
// For overlay_run: moves the kept objects into g_overlay (1), or 0 when there are none or they
// are unusable; and back at the end of the run, unless the device was lost or the displays
// changed meanwhile.
int overlay_warm_lend(void);
void overlay_warm_give_back(void);
// Seam: how a kept device's state is read (ID3D11Device::GetDeviceRemovedReason unless
// replaced), so a test can lose the device; null restores.
typedef HRESULT (*OverlayRemovedQuery)(ID3D11Device* device);
void overlay_warm_set_removed_query(OverlayRemovedQuery query);

// renderer.cpp
// Makes what the run does not hold yet (the device and pipeline when none were lent) and the
// swap chain for the picture, and uploads the picture; on failure releases everything and
// returns 0.
int overlay_d3d_init(void);
// The parts, on any state record (the kept objects are made on another thread's record):
int overlay_device_create(OverlayState* o);
int overlay_pipeline_create(OverlayState* o);  // shaders, blend, sampler, constant buffer
// Draws with every shader into small targets of both picture formats and waits for the result.
int overlay_pipeline_warm_up(OverlayState* o);
// What belongs to the window and lives for one run (picture, toolbar and mask textures, swap
// chain and render target), and what outlives it (device, context, pipeline).
void overlay_window_objects_release(OverlayState* o);
void overlay_kept_release(OverlayState* o);
// Creates the four shaders on the overlay's device; the first call in the process compiles
// their byte code, later ones reuse it.
int overlay_compile_shaders(void);
// Seam: shader_compiler_replace (base/shader_compiler.h), which every area compiles with, and
// the byte code kept so far dropped so that the next overlay compiles with it; null restores.
void overlay_set_shader_compiler(pD3DCompile compile);
void overlay_render(void);  // overlay_render_frame(1)
// Draws the current state into the back buffer; presents it when `present` is 1. With 0 the
// frame stays readable in buffer 0 (flip-discard buffers are undefined after presenting).
void overlay_render_frame(int present);
void overlay_set_quad(const RECT* dst, const RECT* src, const RECT* mask, float r, float g, float b, float a);
void overlay_fill_solid(const RECT* rect, float r, float g, float b, float a);
void overlay_d3d_release(void);
void overlay_dump_back_buffer(void);
// The format of the picture's textures, and of everything drawn over it: half floats for a
// float picture, else 8-bit BGRA.
DXGI_FORMAT overlay_picture_format(const SnipImage* picture);
// A texture of one mip level and one sample that the shaders read, with its view; a dynamic
// one is written by the CPU. On failure neither is kept. Needs the overlay's device.
HRESULT overlay_texture_create(UINT width, UINT height, DXGI_FORMAT format, D3D11_USAGE usage,
                               const D3D11_SUBRESOURCE_DATA* data, ID3D11Texture2D** texture,
                               ID3D11ShaderResourceView** view);

// selection.cpp
RECT overlay_selection_rect(void);
// The choice of an earlier run (its rectangle in this run's picture) made again on this one.
void overlay_selection_restore(const OverlayResult* chosen);
int overlay_add_point(POINT p);
POINT overlay_screen_from_client(POINT client);  // desktop (screen) coordinates
void overlay_set_mode(int mode);
void overlay_mouse_down(POINT client);
void overlay_mouse_move(POINT client);
void overlay_mouse_up(POINT client);
void overlay_right_up(void);
int overlay_key_down(WPARAM key);  // 1 when handled

// toolbar.cpp: the toolbar image as a texture (layout and hit tests in toolbar_layout.h)
int toolbar_update_texture(void);
// A bar's premultiplied BGRA image into its texture, as halves at the SDR white on a float
// picture. The image goes into the command stream with UpdateSubresource: mapping the texture
// instead would wait until the device has taken the picture uploaded just before.
int overlay_bar_upload(ID3D11Texture2D* texture, const uint8_t* image, int width, int height);
// A bar's texture of width x height in the picture's format, kept while its size stays; the
// recorded size is 0 while there is none.
int overlay_bar_texture_ready(ID3D11Texture2D** texture, ID3D11ShaderResourceView** view, int32_t* texture_width,
                              int32_t* texture_height, int width, int height);
// Paints the image of `layout` ahead, so that an overlay opening with it finds it painted.
void toolbar_image_prepare(const ToolbarLayout* layout);
// Paints the toolbar of `layout`, with its highlights, as premultiplied BGRA of the bar's size
// into `out` (`stride` bytes a row); 0 when nothing could be painted.
int toolbar_draw(const ToolbarLayout* layout, uint8_t* out, size_t stride);

// GDI draws aliased shapes, so the toolbar is drawn four times its size in both directions,
// white on black, and box-filtered down: the only anti-aliasing it gets, and enough at this size.
struct CoverageCanvas {
    GdiSurface surface;               // 4 x the toolbar
    int toolbarWidth, toolbarHeight;
};

enum { SUPERSAMPLE = 4 };
int canvas_open(CoverageCanvas* canvas, int width, int height);  // 0 when GDI refuses
void canvas_close(CoverageCanvas* canvas);
void canvas_clear(CoverageCanvas* canvas);
// Composites colour (r, g, b) at `alpha` through what was drawn since the last clear.
void canvas_resolve(CoverageCanvas* canvas, uint8_t* out, size_t stride, int r, int g, int b, int alpha);
// The brush and pen a filled shape replaced, to be put back after it.
struct GdiSelection {
    HGDIOBJ brush, pen;
};
GdiSelection select_white_fill(HDC dc);  // filled white without an outline
void restore_selection(HDC dc, GdiSelection old);
void fill_round_rect(CoverageCanvas* canvas, int left, int top, int right, int bottom, int corner);
void draw_line(HDC dc, int x0, int y0, int x1, int y1);
// Starts painting a bar: `out` (the bar's size, `stride` bytes a row) cleared, the canvas
// opened, and the bar's rounded dark panel composited; 0 (nothing opened) when it cannot be.
int bar_panel_begin(CoverageCanvas* canvas, const RECT* bar, int dpi, uint8_t* out, size_t stride);

// window_pick.cpp
void pick_window_at(POINT screen);
// A window's visible frame in screen coordinates, without the invisible resize borders.
int overlay_window_frame(HWND window, RECT* bounds);

// markup_stage.cpp: marking up the chosen area before it is taken.
// The user wants the stage for this choice: the toggle, turned round by Shift held now; never
// for a recording.
int overlay_markup_wanted(void);
// The area chosen now becomes the one to mark up; 0 when the stage cannot start (the caller
// then takes the area as it is).
int overlay_markup_begin(void);
void markup_stage_end(void);  // frees what the stage holds; nothing when it is not open
// Moves the marks, their DPI and the Pin choice into the result.
void markup_take(OverlayResult* result);
void markup_mouse_down(POINT client);
void markup_mouse_move(POINT client);
void markup_mouse_up(POINT client);
int markup_key_down(WPARAM key);  // 1 when handled
void markup_char(WPARAM ch);
RECT markup_caret(void);          // picture pixels; empty when no text is being typed
// Tooltip-style labels over the overlay: a control owned by its window (it goes with it), and
// a label for a button at a screen rectangle.
HWND overlay_tips_create(void);
void overlay_tip_add(HWND tips, UINT id, const RECT* screen, const wchar_t* text);

// markup_bar.cpp: the stage's bar as a texture
int markup_bar_update_texture(void);
// Paints the bar of `layout` as premultiplied BGRA of the bar's size into `out`.
int markup_bar_draw(const MarkupBarLayout* layout, uint8_t* out, size_t stride);

// freeform_mask.cpp
void overlay_update_mask(const RECT* bounds);
