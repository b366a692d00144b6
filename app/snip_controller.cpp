#include "app/snip_controller.h"

#include "app/balloon_text.h"
#include "app/countdown_layout.h"
#include "app/host.h"
#include "app/pin.h"
#include "app/timed_snip.h"
#include "base/heap.h"
#include "base/log.h"
#include "base/text.h"
#include "capture/capture.h"
#include "hotkeys/hotkey.h"
#include "lang/strings.h"
#include "overlay/overlay.h"
#include "settings/settings.h"
#include "overlay/geometry.h"
#include "snip/crop.h"
#include "snip/markup_raster.h"
#include "snip/markup_text.h"

namespace {

int g_snip_busy;  // one trigger at a time; the overlay's loop would otherwise re-enter

void capture_outputs_take_back(void)
{
    capture_outputs_lend(0);
    if (!g_settings.ForceGdi) capture_outputs_init();
}

int takes_whole_screen(int kind)
{
    return kind == TRIGGER_FULLSCREEN || (kind == TRIGGER_HOTKEY_PRTSCN && g_settings.PrtScnFullscreen);
}

void start_recording(const OverlayResult* result, const RECT* desktop)
{
    RecordRequest request = {};
    request.area = result->rect;
    OffsetRect(&request.area, desktop->left, desktop->top);  // picture to virtual-desktop pixels
    request.audio = g_settings.RecordAudio;
    request.fps = g_settings.RecordFps;
    log_write(L"record: starting %ldx%ld at %d fps, audio=%d", (long)(request.area.right - request.area.left),
              (long)(request.area.bottom - request.area.top), request.fps, request.audio);
    capture_outputs_lend(1);  // the recording makes its own duplication
    if (record_start(g_host_hwnd, WM_RECORD_FINISHED, &request)) {
        record_bar_show(g_host_hwnd, &request.area, WM_RECORD_STOP);
        return;
    }
    capture_outputs_take_back();
    tray_balloon(APP_NAME, lang_text(MSG_RECORD_START));
}

// The marks drawn into the chosen picture's own pixels, pixelated areas included, before any
// copy of it is made. A picture the marks could not all be drawn into is not kept: half a
// redaction would leak what the user meant to hide.
int apply_marks(SnipImage* chosen, const OverlayResult* result)
{
    if (result->markup.applied == 0) return 1;
    MarkupRenderParams params = {(uint32_t)result->markDpi, markup_text_render, nullptr};
    double start = overlay_clock_ms();
    if (!markup_render(chosen, &result->markup, &params)) {
        log_write(L"snip: the marks could not be drawn (no memory), the snip is dropped");
        snip_image_free(chosen);
        tray_balloon(APP_NAME, lang_text(MSG_SAVE_FAILED));
        return 0;
    }
    log_write(L"snip: %u mark(s) drawn in %.1f ms", result->markup.applied, overlay_clock_ms() - start);
    return 1;
}

// Shows the overlay on the frozen picture; 1 with the chosen part in `chosen`, 0 when the
// overlay was cancelled, turned into a recording or into a countdown (the full picture is then
// freed). With `stage_on` that choice opens in the mark-up stage at once. *pin tells that the
// user pinned it, *at where its top-left pixel was on the desktop.
int choose_on_overlay(SnipImage* full, const RECT* desktop, const OverlayResult* stage_on, SnipImage* chosen, int* pin,
                      POINT* at, double trigger_ms, double grab_ms)
{
    OverlayResult result = {};
    overlay_note_trigger(trigger_ms, grab_ms);
    hotkey_set_overlay_up(1);
    int initial_mode = stage_on ? stage_on->mode : g_settings.DefaultMode;
    int shown = overlay_run_from(full, desktop, initial_mode, stage_on, &result);
    hotkey_set_overlay_up(0);
    int ok = 0;
    if (!shown) {
        // For example a desktop larger than the largest texture: the user pressed the key
        // and must hear why nothing opened.
        log_write(L"snip: overlay could not start");
        tray_balloon(APP_NAME, lang_text(MSG_CAPTURE_FAILED));
    } else if (!result.taken) {
        log_write(L"snip: cancelled");
    } else if (result.record) {
        snip_image_free(full);  // the recording captures for itself; the frozen desktop can go first
        start_recording(&result, desktop);
    } else {
        // The next overlay starts in the mode used last; the whole screen is a one-off.
        if (result.mode != MODE_FULLSCREEN && !stage_on) g_settings.DefaultMode = result.mode;
        if (result.delay > 0) {
            snip_image_free(full);  // the area is taken again from the live screen
            timed_snip_start(&result, desktop);
        } else {
            ok = snip_apply_selection(full, &result, chosen) && apply_marks(chosen, &result);
            *pin = result.pin;
            *at = {result.rect.left + desktop->left, result.rect.top + desktop->top};
        }
    }
    overlay_result_free(&result);
    snip_image_free(full);
    return ok;
}

// The chosen picture pinned or handed to a save job; the user-interface thread is free again as
// soon as the job's thread runs.
void snip_deliver(SnipImage* final_picture, int pin, POINT at, double grab_ms)
{
    if (pin) {
        log_write(L"snip: %ux%u via %s pinned at %ld,%ld", final_picture->width, final_picture->height,
                  capture_method_name(), (long)at.x, (long)at.y);
        pin_open(final_picture, at);
        return;
    }
    log_write(L"snip: %ux%u via %s, grab %.1f ms - encoding in the background", final_picture->width,
              final_picture->height, capture_method_name(), grab_ms);
    if (!save_job_start(g_host_hwnd, WM_SNIP_SAVED, final_picture)) {
        snip_image_free(final_picture);  // a picture without pixels is left to us
        tray_balloon(APP_NAME, lang_text(MSG_SAVE_FAILED));
    }
}

// Freezes the desktop and lets the user choose (unless the whole screen is wanted at once).
void snip_take(int whole_screen)
{
    double trigger_ms = overlay_clock_ms();  // the overlay counts its "shown in" from here
    SnipImage full = {}, final_picture = {};
    RECT desktop;
    if (!capture_desktop(&full, &desktop)) {
        log_write(L"snip: capture FAILED");
        tray_balloon(APP_NAME, lang_text(MSG_CAPTURE_FAILED));
        return;
    }
    double grab_ms = overlay_clock_ms() - trigger_ms;
    int pin = 0;
    POINT at = {desktop.left, desktop.top};
    OverlayResult whole = {};
    whole.mode = MODE_FULLSCREEN;
    // The whole screen goes at once, unless the user marks up every snip first.
    if (whole_screen && !g_settings.MarkupAfterSelect) snip_image_move(&final_picture, &full);
    else if (!choose_on_overlay(&full, &desktop, whole_screen ? &whole : nullptr, &final_picture, &pin, &at, trigger_ms,
                                grab_ms))
        return;
    snip_deliver(&final_picture, pin, at, grab_ms);
}

// A window chosen for a timed snip is taken where it is now, which is where the user has moved
// it meanwhile; where it was, when it has gone. The choice becomes that rectangle.
void chosen_window_now(OverlayResult* chosen, const RECT* desktop, const SnipImage* picture)
{
    if (chosen->mode != MODE_WINDOW) return;
    RECT now;
    if (chosen->window && IsWindow((HWND)chosen->window) && overlay_window_frame((HWND)chosen->window, &now)) {
        OffsetRect(&now, -desktop->left, -desktop->top);
        clamp_to_picture(&now, picture->width, picture->height);
        if (!EqualRect(&now, &chosen->rect))
            log_write(L"timed: the window moved, taken at %ld,%ld %ldx%ld", (long)now.left, (long)now.top,
                      (long)(now.right - now.left), (long)(now.bottom - now.top));
        if (now.right > now.left && now.bottom > now.top) chosen->rect = now;
    } else {
        log_write(L"timed: the window has gone, its place is taken");
    }
    chosen->mode = MODE_RECTANGLE;
}

} // namespace

