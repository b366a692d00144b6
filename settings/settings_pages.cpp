/*
 * Decides which controls the settings dialog enables, what it stores and where it opens, working
 * from arguments and one constant table. The table ties controls to pages, and the page lookup,
 * the focus choice and the Apply test all read it. A typed number takes two steps:
 * settings_parse_unsigned refuses text that is not a number, then settings_number_clamp fits the
 * value to its field. The two functions ending in _to_store return null when the stored text
 * should stay untouched. Nothing here keeps state between calls, so the caller passes in the picks
 * and stored values.
 */
#include "settings/settings_pages.h"

#include "base/text.h"
#include "record/encoder_rules.h"
#include "settings/settings.h"
#include "settings/settings_controls.h"

// Each count must equal the number of ids beside it: a larger one would make the loops read the
// zero padding as controls. The position of an id is also its bit in settings_focus_after_switch,
// so reordering a page changes both the tab order and those bits.
const SettingsPage g_settings_pages[SETTINGS_PAGE_COUNT] = {
    {15,
     {IDC_COPYCLIP, IDC_SAVEDISK, IDC_FOLDER_LABEL, IDC_FOLDER, IDC_BROWSE, IDC_VIDFOLDER_LABEL, IDC_VIDFOLDER,
      IDC_VIDBROWSE, IDC_DIM_LABEL, IDC_DIM, IDC_PERCENT_LABEL, IDC_TOAST, IDC_LANGUAGE_LABEL, IDC_LANGUAGE,
      IDC_AUTOSTART}},
    {9,
     {IDC_HDR_STATUS, IDC_JXR, IDC_HDRFORMAT, IDC_SIDECAR, IDC_ROLLOFF, IDC_QUALITY_LABEL, IDC_QUALITY, IDC_RECHDR,
      IDC_FORCESDR}},
    {8,
     {IDC_RECAUDIO_LABEL, IDC_RECAUDIO, IDC_RECFPS_LABEL, IDC_RECFPS, IDC_RECENC_LABEL, IDC_RECENC, IDC_RECWAV,
      IDC_RECMUX}},
    {3, {IDC_HOOKWSS, IDC_HOOKPRTSC, IDC_PRTSCFULL}},
    {2, {IDC_FORCEGDI, IDC_DEBUGLOG}},
};

int settings_page_of(int id)
{
    for (int page = 0; page < SETTINGS_PAGE_COUNT; page++)
        for (int i = 0; i < g_settings_pages[page].count; i++)
            if (g_settings_pages[page].ids[i] == id) return page;
    return -1;
}

int settings_page_clamp(int page) { return page < 0 || page >= SETTINGS_PAGE_COUNT ? 0 : page; }

int settings_page_step(int page, int step)
{
    // The page count is added before the remainder because % keeps the sign in C++: from page 0,
    // step -1 gives (0 + 5 - 1) % 5 = 4, and from page 4, step 1 gives 10 % 5 = 0.
    return (settings_page_clamp(page) + SETTINGS_PAGE_COUNT + step) % SETTINGS_PAGE_COUNT;
}

int settings_focus_after_switch(int old_page, int page, int focus_on_strip, uint32_t focusable)
{
    if (focus_on_strip || page == old_page) return 0;
    page = settings_page_clamp(page);
    for (int i = 0; i < g_settings_pages[page].count; i++)
        if (focusable & (1u << i)) return g_settings_pages[page].ids[i];
    return IDC_TABS;
}

int settings_parse_unsigned(const wchar_t* text, uint32_t* value)
{
    if (!text || !*text) return 0;
    // In 64 bits the capped value times 10 plus a digit cannot wrap, so "99999999999" ends as
    // 4294967295 and not as some small number.
    uint64_t v = 0;
    for (const wchar_t* c = text; *c; c++) {
        if (*c < L'0' || *c > L'9') return 0;
        v = v * 10 + (uint64_t)(*c - L'0');
        if (v > 0xFFFFFFFFull) v = 0xFFFFFFFFull;  // saturate: the clamps below take it from there
    }
    *value = (uint32_t)v;
    return 1;
}

int settings_number_clamp(SettingsNumber field, uint32_t value)
{
    // The limits are compared while the value is still unsigned; converted to int first,
    // 4294967295 would turn negative and slip under the upper limit.
    switch (field) {
    case NUMBER_DIM: return value > 90 ? 90 : (int)value;
    case NUMBER_QUALITY: return value < 1 ? 1 : value > 100 ? 100 : (int)value;
    case NUMBER_FPS: return value < 5 ? 5 : value > 60 ? 60 : (int)value;
    }
    return (int)value;
}

int settings_audio_item(int record_audio) { return record_audio < 0 || record_audio > 2 ? 1 : record_audio; }

