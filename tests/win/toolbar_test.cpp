// The toolbar image painted with GDI, checked at chosen pixels: the panel, the highlights and
// the icons at 96 and 144 DPI.
#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <gtest/gtest.h>

#include <math.h>
#include <string.h>

#include <string>
#include <vector>

#include "base/com.h"
#include "base/dpi.h"
#include "capture/half.h"
#include "overlay/overlay.h"
#include "snip/markup_raster.h"

namespace {

// Premultiplied BGRA of the composited colours: the panel (32, 32, 36) at alpha 242 over nothing,
// the highlights and the icon colour opaque.
const uint8_t PANEL[4] = {34, 30, 30, 242};
const uint8_t SELECTED[4] = {156, 99, 14, 255};
const uint8_t HOVER[4] = {72, 66, 64, 255};
const uint8_t CLOSE_HOVER[4] = {28, 43, 196, 255};
const uint8_t ICON[4] = {248, 244, 242, 255};
const uint8_t CLEAR[4] = {0, 0, 0, 0};

// Where a probe looks, relative to a button: its left margin (inside a highlight, left of the
// icon), its centre, or a point on the panel outside every button.
enum Where { MARGIN, CENTRE, ICON_LEFT_EDGE, PANEL_LEFT, BAR_CORNER, CLOSE_GAP };

struct Probe {
    Where where;
    int button;
    const uint8_t* expected;
};

struct Case {
    const char* name;
    int selected, hover;
    std::vector<Probe> probes;
};

POINT probe_point(const ToolbarLayout& t, const Probe& p)
{
    const RECT& bar = t.barRect;
    const RECT& b = t.buttons[p.button];
    int cy = (int)((b.top + b.bottom) / 2 - bar.top);
    int cx = (int)((b.left + b.right) / 2 - bar.left);
    switch (p.where) {
    case MARGIN: return {(int)(b.left - bar.left) + dpi_scale(5, t.dpi), cy};
    case CENTRE: return {cx, cy};
    case ICON_LEFT_EDGE: return {cx - dpi_scale(20, t.dpi) / 2, cy};  // on the outline's stroke
    case PANEL_LEFT: return {dpi_scale(3, t.dpi), (int)(bar.bottom - bar.top) / 2};
    case BAR_CORNER: return {0, 0};
    case CLOSE_GAP: return {(int)(t.buttons[BTN_CLOSE].left - bar.left) - 2, cy};
    }
    return {0, 0};
}

TEST(ToolbarPaint, PanelHighlightsAndIconsAtEachDpi)
{
    const Case cases[] = {
        {"rectangle selected, nothing hovered", MODE_RECTANGLE, -1,
         {{PANEL_LEFT, 0, PANEL},
          {BAR_CORNER, 0, CLEAR},
          {CLOSE_GAP, 0, PANEL},
          {MARGIN, BTN_RECTANGLE, SELECTED},
          {MARGIN, BTN_FREEFORM, PANEL},
          {ICON_LEFT_EDGE, BTN_RECTANGLE, ICON},
          {ICON_LEFT_EDGE, BTN_WINDOW, ICON},
          {CENTRE, BTN_RECORD, ICON},
          {CENTRE, BTN_CLOSE, ICON},
          {CENTRE, BTN_RECTANGLE, SELECTED}}},
        {"close hovered is red", MODE_RECTANGLE, BTN_CLOSE, {{MARGIN, BTN_CLOSE, CLOSE_HOVER}, {MARGIN, BTN_RECTANGLE, SELECTED}}},
        {"another button hovered is grey", MODE_WINDOW, BTN_FREEFORM,
         {{MARGIN, BTN_FREEFORM, HOVER}, {MARGIN, BTN_WINDOW, SELECTED}, {MARGIN, BTN_RECTANGLE, PANEL}}},
        {"hovering the selected button shows only the blue", MODE_FREEFORM, BTN_FREEFORM,
         {{MARGIN, BTN_FREEFORM, SELECTED}}},
        {"recording armed highlights the record button", BTN_RECORD, BTN_RECORD,
         {{MARGIN, BTN_RECORD, SELECTED}, {MARGIN, BTN_RECTANGLE, PANEL}}},
        {"nothing selected", -1, -1, {{MARGIN, BTN_RECTANGLE, PANEL}, {MARGIN, BTN_FULLSCREEN, PANEL}}},
    };
    for (int dpi : {96, 144}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.name) + " at " + std::to_string(dpi) + " DPI");
            ToolbarLayout t = {};
            RECT monitor = {0, 0, 1920, 1080};
            toolbar_layout(&t, &monitor, dpi);
            t.selected = c.selected;
            t.hover = c.hover;
            int w = (int)(t.barRect.right - t.barRect.left), h = (int)(t.barRect.bottom - t.barRect.top);
            size_t stride = (size_t)w * 4 + 16;  // padding the painter must leave alone
            std::vector<uint8_t> image((size_t)h * stride, 0xEE);
            ASSERT_EQ(toolbar_draw(&t, image.data(), stride), 1);
            for (const Probe& p : c.probes) {
                POINT at = probe_point(t, p);
                const uint8_t* px = &image[(size_t)at.y * stride + (size_t)at.x * 4];
                EXPECT_TRUE(memcmp(px, p.expected, 4) == 0)
                    << "at " << at.x << "," << at.y << ": " << (int)px[0] << " " << (int)px[1] << " " << (int)px[2]
                    << " " << (int)px[3] << ", expected " << (int)p.expected[0] << " " << (int)p.expected[1] << " "
                    << (int)p.expected[2] << " " << (int)p.expected[3];
            }
            EXPECT_EQ(image[stride - 1], 0xEE) << "row padding";
            // Anti-aliased: the record disc's rim has partial coverage between panel and icon.
            int rim = 0;
            POINT centre = probe_point(t, {CENTRE, BTN_RECORD, nullptr});
            for (int x = centre.x; x < w; x++) {
                const uint8_t* px = &image[(size_t)centre.y * stride + (size_t)x * 4];
                if (px[0] > PANEL[0] && px[0] < ICON[0] && px[3] > PANEL[3]) rim++;
            }
            EXPECT_GE(rim, 1) << "a soft edge on the record icon";
        }
    }
}

