/*
 * Holds the built-in English texts together with the overrides read from a language file, and
 * chooses between them on each lookup. A text's index is its row in the table, and the override
 * array runs parallel to it. The parser looks up a row by key and stores a copy of the value under
 * that index; a language switch exchanges the whole set of overrides and can put it back. Nothing
 * here takes a lock, so callers must keep lookups on other threads apart from changes.
 */
#include "lang/strings.h"

#include <stdint.h>

#include "base/heap.h"
#include "base/text.h"

namespace {

// Both members point to literals, which last as long as the program, unlike the override texts. An
// English text may hold the placeholders %1 to %9, and its highest digit limits which arguments
// lang_format will use.
struct LangEntry {
    const wchar_t* key;
    const wchar_t* english;
};

// Order is the index order of the enum in strings.h; keys are what language files are written in,
// so they never change once shipped.
const LangEntry k_table[] = {
    {L"MENU_SNIP", L"&New snip\tWin+Shift+S"},
    {L"MENU_FULLSCREEN", L"Capture &whole screen"},
    {L"MENU_OPENFOLDER", L"&Open screenshots folder"},
    {L"MENU_AUTOSTART", L"Start with &Windows"},
    {L"MENU_SETTINGS", L"&Settings..."},
    {L"MENU_ABOUT", L"&About"},
    {L"MENU_EXIT", L"E&xit"},
    {L"TRAY_TIP", L"Win+Shift+S or PrtScn to capture"},
    {L"TOAST_COPIED_SAVED", L"Copied, and saved as\n%1"},
    {L"TOAST_SAVED", L"Saved as\n%1"},
    {L"TOAST_COPIED", L"Copied to the clipboard."},
    {L"TOAST_NOTHING", L"Nothing was saved - check the settings."},
    {L"TOAST_HDR", L"\nHDR"},
    {L"TOAST_HDR_SDR", L"\nHDR, with an SDR copy beside it"},
    {L"TOAST_ENCODE", L"\nencode %1 ms"},
    {L"TOAST_RECORDED", L"Recorded %1 to\n%2"},
    {L"TOAST_RECORD_WAV", L"\nwith a lossless .wav beside it"},
    {L"TOAST_RECORD_FAIL", L"The recording failed.\n%1"},
    {L"MSG_RECORD_START", L"The recording could not be started."},
    {L"MSG_CAPTURE_FAILED", L"The screen could not be captured."},
    {L"MSG_SAVE_FAILED", L"The snip could not be saved."},
    {L"MSG_FOLDER_FAILED", L"The screenshots folder could not be created."},
    {L"MSG_HOOK_FAILED",
     L"The keyboard hook could not be installed, so Win+Shift+S and PrtScn will not be captured."
     L"\n\n%1 will keep running; use the tray icon to capture."},
    {L"ERR_NO_ENCODER", L"No video encoder is available."},
    {L"ERR_NO_DISPLAY", L"No display could be captured."},
    {L"ERR_AREA_SMALL", L"The area is too small to record."},
    {L"ERR_HDR_SETUP", L"The HDR conversion could not be set up."},
    {L"ERR_CAPTURE_BUF", L"The capture buffer could not be made."},
    {L"ERR_FILE_CREATE", L"The video file could not be created."},
    {L"ERR_ENC_FORMAT", L"The video encoder refused the recording format."},
    {L"ERR_ENC_START", L"The encoder refused to start."},
    {L"ERR_FINALISE", L"The file could not be finalised."},
    {L"ABOUT_BODY",
     L"Vistrel is a small native replacement for the screen-capture tool built into Windows."
     L"\n\nWin+Shift+S\topen the capture overlay\nPrtScn\t\tthe same\n\nScreenshots go to:\n%1\n\n"
     L"\u00A9 2026 the Vistrel developers"},
    {L"DLG_CAPTION", L"Vistrel settings"},
    {L"TAB_GENERAL", L"General"},
    {L"TAB_HDR", L"HDR"},
    {L"TAB_RECORD", L"Recording"},
    {L"TAB_HOTKEYS", L"Hotkeys"},
    {L"TAB_ADVANCED", L"Advanced"},
    {L"UI_COPYCLIP", L"Copy every snip to the &clipboard"},
    {L"UI_SAVEDISK", L"Save &files"},
    {L"UI_FOLDER", L"&Pictures:"},
    {L"UI_BROWSE", L"&Browse..."},
    {L"UI_VIDFOLDER", L"V&ideos:"},
    {L"UI_VIDBROWSE", L"Brow&se..."},
    {L"UI_BROWSE_PICS", L"Where should snips be saved?"},
    {L"UI_BROWSE_VIDS", L"Where should recordings be saved?"},
    {L"UI_HOOKWSS", L"Take over &Win+Shift+S"},
    {L"UI_HOOKPRTSC", L"Take over &PrtScn"},
    {L"UI_PRTSCFULL", L"PrtScn takes the whole screen without the &overlay"},
    {L"UI_DIM", L"&Dim the desktop by"},
    {L"UI_PERCENT", L"percent"},
    {L"UI_TOAST", L"Show a notification when a snip is sa&ved"},
    {L"UI_JXR", L"Save HDR snips &in"},
    {L"UI_SIDECAR", L"...and a tone-mapped .png beside it"},
    {L"UI_ROLLOFF", L"Keep &highlight details in the 8-bit copy"},
    {L"UI_QUALITY", L"&Quality"},
    {L"UI_RECAUDIO", L"&Sound:"},
    {L"UI_RECFPS", L"F&rames per second:"},
    {L"UI_RECENC", L"&Encoder:"},
    {L"UI_RECHDR", L"&Record in HDR when the display is in HDR"},
    {L"UI_RECWAV", L"Save the sound as a lossless .&wav beside the .mp4"},
    {L"UI_RECMUX", L"...and build the .mp4's sound from it, keeping only the .mp4"},
    {L"UI_LANGUAGE", L"&Language:"},
    {L"UI_AUTOSTART", L"Start with &Windows"},
    {L"UI_DEBUGLOG", L"Diagnostic &log"},
    {L"UI_FORCEGDI", L"Always use &GDI capture"},
    {L"UI_FORCESDR", L"Ignore HDR, capture 8-&bit"},
    {L"UI_OK", L"OK"},
    {L"UI_CANCEL", L"Cancel"},
    {L"UI_APPLY", L"&Apply"},
    {L"AUDIO_NONE", L"None"},
    {L"AUDIO_SYSTEM", L"System sound"},
    {L"AUDIO_MIC", L"Microphone"},
    {L"ENC_AUTO", L"Automatic (best available)"},
    {L"ENC_H264", L"H.264, 8-bit"},
    {L"ENC_HEVC8", L"HEVC, 8-bit"},
    {L"ENC_HEVC10", L"HEVC, 10-bit HDR"},
    {L"ENC_SOFTWARE", L"software"},
    {L"ENC_HARDWARE", L" (hardware)"},
    {L"LANG_AUTO", L"Automatic (Windows setting)"},
    {L"HDR_STATUS_ON",
     L"Advanced colour is on. SDR white is at %1 nits, so snips are captured in floating point."},
    {L"HDR_STATUS_OFF",
     L"No display has advanced colour on, so snips are captured as ordinary 8-bit images."},
    {L"MSG_FOLDER_TOO_LONG", L"This folder's path is too long. Please choose a folder with a shorter path."},
    {L"TOAST_RECORD_SOUND_KEPT", L"\nThe sound was kept in\n%1\nClick to show it."},
    {L"UI_HDRFORMAT_JXR", L"JPEG XR (.jxr)"},
    {L"UI_HDRFORMAT_PNG", L"PNG with HDR (.png)"},
    {L"UI_HDRFORMAT_BOTH", L"JPEG XR and PNG with HDR"},
    {L"TOAST_HDR_PNG_FAILED", L"\nThe HDR .png could not be saved."},
    {L"OVL_MARKUP", L"Mark up after selecting (Shift while releasing: the other way)"},
    {L"MARKUP_ARROW", L"Arrow"},
    {L"MARKUP_RECT", L"Rectangle"},
    {L"MARKUP_HIGHLIGHT", L"Highlighter"},
    {L"MARKUP_TEXT", L"Text"},
    {L"MARKUP_STEP", L"Numbered step"},
    {L"MARKUP_PIXELATE", L"Pixelate"},
    {L"MARKUP_UNDO", L"Undo (Ctrl+Z)"},
    {L"MARKUP_REDO", L"Redo (Ctrl+Y)"},
    {L"MARKUP_DONE", L"Done (Enter)"},
    {L"MARKUP_PIN", L"Pin to the screen"},
    {L"MARKUP_CANCEL", L"Cancel (Esc)"},
    {L"MARKUP_ESC_AGAIN", L"Press Esc again to discard the marks"},
    {L"PIN_COPY", L"&Copy"},
    {L"PIN_SAVE", L"&Save"},
    {L"PIN_CLOSE", L"C&lose"},
    {L"OVL_TIMER", L"Timer: select now, the snip is taken when the countdown ends"},
    {L"MENU_SNIP_DELAYED", L"Snip in &3 seconds"},
    {L"MSG_TIMED_CANCELLED", L"Timed snip cancelled."},
    {L"MSG_TIMED_DISPLAYS", L"Timed snip cancelled: the displays changed."},
};

// A row without an enum entry, or an entry without a row, stops the build. Two rows in the wrong
// order would still compile and show each other's texts, so the order has to be checked by eye.
static_assert(sizeof(k_table) / sizeof(k_table[0]) == LANG_COUNT, "one table row per index");
// A text appended at the end must be named here in place of the present last one.
static_assert(MSG_TIMED_DISPLAYS == LANG_COUNT - 1, "the index enum ends at the last row");

// Overrides from the loaded language file, process heap; null means English.
struct LangState {
    // Each non-null entry is a separate block owned by this table until it is freed or swapped out
    // to a caller.
    wchar_t* overrides[LANG_COUNT];
};
// Static storage starts out zeroed, so lookups give English before any file has been loaded.
LangState g_lang;

// The highest placeholder digit in a text, 0 when it has none.
unsigned placeholder_count(const wchar_t* text)
{
    unsigned highest = 0;
    for (const wchar_t* p = text; *p; p++) {
        // Reading p[1] stays within the text, since p[0] is not the terminator. The highest digit
        // counts, not the number of placeholders: "%2 of %1" and "%2" alone both give 2.
        if (p[0] == L'%' && p[1] >= L'1' && p[1] <= L'9') {
            unsigned digit = (unsigned)(p[1] - L'0');
            if (digit > highest) highest = digit;
        }
    }
    return highest;
}

}  // namespace

