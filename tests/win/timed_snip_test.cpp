// The wait between destroying a timed snip's frame and label and grabbing the screen, against a
// screen that keeps showing them for a while.
#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <gtest/gtest.h>

#include "app/timed_snip.h"
#include "base/gdi.h"
#include "record/record_bar_layout.h"

namespace {

const COLORREF FRAME_RED = RGB(224, 48, 48);

// The screen as the compositor presents it once our windows are destroyed. What they drew stays
// on it until a composition pass without them has been presented and the windows beneath have
// painted again; DwmFlush waits only for the calling program's own queued DirectX changes, "it
// does not flush the entire session rendering batch"
// (https://learn.microsoft.com/en-us/windows/desktop/api/Dwmapi/nf-dwmapi-dwmflush). Here the
// first `stale_reads` reads (one per place looked at) still show the frame's red and the label's
// face; later ones show what lies beneath. A window beneath that never paints is a count that
// never runs out.
struct FakeScreen {
    int reads;
    int stale_reads;
    RECT label;
    const GdiSurface* face;
};
FakeScreen g_screen;

int fake_read(const RECT* at, GdiSurface* shot)
{
    int stale = g_screen.reads++ < g_screen.stale_reads;
    RECT all = {0, 0, shot->width, shot->height};
    if (!stale) gdi_fill(shot->dc, &all, RGB(200, 200, 200));
    else if (EqualRect(at, &g_screen.label))
        BitBlt(shot->dc, 0, 0, shot->width, shot->height, g_screen.face->dc, 0, 0, SRCCOPY);
    else gdi_fill(shot->dc, &all, FRAME_RED);
    GdiFlush();
    return 1;
}

class TimedSnipWait : public ::testing::Test {
protected:
    GdiSurface face = {};
    void SetUp() override
    {
        ASSERT_TRUE(gdi_surface_make(&face, 56, 44));
        RECT all = {0, 0, 56, 44};
        gdi_fill(face.dc, &all, RGB(32, 32, 36));
        RECT digit = {24, 12, 32, 32};
        gdi_fill(face.dc, &digit, RGB(240, 242, 246));
        GdiFlush();
        timed_snip_set_screen_read(fake_read);
    }
    void TearDown() override
    {
        timed_snip_set_screen_read(nullptr);
        gdi_surface_free(&face);
    }
};

} // namespace

TEST_F(TimedSnipWait, TheGrabWaitsUntilTheScreenNoLongerShowsFrameOrLabel)
{
    const RECT area = {100, 100, 300, 200};
    RECT frame, hole;
    record_frame_rects(&area, &frame, &hole);
    const RECT label = {172, 211, 228, 255};
    const int places = 5;  // the ring's four sides and the label
    struct Case {
        const char* name;
        int stale_reads;
        int clear;
        int reads;  // how many reads the wait made
    } cases[] = {
        {"gone at the first look", 0, 1, places},
        {"three passes later", 3 * places, 1, 4 * places},
        {"the label repainted, the ring one look later", places + 4, 1, 3 * places},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        g_screen = {0, c.stale_reads, label, &face};
        EXPECT_EQ(timed_screen_clear_wait(&frame, &label, &face, 5000), c.clear);
        EXPECT_EQ(g_screen.reads, c.reads);
    }

    // A window beneath that never paints holds the grab only for the time allowed.
    g_screen = {0, 1 << 30, label, &face};
    EXPECT_EQ(timed_screen_clear_wait(&frame, &label, &face, 200), 0);
    EXPECT_GT(g_screen.reads, places);

    // Without a frame (a countdown over the whole screen) only the label is looked at.
    g_screen = {0, 2, label, &face};
    EXPECT_EQ(timed_screen_clear_wait(nullptr, &label, &face, 5000), 1);
    EXPECT_EQ(g_screen.reads, 3);
}