// The timer: a stopwatch when off; lit, with the seconds it counts down in place of the stopwatch,
// when on, so that 3, 5 and 10 each look different.
TEST(ToolbarPaint, TheTimerShowsItsSecondsWhenOn)
{
    const uint8_t LIT[4] = {80, 120, 30, 255};
    for (int dpi : {96, 144}) {
        SCOPED_TRACE(std::to_string(dpi) + " DPI");
        std::vector<std::vector<uint8_t>> buttons;
        for (int delay : {0, 3, 5, 10}) {
            ToolbarLayout t = {};
            RECT monitor = {0, 0, 1920, 1080};
            toolbar_layout(&t, &monitor, dpi);
            t.selected = MODE_RECTANGLE;
            t.hover = -1;
            t.delay = delay;
            int w = (int)(t.barRect.right - t.barRect.left), h = (int)(t.barRect.bottom - t.barRect.top);
            std::vector<uint8_t> image((size_t)w * h * 4);
            ASSERT_EQ(toolbar_draw(&t, image.data(), (size_t)w * 4), 1);
            POINT margin = probe_point(t, {MARGIN, BTN_TIMER, nullptr});
            EXPECT_EQ(memcmp(&image[((size_t)margin.y * w + margin.x) * 4], delay ? LIT : PANEL, 4), 0) << delay;
            // The button's own pixels, and how many of them are the icon's colour.
            const RECT& b = t.buttons[BTN_TIMER];
            std::vector<uint8_t> button;
            int icon = 0;
            for (long y = b.top; y < b.bottom; y++)
                for (long x = b.left; x < b.right; x++) {
                    const uint8_t* px = &image[((size_t)(y - t.barRect.top) * w + (x - t.barRect.left)) * 4];
                    button.insert(button.end(), px, px + 4);
                    icon += memcmp(px, ICON, 4) == 0;
                }
            EXPECT_GT(icon, dpi_scale(20, dpi)) << "something drawn for " << delay;
            buttons.push_back(button);
        }
        for (size_t i = 0; i < buttons.size(); i++)
            for (size_t j = i + 1; j < buttons.size(); j++) EXPECT_NE(buttons[i], buttons[j]) << i << " and " << j;
    }
}

