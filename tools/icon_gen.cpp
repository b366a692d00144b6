// icon_gen: draws the Vistrel application icon procedurally and writes it as a
// Windows .ico file. Portable C++17 (standard library only) so it can run on
// the build host while the application itself is cross-compiled.
//
//   usage: icon_gen <output.ico>
//
// Design: a rounded square with a teal-to-deep-blue diagonal gradient, four
// white L-shaped corner marks outlining a capture selection, and a small amber
// dot at the centre of the selection.
//
// Every image is a classic 32-bit BGRA DIB (no PNG compression) so that all
// Windows versions and resource compilers accept the file.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <vector>

namespace {

struct Rgb {
    double r, g, b;
};

// Geometry in pixel units for one icon size. Stroke edges are whole pixels so
// the small sizes come out crisp instead of smeared across two pixel columns.
struct Layout {
    double size;
    double pad;        // transparent margin around the rounded square
    double radius;     // corner radius of the rounded square
    double box0, box1; // selection rectangle outer edges (same on both axes)
    double stroke;     // thickness of the corner marks
    double arm;        // length of each leg of a corner mark
    double dotRadius;
};

Layout layoutFor(int size) {
    const double s = size;
    Layout l{};
    l.size = s;
    l.pad = std::max(1.0, std::floor(s / 16.0));
    l.radius = (s - 2.0 * l.pad) * 0.22;
    l.box0 = std::round(s * 0.2);
    l.box1 = s - l.box0;
    // Strokes are whole pixels and never thinner than one; the relative
    // thickness therefore grows slightly at the smallest sizes.
    l.stroke = std::max(1.0, std::round(s * 0.065));
    l.arm = std::round(s * 0.22);
    // Small enough to leave a gap to the marks at 16 px, big enough to show
    // as a solid 2x2 centre there.
    l.dotRadius = std::max(1.3, s * 0.075);
    return l;
}

// Signed distance to a rounded rectangle (negative inside).
double roundedRectDistance(double x, double y, double x0, double y0, double x1,
                           double y1, double r) {
    const double cx = 0.5 * (x0 + x1), cy = 0.5 * (y0 + y1);
    const double hx = 0.5 * (x1 - x0) - r, hy = 0.5 * (y1 - y0) - r;
    const double qx = std::fabs(x - cx) - hx, qy = std::fabs(y - cy) - hy;
    const double ox = std::max(qx, 0.0), oy = std::max(qy, 0.0);
    return std::sqrt(ox * ox + oy * oy) + std::min(std::max(qx, qy), 0.0) - r;
}

bool inRect(double x, double y, double x0, double y0, double x1, double y1) {
    return x >= x0 && x < x1 && y >= y0 && y < y1;
}

// One L-shaped mark per corner. Mirroring the point into the top-left
// quadrant of the selection lets a single pair of rectangles describe all four.
bool inCornerMarks(const Layout& l, double x, double y) {
    const double mid = 0.5 * l.size;
    const double mx = x < mid ? x : l.size - x;
    const double my = y < mid ? y : l.size - y;
    const double a = l.box0, t = l.stroke, n = l.arm;
    return inRect(mx, my, a, a, a + n, a + t) || inRect(mx, my, a, a, a + t, a + n);
}

// Diagonal gradient: light teal at the top-left to deep blue at the
// bottom-right, which reads as lit from above like the system icons.
Rgb background(const Layout& l, double x, double y) {
    const Rgb top{0x1c, 0xa6, 0xa8};
    const Rgb bottom{0x12, 0x34, 0x78};
    const double span = l.size - 2.0 * l.pad;
    double t = ((x - l.pad) + (y - l.pad)) / (2.0 * span);
    t = std::clamp(t, 0.0, 1.0);
    return {top.r + (bottom.r - top.r) * t, top.g + (bottom.g - top.g) * t,
            top.b + (bottom.b - top.b) * t};
}

// Colour and opacity of a single sample point, front-most layer wins.
// Returns alpha (0 or 1) and writes the colour.
double samplePoint(const Layout& l, double x, double y, Rgb& out) {
    const double e = l.size - l.pad;
    if (roundedRectDistance(x, y, l.pad, l.pad, e, e, l.radius) > 0.0)
        return 0.0;
    const double c = 0.5 * l.size;
    const double dx = x - c, dy = y - c;
    if (dx * dx + dy * dy <= l.dotRadius * l.dotRadius)
        out = {0xff, 0xb0, 0x2e};
    else if (inCornerMarks(l, x, y))
        out = {0xff, 0xff, 0xff};
    else
        out = background(l, x, y);
    return 1.0;
}

// Renders straight-alpha BGRA rows, top row first. Each pixel averages an
// 8x8 grid of point samples; colour is accumulated premultiplied and divided
// by coverage at the end so edge pixels keep their true colour instead of
// being darkened toward black.
std::vector<std::uint8_t> render(int size) {
    const Layout l = layoutFor(size);
    const int n = 8;
    std::vector<std::uint8_t> px(static_cast<std::size_t>(size) * size * 4);
    for (int py = 0; py < size; ++py) {
        for (int pxl = 0; pxl < size; ++pxl) {
            double a = 0, r = 0, g = 0, b = 0;
            for (int sy = 0; sy < n; ++sy) {
                for (int sx = 0; sx < n; ++sx) {
                    Rgb c{0, 0, 0};
                    const double w = samplePoint(l, pxl + (sx + 0.5) / n,
                                                 py + (sy + 0.5) / n, c);
                    a += w;
                    r += w * c.r;
                    g += w * c.g;
                    b += w * c.b;
                }
            }
            std::uint8_t* p = &px[(static_cast<std::size_t>(py) * size + pxl) * 4];
            if (a > 0) {
                p[0] = static_cast<std::uint8_t>(std::lround(b / a));
                p[1] = static_cast<std::uint8_t>(std::lround(g / a));
                p[2] = static_cast<std::uint8_t>(std::lround(r / a));
            }
            p[3] = static_cast<std::uint8_t>(std::lround(255.0 * a / (n * n)));
        }
    }
    return px;
}

void putU16(std::vector<std::uint8_t>& out, unsigned v) {
    out.push_back(static_cast<std::uint8_t>(v & 0xff));
    out.push_back(static_cast<std::uint8_t>((v >> 8) & 0xff));
}

void putU32(std::vector<std::uint8_t>& out, std::uint32_t v) {
    for (int i = 0; i < 4; ++i)
        out.push_back(static_cast<std::uint8_t>((v >> (8 * i)) & 0xff));
}

// One icon image: BITMAPINFOHEADER, bottom-up BGRA colour rows, then the 1-bit
// AND mask. The header height is doubled because it covers both bitmaps. The
// mask is set where alpha is zero so consumers that ignore alpha still see
// the rounded shape rather than a filled square.
std::vector<std::uint8_t> encodeDib(int size, const std::vector<std::uint8_t>& bgra) {
    const std::uint32_t maskStride = ((size + 31) / 32) * 4;
    const std::uint32_t colourBytes = static_cast<std::uint32_t>(size) * size * 4;
    const std::uint32_t maskBytes = maskStride * size;

    std::vector<std::uint8_t> out;
    putU32(out, 40);                 // biSize
    putU32(out, size);               // biWidth
    putU32(out, 2u * size);          // biHeight: colour + mask
    putU16(out, 1);                  // biPlanes
    putU16(out, 32);                 // biBitCount
    putU32(out, 0);                  // biCompression = BI_RGB
    putU32(out, colourBytes + maskBytes); // biSizeImage
    putU32(out, 0);                  // biXPelsPerMeter
    putU32(out, 0);                  // biYPelsPerMeter
    putU32(out, 0);                  // biClrUsed
    putU32(out, 0);                  // biClrImportant

    for (int y = size - 1; y >= 0; --y) {
        const auto* row = &bgra[static_cast<std::size_t>(y) * size * 4];
        out.insert(out.end(), row, row + size * 4);
    }
    for (int y = size - 1; y >= 0; --y) {
        std::vector<std::uint8_t> row(maskStride, 0);
        for (int x = 0; x < size; ++x) {
            if (bgra[(static_cast<std::size_t>(y) * size + x) * 4 + 3] == 0)
                row[x / 8] |= static_cast<std::uint8_t>(0x80 >> (x % 8));
        }
        out.insert(out.end(), row.begin(), row.end());
    }
    return out;
}

// ICONDIR + ICONDIRENTRY table followed by the image data, all little-endian.
std::vector<std::uint8_t> buildIco(const std::vector<int>& sizes) {
    std::vector<std::vector<std::uint8_t>> images;
    for (int s : sizes)
        images.push_back(encodeDib(s, render(s)));

    std::vector<std::uint8_t> out;
    putU16(out, 0);            // reserved
    putU16(out, 1);            // type: icon
    putU16(out, static_cast<unsigned>(sizes.size()));
    std::uint32_t offset = static_cast<std::uint32_t>(6 + 16 * sizes.size());
    for (std::size_t i = 0; i < sizes.size(); ++i) {
        const std::uint8_t dim = sizes[i] >= 256 ? 0 : static_cast<std::uint8_t>(sizes[i]);
        out.push_back(dim);    // width (0 means 256)
        out.push_back(dim);    // height
        out.push_back(0);      // palette colours: none
        out.push_back(0);      // reserved
        putU16(out, 1);        // planes
        putU16(out, 32);       // bits per pixel
        putU32(out, static_cast<std::uint32_t>(images[i].size()));
        putU32(out, offset);
        offset += static_cast<std::uint32_t>(images[i].size());
    }
    for (const auto& img : images)
        out.insert(out.end(), img.begin(), img.end());
    return out;
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <output.ico>\n", argc > 0 ? argv[0] : "icon_gen");
        return 1;
    }
    const std::vector<std::uint8_t> ico = buildIco({16, 20, 24, 32, 48, 256});

    std::ofstream f(argv[1], std::ios::binary | std::ios::trunc);
    if (!f) {
        std::fprintf(stderr, "icon_gen: cannot open '%s' for writing\n", argv[1]);
        return 1;
    }
    f.write(reinterpret_cast<const char*>(ico.data()),
            static_cast<std::streamsize>(ico.size()));
    f.close();
    if (!f) {
        std::fprintf(stderr, "icon_gen: failed writing '%s'\n", argv[1]);
        return 1;
    }
    return 0;
}
