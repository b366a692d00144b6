#include "app/snip_controller.h"

#include "app/balloon_text.h"
#include "app/host.h"
#include "app/log.h"
#include "base/heap.h"
#include "base/text.h"
#include "capture/capture.h"
#include "settings/settings.h"

namespace {
int g_snip_busy;
}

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
    // Freezing the screen and the overlay come next; until they exist a trigger ends here.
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
