#include "app/balloon_text.h"

#include "base/text.h"
#include "lang/strings.h"

void balloon_snip_text(wchar_t* out, size_t cap, const SnipResult* r)
{
    wchar_t first[192], encode[64], ms[16];
    const wchar_t* name = text_file_name(r->path);
    if (r->saved && r->copied) lang_format(first, 192, TOAST_COPIED_SAVED, name);
    else if (r->saved) lang_format(first, 192, TOAST_SAVED, name);
    else if (r->copied) lang_format(first, 192, TOAST_COPIED);
    else lang_format(first, 192, TOAST_NOTHING);

    const wchar_t* hdr = !r->hdr ? L"" : r->sidecar ? lang_text(TOAST_HDR_SDR) : lang_text(TOAST_HDR);
    text_format(ms, 16, L"%ld", (long)r->encode_ms);
    lang_format(encode, 64, TOAST_ENCODE, ms);
    // Like a missing sidecar, a missing HDR PNG is told but costs none of the other files.
    const wchar_t* lost = r->hdr_png_failed ? lang_text(TOAST_HDR_PNG_FAILED) : L"";
    text_format(out, cap, L"%s%s%s%s", first, hdr, lost, encode);
}

void balloon_record_text(wchar_t* out, size_t cap, const RecordResult* r)
{
    if (!r->ok) {
        // A failed recording may still have its whole sound in the sidecar: the user must hear of it.
        wchar_t failed[256], kept[400] = L"";
        lang_format(failed, 256, TOAST_RECORD_FAIL, r->error);
        if (r->wav_path[0]) lang_format(kept, 400, TOAST_RECORD_SOUND_KEPT, text_file_name(r->wav_path));
        text_format(out, cap, L"%s%s", failed, kept);
        return;
    }
    wchar_t duration[16], recorded[400];
    text_format(duration, 16, L"%lu:%02lu", (unsigned long)(r->seconds / 60), (unsigned long)(r->seconds % 60));
    lang_format(recorded, 400, TOAST_RECORDED, duration, text_file_name(r->mp4_path));
    text_format(out, cap, L"%s%s", recorded, r->wav_path[0] ? lang_text(TOAST_RECORD_WAV) : L"");
}
