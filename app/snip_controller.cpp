#include "app/snip_controller.h"

#include "app/balloon_text.h"
#include "app/host.h"
#include "app/log.h"
#include "base/heap.h"
#include "base/text.h"
#include "capture/capture.h"
#include "lang/strings.h"
#include "settings/settings.h"

namespace {

int g_snip_busy;  // one trigger at a time; the overlay's loop would otherwise re-enter

double elapsed_ms(LARGE_INTEGER start, LARGE_INTEGER frequency)
{
    LARGE_INTEGER now;
    QueryPerformanceCounter(&now);
    return (double)(now.QuadPart - start.QuadPart) * 1000.0 / (double)frequency.QuadPart;
}

int takes_whole_screen(int kind)
{
    return kind == TRIGGER_FULLSCREEN || (kind == TRIGGER_HOTKEY_PRTSCN && g_settings.PrtScnFullscreen);
}

// Freezes the desktop and hands the picture to a save job; the user-interface thread is free
// again as soon as the job's thread runs.
void snip_whole_screen(void)
{
    LARGE_INTEGER frequency, start;
    QueryPerformanceFrequency(&frequency);
    QueryPerformanceCounter(&start);
    SnipImage full = {}, final_picture = {};
    RECT desktop;
    if (!capture_desktop(&full, &desktop)) {
        log_write(L"snip: capture FAILED");
        tray_balloon(APP_NAME, lang_text(MSG_CAPTURE_FAILED));
        return;
    }
    double grab_ms = elapsed_ms(start, frequency);
    snip_image_move(&final_picture, &full);
    log_write(L"snip: %ux%u via %s, grab %.1f ms - encoding in the background", final_picture.width,
              final_picture.height, capture_method_name(), grab_ms);
    if (!save_job_start(g_host_hwnd, WM_SNIP_SAVED, &final_picture)) {
        snip_image_free(&final_picture);  // a picture without pixels is left to us
        tray_balloon(APP_NAME, lang_text(MSG_SAVE_FAILED));
    }
}

} // namespace

void snip_trigger(int kind)
{
    if (g_snip_busy) return;
    if (record_is_active()) {
        log_write(L"snip: trigger=%d while recording -> stop", kind);
        record_stop();
        return;
    }
    g_snip_busy = 1;
    log_write(L"snip: trigger=%d", kind);
    // Choosing an area needs the overlay; until it exists only whole-screen snips are taken.
    if (takes_whole_screen(kind)) snip_whole_screen();
    g_snip_busy = 0;
}

void snip_saved(SnipResult* r)
{
    if (!r) return;
    log_write(L"snip: saved clip=%d disk=%d sidecar=%d hdr=%d encode %ld ms %s", r->copied, r->saved, r->sidecar,
              r->hdr, (long)r->encode_ms, r->saved ? r->path : L"");
    text_copy(g_last_saved_path, PATH_CAP, r->saved ? r->path : L"");
    wchar_t text[BALLOON_TEXT_CHARS];
    balloon_snip_text(text, BALLOON_TEXT_CHARS, r);
    tray_balloon(APP_NAME, text);
    heap_free(r);
}

void record_finished(RecordResult* r)
{
    record_bar_hide();
    if (!g_settings.ForceGdi) capture_outputs_init();
    if (!r) return;
    log_write(L"record: finished ok=%d %lus %s %s", (int)r->ok, (unsigned long)r->seconds, r->mp4_path, r->error);
    if (r->ok) text_copy(g_last_saved_path, PATH_CAP, r->mp4_path);
    wchar_t text[BALLOON_TEXT_CHARS];
    balloon_record_text(text, BALLOON_TEXT_CHARS, r);
    tray_balloon(APP_NAME, text);
    heap_free(r);
}
