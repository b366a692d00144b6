/*
 * Describes the settings as a table and applies that table's defaults and limits, so no setting
 * needs code of its own. A row gives the key, kind, byte offset in Settings, default and limits or
 * text capacity. The field accessors turn an offset into a typed pointer, and settings_defaults
 * writes through them. A number read as text is meant for settings_parse_signed first and
 * settings_apply_rule second, since the parser knows no limits. The HDR format functions translate
 * between stored text and format values.
 */
#include <stddef.h>

#include "base/text.h"
#include "settings/settings.h"

Settings g_settings;

// The offset is later cast to int* or wchar_t* by the row's kind alone, so a row's kind must match
// the member's real type, and a text capacity must not exceed its array.
#define FIELD(name) offsetof(Settings, name)

// File order is load order and save order: a file written from scratch lists the keys so.
const SettingDef g_setting_defs[SETTINGS_KEY_COUNT] = {
    {L"CopyToClipboard", SETTING_BOOL, FIELD(CopyToClipboard), 1, nullptr, 0, 0, 0},
    {L"SaveToDisk", SETTING_BOOL, FIELD(SaveToDisk), 1, nullptr, 0, 0, 0},
    {L"SaveFolder", SETTING_TEXT, FIELD(SaveFolder), 0, L"", 0, 0, SETTING_TEXT_PATH},
    {L"VideoFolder", SETTING_TEXT, FIELD(VideoFolder), 0, L"", 0, 0, SETTING_TEXT_PATH},
    {L"HookWinShiftS", SETTING_BOOL, FIELD(HookWinShiftS), 1, nullptr, 0, 0, 0},
    {L"HookPrintScreen", SETTING_BOOL, FIELD(HookPrintScreen), 1, nullptr, 0, 0, 0},
    {L"PrtScnFullscreen", SETTING_BOOL, FIELD(PrtScnFullscreen), 0, nullptr, 0, 0, 0},
    {L"DefaultMode", SETTING_UNSIGNED, FIELD(DefaultMode), 0, nullptr, 0, 3, 0},
    {L"DimPercent", SETTING_CLAMP, FIELD(DimPercent), 40, nullptr, 0, 90, 0},
    {L"MarkupAfterSelect", SETTING_BOOL, FIELD(MarkupAfterSelect), 0, nullptr, 0, 0, 0},
    {L"MarkupTool", SETTING_UNSIGNED, FIELD(MarkupTool), 0, nullptr, 0, 5, 0},
    {L"MarkupColour", SETTING_UNSIGNED, FIELD(MarkupColour), 0, nullptr, 0, 4, 0},
    {L"MarkupWidth", SETTING_UNSIGNED, FIELD(MarkupWidth), 1, nullptr, 0, 2, 0},
    {L"SnipDelaySeconds", SETTING_UNSIGNED, FIELD(SnipDelaySeconds), 0, nullptr, 0, 10, 0},
    {L"ShowToast", SETTING_BOOL, FIELD(ShowToast), 1, nullptr, 0, 0, 0},
    {L"HdrSaveJxr", SETTING_BOOL, FIELD(HdrSaveJxr), 1, nullptr, 0, 0, 0},
    {L"HdrSdrSidecar", SETTING_BOOL, FIELD(HdrSdrSidecar), 1, nullptr, 0, 0, 0},
    {L"HdrSdrRollOff", SETTING_BOOL, FIELD(HdrSdrRollOff), 0, nullptr, 0, 0, 0},
    {L"HdrJxrQuality", SETTING_CLAMP, FIELD(HdrJxrQuality), 90, nullptr, 1, 100, 0},
    {L"HdrFormat", SETTING_TEXT, FIELD(HdrFormat), 0, L"jxr", 0, 0, SETTING_TEXT_SHORT},
    {L"ForceGdi", SETTING_BOOL, FIELD(ForceGdi), 0, nullptr, 0, 0, 0},
    {L"RecordAudio", SETTING_UNSIGNED, FIELD(RecordAudio), 1, nullptr, 0, 2, 0},
    {L"RecordFps", SETTING_CLAMP, FIELD(RecordFps), 30, nullptr, 5, 60, 0},
    {L"RecordRawAudio", SETTING_BOOL, FIELD(RecordRawAudio), 1, nullptr, 0, 0, 0},
    {L"RecordEncoder", SETTING_TEXT, FIELD(RecordEncoder), 0, L"auto", 0, 0, SETTING_TEXT_SHORT},
    {L"RecordHdr", SETTING_BOOL, FIELD(RecordHdr), 1, nullptr, 0, 0, 0},
    {L"RecordWavSidecar", SETTING_BOOL, FIELD(RecordWavSidecar), 0, nullptr, 0, 0, 0},
    {L"RecordMuxFromWav", SETTING_BOOL, FIELD(RecordMuxFromWav), 0, nullptr, 0, 0, 0},
    {L"Language", SETTING_TEXT, FIELD(Language), 0, L"auto", 0, 0, SETTING_TEXT_SHORT},
    {L"SettingsX", SETTING_SIGNED, FIELD(SettingsX), SETTINGS_NO_POSITION, nullptr, 0, 0, 0},
    {L"SettingsY", SETTING_SIGNED, FIELD(SettingsY), SETTINGS_NO_POSITION, nullptr, 0, 0, 0},
    {L"ForceSdr", SETTING_BOOL, FIELD(ForceSdr), 0, nullptr, 0, 0, 0},
    {L"DebugLog", SETTING_BOOL, FIELD(DebugLog), 0, nullptr, 0, 0, 0},
};