namespace {

int encoder_item_of(const SettingsEncoderList* list, int kind)
{
    for (int i = 0; i < list->count; i++)
        if (list->kinds[i] == kind) return i;
    return -1;
}

}  // namespace

SettingsEncoderList settings_encoder_list(int probe_done, const int32_t* usable, int stored, int picked)
{
    SettingsEncoderList list = {};
    list.kinds[list.count++] = CODEC_AUTO;
    // usable is read only after the probe, so it may be null before. With only H264 usable, HEVC10
    // stored and no pick, the list is automatic and H264, item 0 is selected and picked stays -1,
    // so the stored choice is not overwritten.
    for (int codec = CODEC_H264; codec <= CODEC_HEVC10; codec++)
        if (probe_done ? usable[codec] != 0 : codec == stored) list.kinds[list.count++] = codec;
    list.picked = encoder_item_of(&list, picked) >= 0 ? picked : -1;
    int at = encoder_item_of(&list, list.picked >= 0 ? list.picked : stored);
    list.selected = at >= 0 ? at : 0;
    return list;
}

void settings_encoder_item_text(wchar_t* out, size_t cap, const wchar_t* label, const wchar_t* name,
                                const wchar_t* kind)
{
    const wchar_t* gap = kind[0] && kind[0] != L' ' ? L" " : L"";
    text_format(out, cap, L"%s  -  %s%s%s", label, name, gap, kind);
}

const wchar_t* settings_encoder_to_store(const wchar_t* stored, int picked)
{
    if (picked < CODEC_AUTO || picked > CODEC_HEVC10 || picked == (int)encoder_parse_key(stored)) return nullptr;
    return encoder_key(picked);
}

const wchar_t* settings_hdr_format_to_store(const wchar_t* stored, int picked)
{
    if (picked < HDR_FORMAT_JXR || picked > HDR_FORMAT_BOTH || picked == settings_hdr_format(stored, nullptr))
        return nullptr;
    return settings_hdr_format_key(picked);
}

int settings_lights_apply(int id, SettingsNotice notice, int filling)
{
    if (filling || notice == NOTICE_OTHER) return 0;
    // Both buttons are on a page, so the page test below would count their clicks as changes.
    if (id == IDC_BROWSE || id == IDC_VIDBROWSE) return 0;
    return settings_page_of(id) >= 0;
}

SettingsEnabled settings_enabled(int save_disk, int jxr, int hdr_format, int hook_prtsc, int audio_item, int wav)
{
    SettingsEnabled e;
    e.folder = save_disk != 0;
    e.hdr_format = save_disk && jxr;
    e.hdr_extra = e.hdr_format;
    // No selection (-1) differs from PNG, so the quality stays enabled then. With saving and JXR
    // on, picking PNG disables the quality but leaves the format list enabled.
    e.jxr_quality = e.hdr_format && hdr_format != HDR_FORMAT_PNG;
    e.prtsc_full = hook_prtsc != 0;
    e.wav = audio_item != 0;
    e.mux = e.wav && wav;
    return e;
}

namespace {

int touches(const RECT* a, const RECT* b)
{
    // Strict comparisons: rectangles that merely share an edge do not touch.
    return a->left < b->right && b->left < a->right && a->top < b->bottom && b->top < a->bottom;
}

// Into [low, high - size], the low edge winning when the size does not fit.
long clamp_edge(long at, long size, long low, long high)
{
    if (at > high - size) at = high - size;
    if (at < low) at = low;
    return at;
}

}  // namespace

POINT settings_place(long stored_x, long stored_y, long width, long height, const RECT* work_areas, int count,
                     const RECT* centre_in)
{
    POINT at;
    if (stored_x != SETTINGS_NO_POSITION && stored_y != SETTINGS_NO_POSITION) {
        RECT placed = {stored_x, stored_y, stored_x + width, stored_y + height};
        for (int i = 0; i < count; i++) {
            const RECT* w = &work_areas[i];
            // The first area touched wins, in array order, even if a later one holds more of the
            // dialog. With an area from 0 to 1920, a stored x of 1700 and a width of 400, x
            // becomes 1520.
            if (!touches(&placed, w)) continue;
            at.x = clamp_edge(stored_x, width, w->left, w->right);
            at.y = clamp_edge(stored_y, height, w->top, w->bottom);
            return at;
        }
    }
    at.x = centre_in->left + (centre_in->right - centre_in->left - width) / 2;
    at.y = centre_in->top + (centre_in->bottom - centre_in->top - height) / 2;
    // A 700 high dialog in a 600 high area starting at 0 would get a top of -50; this puts it back
    // at 0.
    if (at.y < centre_in->top) at.y = centre_in->top;
    return at;
}