void snip_take_chosen(OverlayResult* chosen, const RECT* desktop_then)
{
    if (g_snip_busy) {
        log_write(L"timed: another snip is under way, the area is not taken");
        return;
    }
    g_snip_busy = 1;
    double trigger_ms = overlay_clock_ms();
    SnipImage full = {}, final_picture = {};
    RECT desktop;
    int ok = 0, pin = 0;
    POINT at = {0, 0};
    double grab_ms = 0;
    if (!capture_desktop(&full, &desktop)) {
        log_write(L"timed: capture FAILED");
        tray_balloon(APP_NAME, lang_text(MSG_CAPTURE_FAILED));
    } else if (!EqualRect(&desktop, desktop_then)) {
        // The chosen pixels would now be somewhere else, or nowhere.
        log_write(L"timed: the desktop is not the one the area was chosen on, nothing taken");
        tray_balloon(APP_NAME, lang_text(MSG_TIMED_DISPLAYS));
    } else {
        grab_ms = overlay_clock_ms() - trigger_ms;
        chosen_window_now(chosen, &desktop, &full);
        at = {chosen->rect.left + desktop.left, chosen->rect.top + desktop.top};
        if (chosen->markLater) {
            overlay_note_delay(0);
            ok = choose_on_overlay(&full, &desktop, chosen, &final_picture, &pin, &at, trigger_ms, grab_ms);
        } else {
            ok = snip_apply_selection(&full, chosen, &final_picture);
        }
    }
    snip_image_free(&full);
    if (ok) snip_deliver(&final_picture, pin, at, grab_ms);
    g_snip_busy = 0;
}

void snip_trigger(int kind)
{
    if (g_snip_busy) return;
    // The record bar is up from the moment the recording starts: a trigger then means stop, also
    // while the recording is still setting up (an overlay now would be recorded). While it
    // finishes, the snip goes ahead with GDI (the displays are still the recording's).
    int phase = record_phase();
    if (phase == RECORD_SETTING_UP || phase == RECORD_RUNNING) {
        log_write(L"snip: trigger=%d while recording -> stop", kind);
        record_stop_from_user();
        return;
    }
    // One timed snip at a time, and the key that asks for a snip now wins over the countdown.
    timed_snip_cancel(L"a new trigger", TIMED_QUIET);
    g_snip_busy = 1;
    log_write(L"snip: trigger=%d", kind);
    if (kind == TRIGGER_DELAYED) overlay_note_delay(COUNTDOWN_TRAY_DELAY);
    snip_take(takes_whole_screen(kind));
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

void record_stop_from_user(void)
{
    record_stop();
    record_bar_hide();  // nothing is recorded any more; the file is finished in the background
}

void record_finished(RecordResult* r)
{
    if (!r) return;
    // A result that comes after the next recording has started must leave that one alone.
    if (record_take_result(r)) {
        record_bar_hide();
        capture_outputs_take_back();
    }
    log_write(L"record: finished ok=%d %lus %s %s (recording %lu)", (int)r->ok, (unsigned long)r->seconds,
              r->mp4_path, r->error, (unsigned long)r->number);
    if (r->ok) text_copy(g_last_saved_path, PATH_CAP, r->mp4_path);
    else if (r->wav_path[0]) text_copy(g_last_saved_path, PATH_CAP, r->wav_path);  // a click shows the kept sound
    wchar_t text[BALLOON_TEXT_CHARS];
    balloon_record_text(text, BALLOON_TEXT_CHARS, r);
    tray_balloon(APP_NAME, text);
    heap_free(r);
}