const wchar_t* lang_key(unsigned index)
{
    // An index out of range gives an empty text, not null, so the result can be used without a
    // check.
    return index < LANG_COUNT ? k_table[index].key : L"";
}

const wchar_t* lang_english(unsigned index)
{
    return index < LANG_COUNT ? k_table[index].english : L"";
}

// The result is borrowed. An override's text goes away when the language is loaded anew or that
// key is set again, so a caller should fetch it afresh and not keep the pointer.
const wchar_t* lang_text(int index)
{
    // A negative index becomes a very large unsigned one, -1 turning into 4294967295, so a single
    // comparison rejects both ends of the range.
    unsigned i = (unsigned)index;
    if (i >= LANG_COUNT) return L"";
    return g_lang.overrides[i] ? g_lang.overrides[i] : k_table[i].english;
}

// Fills the template in one pass and cuts the result to fit. Inserted arguments are not scanned
// again, so a "%1" inside a file name comes out as it is. An argument must not lie inside buf,
// which is being overwritten while the arguments are still read.
const wchar_t* lang_format(wchar_t* buf, size_t cap, int index, const wchar_t* a1,
                           const wchar_t* a2, const wchar_t* a3, const wchar_t* a4,
                           const wchar_t* a5, const wchar_t* a6, const wchar_t* a7,
                           const wchar_t* a8, const wchar_t* a9)
{
    const wchar_t* tmpl = lang_text(index);
    if (!buf || cap == 0) return L"";

    // Counted from the English text even when a translation is used: the caller's arguments are
    // only meaningful for the placeholders its own text has.
    unsigned used = placeholder_count(lang_english((unsigned)index));
    const wchar_t* args[9] = {a1, a2, a3, a4, a5, a6, a7, a8, a9};
    // Null arguments and those beyond the English text's highest placeholder become empty. If the
    // English has only %1 and a translation adds %2, then used is 1 and the %2 prints nothing.
    for (unsigned i = 0; i < 9; i++)
        if (i >= used || !args[i]) args[i] = L"";

    size_t out = 0;
    const wchar_t* p = tmpl;
    // One place is kept for the terminator: a cap of 4 takes at most 3 characters, and a cap of 1
    // gives an empty text.
    while (*p && out + 1 < cap) {
        if (p[0] == L'%' && p[1] >= L'1' && p[1] <= L'9') {
            // The digit is one-based and the array zero-based, so %1 reads args[0]. Only one digit
            // is taken: "%12" is the first argument followed by "2".
            for (const wchar_t* v = args[p[1] - L'1']; *v && out + 1 < cap; v++) buf[out++] = *v;
            p += 2;
        } else if (p[0] == L'%' && p[1] == L'%') {
            // A doubled sign prints one "%" and keeps a following digit literal: "%%1" comes out
            // as "%1".
            buf[out++] = L'%';
            p += 2;
        } else {
            buf[out++] = *p++;  // a lone "%" stays as written
        }
    }
    buf[out] = 0;
    return buf;
}