// A monitor left of or above the primary one has negative coordinates; its toolbar must look
// exactly like the primary's, also at 120 DPI where the buttons have an odd width.
TEST(ToolbarPaint, SameImageOnEveryMonitor)
{
    const RECT monitors[] = {{-1920, -1080, 0, 0}, {-1280, 0, 0, 1024}, {0, -1200, 1920, 0}, {1920, 0, 3840, 1080}};
    for (int dpi : {96, 120}) {
        ToolbarLayout primary = {};
        RECT origin = {0, 0, 1920, 1080};
        toolbar_layout(&primary, &origin, dpi);
        primary.selected = BTN_WINDOW;
        primary.hover = BTN_CLOSE;
        const RECT& bar = primary.barRect;
        int w = (int)(bar.right - bar.left), h = (int)(bar.bottom - bar.top);
        std::vector<uint8_t> expected((size_t)w * h * 4);
        ASSERT_EQ(toolbar_draw(&primary, expected.data(), (size_t)w * 4), 1);
        for (const RECT& monitor : monitors) {
            ToolbarLayout t = {};
            toolbar_layout(&t, &monitor, dpi);
            t.selected = primary.selected;
            t.hover = primary.hover;
            std::vector<uint8_t> image(expected.size());
            ASSERT_EQ(toolbar_draw(&t, image.data(), (size_t)w * 4), 1);
            EXPECT_TRUE(image == expected) << dpi << " DPI, monitor at " << monitor.left << "," << monitor.top;
        }
    }
}

TEST(ToolbarPaint, NothingToPaint)
{
    ToolbarLayout t = {};
    uint8_t byte = 0xEE;
    EXPECT_EQ(toolbar_draw(&t, &byte, 4), 0) << "an empty bar";
    EXPECT_EQ(byte, 0xEE);
    RECT monitor = {0, 0, 1920, 1080};
    toolbar_layout(&t, &monitor, 96);
    EXPECT_EQ(toolbar_draw(&t, nullptr, 4), 0);
    EXPECT_EQ(toolbar_draw(nullptr, &byte, 4), 0);
}

// The texture the renderer draws: made once in the picture's format, filled with the painted
// image, and on a float picture in linear light at the desktop's SDR white.
class ToolbarTexture : public ::testing::Test {
protected:
    OverlayState saved;
    SnipImage picture = {};

    void SetUp() override
    {
        saved = g_overlay;
        memset(&g_overlay, 0, sizeof g_overlay);
        HRESULT hr = D3D11CreateDevice(nullptr, D3D_DRIVER_TYPE_HARDWARE, nullptr, D3D11_CREATE_DEVICE_BGRA_SUPPORT,
                                       nullptr, 0, D3D11_SDK_VERSION, &g_overlay.device, nullptr, &g_overlay.context);
        ASSERT_TRUE(SUCCEEDED(hr)) << std::hex << hr;
        RECT monitor = {0, 0, 1920, 1080};
        toolbar_layout(&g_overlay.toolbar, &monitor, 96);
        g_overlay.toolbar.selected = MODE_RECTANGLE;
        g_overlay.toolbar.hover = -1;
        g_overlay.picture = &picture;
    }

    void TearDown() override
    {
        com_release(&g_overlay.toolbarView);
        com_release(&g_overlay.toolbarTex);
        com_release(&g_overlay.context);
        com_release(&g_overlay.device);
        snip_image_free(&picture);
        g_overlay = saved;
    }

    // The texture's texels, rows packed, read back through a staging copy.
    std::vector<uint8_t> read_back(UINT bytes_per_texel)
    {
        std::vector<uint8_t> texels;
        D3D11_TEXTURE2D_DESC desc;
        g_overlay.toolbarTex->GetDesc(&desc);
        desc.Usage = D3D11_USAGE_STAGING;
        desc.BindFlags = 0;
        desc.CPUAccessFlags = D3D11_CPU_ACCESS_READ;
        ID3D11Texture2D* staging = nullptr;
        if (FAILED(g_overlay.device->CreateTexture2D(&desc, nullptr, &staging))) return texels;
        g_overlay.context->CopyResource(staging, g_overlay.toolbarTex);
        D3D11_MAPPED_SUBRESOURCE mapped;
        if (SUCCEEDED(g_overlay.context->Map(staging, 0, D3D11_MAP_READ, 0, &mapped))) {
            size_t row = (size_t)desc.Width * bytes_per_texel;
            texels.resize(row * desc.Height);
            for (UINT y = 0; y < desc.Height; y++)
                memcpy(&texels[y * row], (const uint8_t*)mapped.pData + (size_t)y * mapped.RowPitch, row);
            g_overlay.context->Unmap(staging, 0);
        }
        staging->Release();
        return texels;
    }
};

