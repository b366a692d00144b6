// The overlay's objects that outlive one run: the Direct3D device with its compiled pipeline.
// Making a device and having the driver compile the pipeline costs hundreds of milliseconds on
// some systems (a software rasteriser most of all), so they are made once on a thread of their
// own after start-up, drawn with once so that nothing is compiled at the first real frame, and
// lent to every run. A key press then costs the grab, a window with its swap chain (a few
// milliseconds), one upload and one frame.
// The window and its desktop-sized buffers are made for each run and go with it: they would
// hold tens of megabytes of video memory at rest, and a fresh window always lies on the
// desktop of the moment. A display change, a lost device or a device that cannot be made drops
// what is kept; the run then makes what it lacks itself, as before, and keeps it afterwards.
#include "overlay/overlay.h"

#include "base/handoff.h"
#include "base/heap.h"
#include "base/log.h"
#include "settings/settings.h"

namespace {

// Nobody at the computer this long, the kept device is not worth its memory (about ten
// megabytes with a software rasteriser); it is made again as soon as someone is back.
enum { WARM_AWAY_MS = 10 * 60 * 1000 };

struct OverlayWarm {
    OverlayState kept;      // only the device, its context and the pipeline are used
    HWND notify;            // where the making thread posts what it made
    UINT message;
    uint32_t generation;    // bumped by every invalidation: anything made before is thrown away
    int making;             // a thread is making a set for `generation`
    int running;            // a run holds (or lacks) the kept objects, from lend to give-back
    int stale;              // the displays changed during the run: nothing of it is kept
    int away;               // released because nobody was at the computer
    OverlayRemovedQuery removed_query;  // null: the device's own answer
};

OverlayWarm g_warm;
// Making threads that have not finished, a display change may leave an old one running beside a
// new one. Exit waits for them: a thread still inside the driver when the process ends can take
// the loader lock or a half-made device down with it.
volatile LONG g_warm_threads;

struct WarmJob {
    HWND notify;
    UINT message;
    uint32_t generation;
};

HRESULT removed_reason(ID3D11Device* device)
{
    return g_warm.removed_query ? g_warm.removed_query(device) : device->GetDeviceRemovedReason();
}

template <typename T> void pointer_move(T** to, T** from)
{
    *to = *from;
    *from = nullptr;
}

// Moves the fields that outlive a run from one record to the other (`to`'s must be empty).
void kept_move(OverlayState* to, OverlayState* from)
{
    pointer_move(&to->device, &from->device);
    pointer_move(&to->context, &from->context);
    pointer_move(&to->shaderVS, &from->shaderVS);
    pointer_move(&to->shaderTex, &from->shaderTex);
    pointer_move(&to->shaderSolid, &from->shaderSolid);
    pointer_move(&to->shaderMask, &from->shaderMask);
    pointer_move(&to->constants, &from->constants);
    pointer_move(&to->blend, &from->blend);
    pointer_move(&to->sampler, &from->sampler);
}

void made_free(OverlayState* made)
{
    if (!made) return;
    overlay_kept_release(made);
    heap_free(made);
}

// Device, pipeline and one drawing with it, on the making thread.
DWORD WINAPI warm_thread(void* param)
{
    WarmJob* job = (WarmJob*)param;
    OverlayState* made = (OverlayState*)heap_alloc_zero(sizeof *made);
    double start = overlay_clock_ms();
    int ok = made && overlay_device_create(made);
    double device_ms = overlay_clock_ms() - start;
    ok = ok && overlay_pipeline_create(made);
    double pipeline_ms = overlay_clock_ms() - start - device_ms;
    ok = ok && overlay_pipeline_warm_up(made);
    if (ok)
        log_write(L"overlay: made ahead in %.1f ms (device %.1f, pipeline %.1f, warm-up frame %.1f)",
                  overlay_clock_ms() - start, device_ms, pipeline_ms, overlay_clock_ms() - start - device_ms - pipeline_ms);
    else if (made)
        overlay_kept_release(made);  // an empty record tells the window the making failed
    if (made && !handoff_post(job->notify, job->message, job->generation, made)) {
        log_write(L"overlay: made objects not delivered err=%lu", GetLastError());
        made_free(made);
    }
    heap_free(job);
    InterlockedDecrement(&g_warm_threads);
    return 0;
}

} // namespace

