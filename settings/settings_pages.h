// The rules of the settings dialog that need no window: which controls belong to which page,
// how typed numbers become settings, when Apply lights up, which controls are enabled, how
// Ctrl+Tab steps through the pages and where the dialog opens.
#pragma once
#include <stddef.h>
#include <stdint.h>

#include "base/types.h"

enum { SETTINGS_PAGE_COUNT = 5, SETTINGS_PAGE_MAX_CONTROLS = 15 };

struct SettingsPage {
    int count;
    int ids[SETTINGS_PAGE_MAX_CONTROLS];  // in tab order
};
extern const SettingsPage g_settings_pages[SETTINGS_PAGE_COUNT];

// The page a control is on, or -1 for the controls of every page (tab strip, OK, Cancel, Apply).
int settings_page_of(int id);
// An index above the last page counts as the first.
int settings_page_clamp(int page);
// Ctrl+Tab / Page Down step +1, Ctrl+Shift+Tab / Page Up step -1, wrapping.
int settings_page_step(int page, int step);

// Where the keyboard focus goes when the dialog has switched from `old_page` to `page`: 0 leaves it
// where it is, which is when it was on the tab strip (the user is moving through the tabs) or the
// page stayed the same; else the first control of the page, in tab order, that can take it (bit i
// of `focusable` for the page's control i: shown, enabled and a tab stop), or the tab strip when
// none can. Left alone, the focus would stay with a control of the page just hidden.
int settings_focus_after_switch(int old_page, int page, int focus_on_strip, uint32_t focusable);

// An unsigned decimal typed into an edit: 1 with its value (saturated), 0 for empty text, a sign,
// letters or anything else that is not one.
int settings_parse_unsigned(const wchar_t* text, uint32_t* value);
// What a typed number becomes for each number field (dim, JPEG XR quality, frames per second).
enum SettingsNumber { NUMBER_DIM, NUMBER_QUALITY, NUMBER_FPS };
int settings_number_clamp(SettingsNumber field, uint32_t value);
// The sound list's item for a stored RecordAudio value.
int settings_audio_item(int record_audio);

// The encoder list: "automatic" first, then, once the encoder probe has finished, each codec
// that probed clean (usable[1..3]); while it still runs, the stored codec alone, so that the
// user's choice is shown and kept instead of falling back to "automatic". `picked` is the codec
// the user chose in the list since it was last stored, or -1.
enum { SETTINGS_ENCODER_ITEMS = 4 };
struct SettingsEncoderList {
    int count;
    int kinds[SETTINGS_ENCODER_ITEMS];  // the codec of each item, in list order
    int selected;                       // the pick's item, else the stored codec's, else 0
    int picked;                         // the pick if it is still listed, else -1 (it is dropped)
};
SettingsEncoderList settings_encoder_list(int probe_done, const int32_t* usable, int stored, int picked);
// An encoder's item once the probe has found it: "<label>  -  <name> <kind>", kind (ENC_HARDWARE's
// text, or "") set one blank apart. A language file cannot begin a text with a blank (its values
// are trimmed), so the blank the English " (hardware)" carries is added when a translation lacks it.
void settings_encoder_item_text(wchar_t* out, size_t cap, const wchar_t* label, const wchar_t* name,
                                const wchar_t* kind);
// What OK and Apply write into RecordEncoder: null leaves the stored text exactly as it is (the
// user picked nothing, or the codec the text already means, unknown or empty text included);
// else the key of the pick.
const wchar_t* settings_encoder_to_store(const wchar_t* stored, int picked);

// What OK and Apply write into HdrFormat for the format shown in its list (an HdrFormat, or -1
// for no selection): null leaves the stored text exactly as it is when nothing is shown or it is
// the format the text already means, so text the program does not know (which means JPEG XR)
// stays in the file until the user picks another format; else the key of the format shown.
const wchar_t* settings_hdr_format_to_store(const wchar_t* stored, int picked);

// Kinds of control notification that count as a change.
enum SettingsNotice { NOTICE_CLICK, NOTICE_SELECTION, NOTICE_TEXT, NOTICE_OTHER };
// 1 when a notification of this control makes Apply light up.
int settings_lights_apply(int id, SettingsNotice notice, int filling);

// Which controls are enabled, from the check boxes and the lists they depend on. `hdr_format`
// is the HDR format list's HdrFormat (-1, no selection, counts as JPEG XR, as unknown text does).
struct SettingsEnabled {
    int folder;       // 1070, 1003, 1004 and 1031
    int hdr_format;   // 1035: which HDR file(s), once HDR snips are kept in one
    int hdr_extra;    // 1032: the tone-mapped PNG beside the HDR file
    int jxr_quality;  // 1034: only a JPEG XR has a quality
    int prtsc_full;   // 1012
    int wav;          // 1064
    int mux;          // 1065
};
SettingsEnabled settings_enabled(int save_disk, int jxr, int hdr_format, int hook_prtsc, int audio_item, int wav);

// Where the dialog of this size opens: at the stored position when a rectangle there touches the
// work area of one of the monitors, moved as little as needed to lie inside that work area (a
// position saved on a monitor that has gone or shrunk never leaves the dialog half off screen);
// else centred in `centre_in` (the work area under the pointer), its top never above it.
POINT settings_place(long stored_x, long stored_y, long width, long height, const RECT* work_areas, int count,
                     const RECT* centre_in);