TEST_F(ToolbarTexture, EightBitPictureGetsThePaintedImage)
{
    ASSERT_TRUE(snip_image_alloc(&picture, 64, 64, 0));
    ASSERT_EQ(toolbar_update_texture(), 1);
    ID3D11Texture2D* made = g_overlay.toolbarTex;
    D3D11_TEXTURE2D_DESC desc;
    made->GetDesc(&desc);
    EXPECT_EQ(desc.Format, DXGI_FORMAT_B8G8R8A8_UNORM);
    EXPECT_EQ(desc.Width, 372u);
    EXPECT_EQ(desc.Height, 56u);

    g_overlay.toolbar.hover = BTN_CLOSE;  // a hover change repaints into the same texture
    ASSERT_EQ(toolbar_update_texture(), 1);
    EXPECT_EQ(g_overlay.toolbarTex, made);
    std::vector<uint8_t> painted(372 * 56 * 4);
    ASSERT_EQ(toolbar_draw(&g_overlay.toolbar, painted.data(), 372 * 4), 1);
    EXPECT_TRUE(read_back(4) == painted) << "the texture holds exactly the painted image";
}

// The image painted last is reused only for the same layout: every change of mode, hover, DPI or
// monitor shows its own image, and the bar placed elsewhere at the same DPI looks the same.
TEST_F(ToolbarTexture, ReusedImageIsAlwaysTheLayoutsOwn)
{
    ASSERT_TRUE(snip_image_alloc(&picture, 64, 64, 0));
    const RECT first = {0, 0, 1920, 1080}, second = {1920, -200, 3840, 880};
    struct Step {
        const char* what;
        const RECT* monitor;
        int dpi, selected, hover;
    } steps[] = {
        {"opening", &first, 96, MODE_RECTANGLE, -1},
        {"another mode", &first, 96, MODE_FREEFORM, -1},
        {"hover", &first, 96, MODE_FREEFORM, BTN_CLOSE},
        {"back to the opening", &first, 96, MODE_RECTANGLE, -1},
        {"another monitor, same DPI", &second, 96, MODE_RECTANGLE, -1},
        {"another DPI", &second, 144, MODE_RECTANGLE, -1},
        {"the first again", &first, 96, MODE_RECTANGLE, -1},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        toolbar_layout(&g_overlay.toolbar, step.monitor, step.dpi);
        g_overlay.toolbar.selected = step.selected;
        g_overlay.toolbar.hover = step.hover;
        ASSERT_EQ(toolbar_update_texture(), 1);
        const RECT& bar = g_overlay.toolbar.barRect;
        int w = bar.right - bar.left, h = bar.bottom - bar.top;
        std::vector<uint8_t> painted((size_t)w * h * 4);
        ASSERT_EQ(toolbar_draw(&g_overlay.toolbar, painted.data(), (size_t)w * 4), 1);
        EXPECT_TRUE(read_back(4) == painted);
    }
}

TEST_F(ToolbarTexture, FloatPictureGetsLinearLightAtItsSdrWhite)
{
    ASSERT_TRUE(snip_image_alloc(&picture, 64, 64, 1));
    picture.sdr_white_nits = 240.0f;
    ASSERT_EQ(toolbar_update_texture(), 1);
    D3D11_TEXTURE2D_DESC desc;
    g_overlay.toolbarTex->GetDesc(&desc);
    EXPECT_EQ(desc.Format, DXGI_FORMAT_R16G16B16A16_FLOAT);
    std::vector<uint8_t> texels = read_back(8);
    ASSERT_EQ(texels.size(), 372u * 56u * 8u);
    auto texel = [&](int x, int y, int channel) {
        uint16_t h;
        memcpy(&h, &texels[((size_t)y * 372 + x) * 8 + channel * 2], 2);
        return half_to_float(h);
    };
    auto linear = [](double v) { return v <= 0.04045 ? v / 12.92 : pow((v + 0.055) / 1.055, 2.4); };
    // The record disc's centre is the icon colour (242, 244, 248), three times brighter than
    // 80-nit white; the panel's left margin is the panel at alpha 242.
    POINT disc = {292, 28};
    const double icon[3] = {242, 244, 248};
    for (int c = 0; c < 3; c++) EXPECT_NEAR(texel(disc.x, disc.y, c), 3 * linear(icon[c] / 255), 0.01) << c;
    EXPECT_FLOAT_EQ(texel(disc.x, disc.y, 3), 1.0f);
    EXPECT_NEAR(texel(3, 28, 3), 242 / 255.0, 1e-3);
    EXPECT_NEAR(texel(3, 28, 0), 3 * linear(30 / 242.0) * 242 / 255, 1e-3);
    EXPECT_EQ(texel(0, 0, 3), 0.0f) << "outside the rounded corner";
}

} // namespace