// Stores its own copy of len characters, so the source needs no terminator and may be freed
// afterwards. The old override goes first: a key repeated in a file ends with its last value, and
// when memory runs out the text falls back to English.
void lang_override_set(unsigned index, const wchar_t* text, size_t len)
{
    if (index >= LANG_COUNT) return;
    heap_free(g_lang.overrides[index]);
    g_lang.overrides[index] = nullptr;
    // Keeps the size below from wrapping. With a 32-bit size_t and 2-byte characters, a len of
    // 0x7FFFFFFF would ask for 0x80000000 * 2, which wraps to 0 bytes, and the copy would then run
    // past the block.
    if (!text || len > SIZE_MAX / sizeof(wchar_t) - 1) return;

    wchar_t* copy = (wchar_t*)heap_alloc((len + 1) * sizeof(wchar_t));
    if (!copy) return;
    for (size_t i = 0; i < len; i++) copy[i] = text[i];
    copy[len] = 0;
    g_lang.overrides[index] = copy;
}

void lang_overrides_clear(void) { lang_overrides_free(g_lang.overrides); }

// Exchanges pointers only, so it allocates nothing and cannot fail, and a second call with the
// same array undoes the first. The array must have LANG_COUNT entries; whatever ends up in it
// belongs to the caller, who releases it with lang_overrides_free.
void lang_overrides_swap(wchar_t** other)
{
    for (unsigned i = 0; i < LANG_COUNT; i++) {
        wchar_t* held = g_lang.overrides[i];
        g_lang.overrides[i] = other[i];
        other[i] = held;
    }
}

// Serves both the live table and a set that was swapped out.
void lang_overrides_free(wchar_t** set)
{
    for (unsigned i = 0; i < LANG_COUNT; i++) {
        heap_free(set[i]);
        // In the live table a stale pointer would be handed out by lang_text and freed again by
        // the next lang_override_set; null makes the entry mean English.
        set[i] = nullptr;
    }
}

// Walks the whole table in the worst case, which happens once for each key line of a file and not
// on text lookups. Case is ignored, so "ui_ok" finds UI_OK. Callers must test for -1 before using
// the result as an unsigned index.
int lang_find_key(const wchar_t* key)
{
    for (unsigned i = 0; i < LANG_COUNT; i++)
        if (text_equal_nocase(key, k_table[i].key)) return (int)i;
    return -1;
}