// Null for a text row, as settings_text_field is null for a number row; check the kind before
// using the result.
int* settings_int_field(Settings* s, const SettingDef* def)
{
    return def->kind == SETTING_TEXT ? nullptr : (int*)((char*)s + def->offset);
}

wchar_t* settings_text_field(Settings* s, const SettingDef* def)
{
    return def->kind == SETTING_TEXT ? (wchar_t*)((char*)s + def->offset) : nullptr;
}

void settings_defaults(Settings* s)
{
    for (const SettingDef& def : g_setting_defs) {
        if (def.kind == SETTING_TEXT) text_copy(settings_text_field(s, &def), def.capacity, def.default_text);
        else *settings_int_field(s, &def) = def.default_value;
    }
}

int settings_apply_rule(const SettingDef* def, int raw)
{
    // Kinds differ in how they treat a value out of range: DimPercent 120 is pulled to 90, while
    // MarkupWidth 3 goes back to its default 1.
    switch (def->kind) {
    case SETTING_BOOL: return raw != 0;
    case SETTING_CLAMP: return raw < def->low ? def->low : raw > def->high ? def->high : raw;
    // The unsigned comparison catches negatives too: -1 becomes 4294967295, above any limit in the
    // table, and gives the default. The low limit is not consulted for this kind.
    case SETTING_UNSIGNED: return (unsigned)raw > (unsigned)def->high ? def->default_value : raw;
    default: return raw;
    }
}

// Reads leading blanks or tabs, one optional sign, then digits up to the first other character:
// "12px" gives 12, while "", "-" and "--5" give the default.
int settings_parse_signed(const wchar_t* text, int default_value)
{
    if (!text) return default_value;
    const wchar_t* p = text;
    while (*p == L' ' || *p == L'\t') p++;
    int negative = 0;
    // Tests the sign and steps past it in one go; a plus is skipped and leaves negative at 0.
    if (*p == L'+' || *p == L'-') negative = *p++ == L'-';
    if (*p < L'0' || *p > L'9') return default_value;
    // Accumulate negatively so INT_MIN fits; saturate instead of overflowing.
    long long value = 0;
    for (; *p >= L'0' && *p <= L'9'; p++) {
        value = value * 10 + (*p - L'0');
        // The cap is one above INT_MAX because the sign is applied afterwards: "-2147483648" must
        // survive, while the same digits without a sign become 2147483647 below. Capping at each
        // digit also keeps the product small, however long the text.
        if (value > 2147483648LL) value = 2147483648LL;
    }
    if (negative) return (int)-value;
    return value > 2147483647LL ? 2147483647 : (int)value;
}

namespace {

// Indexed by the HDR_FORMAT values, so the order here must follow theirs. Changing a text makes
// files that hold the old one read as unknown.
const wchar_t* const HDR_FORMAT_KEYS[] = {L"jxr", L"png", L"both"};

}  // namespace

// Ignores case. Null or unknown text means JXR, and known tells that fallback from a real "jxr";
// callers that do not care pass null for it.
int settings_hdr_format(const wchar_t* text, int* known)
{
    for (int format = HDR_FORMAT_JXR; format <= HDR_FORMAT_BOTH; format++) {
        if (!text || !text_equal_nocase(text, HDR_FORMAT_KEYS[format])) continue;
        if (known) *known = 1;
        return format;
    }
    if (known) *known = 0;
    return HDR_FORMAT_JXR;
}

const wchar_t* settings_hdr_format_key(int format)
{
    // Any other value, such as -1 for no selection, becomes JXR before it can index outside the
    // array.
    return HDR_FORMAT_KEYS[format == HDR_FORMAT_PNG || format == HDR_FORMAT_BOTH ? format : HDR_FORMAT_JXR];
}