namespace {

// The mark-up bar's image for a 400 x 300 area at `dpi`, with `tool`, `colour`, `width` selected.
std::vector<uint8_t> markup_bar_image(MarkupBarLayout* t, int dpi, int tool, int colour, int width, int can_undo)
{
    RECT area = {400, 300, 800, 600}, monitor = {0, 0, 1920, 1080};
    *t = {};
    markup_bar_layout(t, &area, &monitor, dpi);
    t->hover = -1;
    t->tool = tool;
    t->colour = colour;
    t->width = width;
    t->canUndo = can_undo;
    int w = (int)(t->barRect.right - t->barRect.left), h = (int)(t->barRect.bottom - t->barRect.top);
    std::vector<uint8_t> image((size_t)w * h * 4);
    if (!markup_bar_draw(t, image.data(), (size_t)w * 4)) image.clear();
    return image;
}

} // namespace

// The mark-up bar is painted like the toolbar: the tool and width in use lit, each colour a
// disc of its own colour, Undo dimmed while there is nothing to take back; at 96 and 144 DPI.
TEST(MarkupBarPaint, SelectionsSwatchesAndDimmedUndo)
{
    for (int dpi : {96, 144}) {
        SCOPED_TRACE(dpi);
        MarkupBarLayout t;
        std::vector<uint8_t> image = markup_bar_image(&t, dpi, MB_RECT, 2, 1, 0);
        ASSERT_FALSE(image.empty());
        int w = (int)(t.barRect.right - t.barRect.left);
        auto pixel = [&](int button, int dx, int dy) {
            const RECT& b = t.buttons[button];
            int x = (int)(b.left - t.barRect.left) + dx, y = (int)((b.top + b.bottom) / 2 - t.barRect.top) + dy;
            return &image[((size_t)y * w + x) * 4];
        };
        const int margin = dpi_scale(5, dpi);
        EXPECT_EQ(memcmp(pixel(MB_RECT, margin, 0), SELECTED, 4), 0) << "the tool in use";
        EXPECT_EQ(memcmp(pixel(MB_ARROW, margin, 0), PANEL, 4), 0) << "another tool";
        EXPECT_EQ(memcmp(pixel(MB_WIDTH_FIRST + 1, margin, 0), SELECTED, 4), 0) << "the width in use";
        EXPECT_EQ(memcmp(pixel(MB_WIDTH_FIRST, margin, 0), PANEL, 4), 0) << "another width";
        for (int c = 0; c < MARK_COLOURS; c++) {
            const RECT& b = t.buttons[MB_COLOUR_FIRST + c];
            const uint8_t* centre = pixel(MB_COLOUR_FIRST + c, (int)(b.right - b.left) / 2, 0);
            int black = c == 4;
            EXPECT_EQ(centre[2], black ? 8 : MARK_RGB[c][0]) << "colour " << c;
            EXPECT_EQ(centre[1], black ? 8 : MARK_RGB[c][1]) << "colour " << c;
            EXPECT_EQ(centre[0], black ? 8 : MARK_RGB[c][2]) << "colour " << c;
        }
        // Undo's strokes are fainter while there is nothing to undo: less light above the panel.
        auto ink = [&](const std::vector<uint8_t>& img) {
            long sum = 0;
            const RECT& b = t.buttons[MB_UNDO];
            for (long y = b.top; y < b.bottom; y++)
                for (long x = b.left; x < b.right; x++)
                    sum += img[((size_t)(y - t.barRect.top) * w + (x - t.barRect.left)) * 4 + 1] - PANEL[1];
            return sum;
        };
        MarkupBarLayout enabled;
        std::vector<uint8_t> can_undo = markup_bar_image(&enabled, dpi, MB_RECT, 2, 1, 1);
        EXPECT_LT(ink(image) * 2, ink(can_undo)) << "Undo dimmed";
    }
}