void overlay_warm_start(HWND notify, UINT message)
{
    g_warm.notify = notify;
    g_warm.message = message;
    if (g_warm.making || !notify) return;
    WarmJob* job = (WarmJob*)heap_alloc_zero(sizeof *job);
    if (!job) return;
    *job = {notify, message, g_warm.generation};
    InterlockedIncrement(&g_warm_threads);
    HANDLE thread = CreateThread(nullptr, 0, warm_thread, job, 0, nullptr);
    if (!thread) {
        log_write(L"overlay: making ahead FAILED err=%lu, overlays make their own", GetLastError());
        InterlockedDecrement(&g_warm_threads);
        heap_free(job);
        return;
    }
    CloseHandle(thread);
    g_warm.making = 1;
}

void overlay_warm_adopt(WPARAM generation, void* record)
{
    OverlayState* made = (OverlayState*)record;
    if ((uint32_t)generation != g_warm.generation) {
        made_free(made);  // made for displays that have changed since; a newer set is on its way
        return;
    }
    g_warm.making = 0;
    if (!made || !made->device) {
        log_write(L"overlay: making ahead FAILED, overlays make their own");
    } else if (!g_warm.running && !g_warm.kept.device) {
        kept_move(&g_warm.kept, made);
        double start = overlay_clock_ms();
        overlay_toolbar_prepare(g_settings.DefaultMode);
        log_write(L"overlay: toolbar painted ahead in %.1f ms", overlay_clock_ms() - start);
    }
    // Otherwise a run made its own meanwhile and keeps it; two sets are not worth their memory.
    made_free(made);
}

void overlay_warm_invalidate(const wchar_t* why)
{
    g_warm.generation++;
    g_warm.making = 0;  // whatever is being made is for the old layout
    log_write(L"overlay: %s, kept objects made again", why);
    if (g_warm.running) {
        g_warm.stale = 1;  // the run ends on them first
        return;
    }
    overlay_kept_release(&g_warm.kept);
    overlay_warm_start(g_warm.notify, g_warm.message);
}

void overlay_warm_idle_check(DWORD idle_ms)
{
    if (idle_ms >= WARM_AWAY_MS && g_warm.kept.device && !g_warm.running) {
        overlay_kept_release(&g_warm.kept);
        g_warm.away = 1;
        log_write(L"overlay: nobody at the computer for %lu s, the kept device released", (unsigned long)(idle_ms / 1000));
    } else if (idle_ms < WARM_AWAY_MS && g_warm.away) {
        g_warm.away = 0;
        log_write(L"overlay: someone is back, making the device again");
        overlay_warm_start(g_warm.notify, g_warm.message);
    }
}

void overlay_warm_release(DWORD wait_ms)
{
    g_warm.generation++;  // a set still being made is freed when it arrives
    g_warm.making = 0;
    overlay_kept_release(&g_warm.kept);
    // The host window is gone by now, so a making thread that finishes frees what it made.
    ULONGLONG end = GetTickCount64() + wait_ms;
    while (InterlockedCompareExchange(&g_warm_threads, 0, 0) != 0 && GetTickCount64() < end) Sleep(5);
    if (g_warm_threads != 0) log_write(L"overlay: a making thread still runs at exit, not waited for longer");
}

int overlay_warm_lend(void)
{
    OverlayState* k = &g_warm.kept;
    g_warm.running = 1;
    if (k->device) {
        HRESULT reason = removed_reason(k->device);
        if (reason != S_OK) {
            log_write(L"overlay: kept device lost hr=0x%08lX, this overlay makes a new one", (unsigned long)reason);
            overlay_kept_release(k);
        }
    }
    int warm = k->device != nullptr;
    kept_move(&g_overlay, k);
    return warm;
}

void overlay_warm_give_back(void)
{
    OverlayState* o = &g_overlay;
    g_warm.running = 0;
    overlay_window_objects_release(o);
    if (o->deviceLost || g_warm.stale) {
        log_write(L"overlay: %s, kept objects made again", o->deviceLost ? L"device lost" : L"displays changed");
        overlay_kept_release(o);
        g_warm.stale = 0;
        o->deviceLost = 0;
        overlay_warm_start(g_warm.notify, g_warm.message);
        return;
    }
    kept_move(&g_warm.kept, o);
    if (g_warm.kept.device) g_warm.away = 0;  // the run made what was released
}

void overlay_warm_set_removed_query(OverlayRemovedQuery query) { g_warm.removed_query = query; }
