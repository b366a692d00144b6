/*
 * Builds a snip's file path in two steps: a base of folder, word, local time and perhaps a number,
 * then a tag and extension appended to it. Files that belong together share one base, so they
 * differ only in their endings.
 */
#include "snip/snip_name.h"

#include "base/text.h"

namespace {

// Empties the buffer on failure, so a caller that ignores the 0 cannot use a partial name.
int name_done(wchar_t* out, size_t cap, int whole)
{
    if (!whole && out && cap) out[0] = 0;
    return whole;
}

} // namespace

int snip_name_base(wchar_t* out, size_t cap, const wchar_t* folder, const SnipTime* t, int index)
{
    return snip_name_base_as(out, cap, folder, L"Screenshot", t, index);
}

int snip_name_base_as(wchar_t* out, size_t cap, const wchar_t* folder, const wchar_t* word, const SnipTime* t,
                      int index)
{
    if (!out || cap == 0) return 0;
    if (!folder || !word || !t || index < SNIP_NAME_FIRST || index > SNIP_NAME_LAST) return name_done(out, cap, 0);
    // Zero padding makes names sort by time as plain text: month 3 is written 03.
    const wchar_t* plain = L"%s\\%s %04u-%02u-%02u %02u%02u%02u";
    const wchar_t* numbered = L"%s\\%s %04u-%02u-%02u %02u%02u%02u (%d)";
    // The plain pattern has no place for the index; the extra argument is simply not read.
    int whole = text_format(out, cap, index == SNIP_NAME_FIRST ? plain : numbered, folder, word, (unsigned)t->year,
                            (unsigned)t->month, (unsigned)t->day, (unsigned)t->hour, (unsigned)t->minute,
                            (unsigned)t->second, index);
    return name_done(out, cap, whole);
}

int snip_name_path(wchar_t* out, size_t cap, const wchar_t* base, const wchar_t* ext)
{
    return snip_name_path_tagged(out, cap, base, L"", ext);
}

int snip_name_path_tagged(wchar_t* out, size_t cap, const wchar_t* base, const wchar_t* tag, const wchar_t* ext)
{
    if (!out || cap == 0) return 0;
    if (!base || !tag || !ext) return name_done(out, cap, 0);
    // The dot is added here, so ext comes without one: tag " (HDR)" and ext "png" end the name in
    // " (HDR).png".
    return name_done(out, cap, text_format(out, cap, L"%s%s.%s", base, tag, ext));
}
