// The overlay's frame time while a mark is dragged in the mark-up stage, under Wine or Windows:
// a 1920 x 1080 picture opens straight in the stage, and a second thread drives the mouse with
// sent messages, so each move's time is the whole of it on the overlay's thread (the area's
// pixels redrawn with the mark, uploaded, the frame drawn and presented). Per tool: median,
// 95th percentile and worst, in milliseconds; first, as the yardstick, a selection dragged on
// the same picture before any stage. Prints its table; asserts nothing.
//   markup_drag_timing [moves]
#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <stdio.h>
#include <stdlib.h>

#include <algorithm>
#include <vector>

#include "overlay/overlay.h"
#include "settings/settings.h"
#include "snip/crop.h"
#include "tests/support/test_pictures.h"

namespace {

const int WIDTH = 1920, HEIGHT = 1080;

double now_ms(void)
{
    LARGE_INTEGER t, f;
    QueryPerformanceCounter(&t);
    QueryPerformanceFrequency(&f);
    return (double)t.QuadPart * 1000.0 / (double)f.QuadPart;
}

struct Drive {
    int moves;
    int selection;  // drag a selection (the yardstick) rather than marks in the stage
};

// The run's own window once it shows (and, for the stage, once the stage is open); read from
// the overlay's record, since the window of the run before may not have gone yet.
HWND wait_for_overlay(int stage)
{
    for (int i = 0; i < 1000; i++) {
        HWND w = g_overlay.hwnd;
        if (w && IsWindowVisible(w) && !g_overlay.finishing && (!stage || g_overlay.marking)) return w;
        Sleep(10);
    }
    return nullptr;
}

LPARAM at(int x, int y) { return MAKELPARAM(x, y); }

// One drag with the tool of bar button `tool` (-1: none, a selection), `moves` moves along a
// wavy line; the time each move took, in order.
std::vector<double> drag(HWND w, int tool, int moves)
{
    if (tool >= 0) {
        const RECT& b = g_overlay.markBar.buttons[tool];
        int bx = (int)(b.left + b.right) / 2, by = (int)(b.top + b.bottom) / 2;
        SendMessageW(w, WM_LBUTTONDOWN, MK_LBUTTON, at(bx, by));
        SendMessageW(w, WM_LBUTTONUP, 0, at(bx, by));
    }
    std::vector<double> times;
    SendMessageW(w, WM_LBUTTONDOWN, MK_LBUTTON, at(300, 300));
    for (int i = 1; i <= moves; i++) {
        int x = 300 + i * 1300 / moves, y = 300 + (int)(200 * ((i % 40) < 20 ? (i % 20) : 20 - (i % 20)) / 20);
        double start = now_ms();
        SendMessageW(w, WM_MOUSEMOVE, MK_LBUTTON, at(x, y));
        times.push_back(now_ms() - start);
    }
    SendMessageW(w, WM_LBUTTONUP, 0, at(1600, 300));
    return times;
}

void report(const char* what, std::vector<double> t)
{
    std::sort(t.begin(), t.end());
    if (t.empty()) return;
    printf("%-22s %5zu moves   median %6.2f ms   p95 %6.2f ms   worst %6.2f ms\n", what, t.size(), t[t.size() / 2],
           t[t.size() * 95 / 100], t.back());
}

DWORD WINAPI driver(void* param)
{
    Drive* d = (Drive*)param;
    HWND w = wait_for_overlay(!d->selection);
    if (!w) {
        fprintf(stderr, "the overlay did not appear\n");
        return 1;
    }
    Sleep(200);  // the first frames on screen; the measurement starts with the overlay at rest
    if (d->selection) {
        report("selection (yardstick)", drag(w, -1, d->moves));
        SendMessageW(w, WM_KEYDOWN, VK_ESCAPE, 0);  // the release on a flat line took nothing
        return 0;
    }
    const struct {
        const char* name;
        int tool;
    } tools[] = {{"arrow", MB_ARROW}, {"rectangle", MB_RECT}, {"highlighter stroke", MB_HIGHLIGHT},
                 {"pixelated area", MB_PIXELATE}};
    for (const auto& t : tools) report(t.name, drag(w, t.tool, d->moves));
    // Cancel: with marks made, the second Escape does it.
    SendMessageW(w, WM_KEYDOWN, VK_ESCAPE, 0);
    SendMessageW(w, WM_KEYDOWN, VK_ESCAPE, 0);
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    int moves = argc > 1 ? atoi(argv[1]) : 200;
    if (moves < 10) moves = 10;
    settings_defaults(&g_settings);
    SnipImage picture = {};
    if (!test_picture_make(&picture, TEST_PICTURE_PHOTO, WIDTH, HEIGHT)) return 1;
    RECT desktop = {0, 0, WIDTH, HEIGHT};
    printf("Overlay on a %dx%d picture: a selection, then marks, dragged across it\n", WIDTH, HEIGHT);
    int ran = 1;
    for (int selection = 1; selection >= 0; selection--) {
        Drive d = {moves, selection};
        HANDLE thread = CreateThread(nullptr, 0, driver, &d, 0, nullptr);
        OverlayResult result = {}, whole = {};
        whole.mode = MODE_FULLSCREEN;
        ran = overlay_run_from(&picture, &desktop, selection ? MODE_RECTANGLE : MODE_FULLSCREEN,
                               selection ? nullptr : &whole, &result) &&
              ran;
        if (thread) {
            WaitForSingleObject(thread, INFINITE);
            CloseHandle(thread);
        }
        overlay_result_free(&result);
    }
    overlay_warm_release(0);
    snip_image_free(&picture);
    return ran ? 0 : 1;
}
