// Names of snip files: "<folder>\Screenshot YYYY-MM-DD hhmmss" for the first snip of a second,
// " (2)" to " (99)" appended for the next ones, then ".<ext>"; the tone-mapped copy of an HDR
// snip takes "<name>.png", and its 16-bit HDR PNG "<name> (HDR).png". Every function returns 0 with an empty buffer when the name does
// not fit: a cut name would be some other file.
#pragma once
#include <stddef.h>
#include <stdint.h>

// Local wall-clock time of a snip, as the user reads it.
struct SnipTime {
    uint16_t year, month, day, hour, minute, second;
};

enum { SNIP_NAME_FIRST = 1, SNIP_NAME_LAST = 99 };

// The candidate without extension; index 1 is the plain name, 2..99 carry " (index)".
int snip_name_base(wchar_t* out, size_t cap, const wchar_t* folder, const SnipTime* time, int index);
// The same pattern with another first word ("Recording").
int snip_name_base_as(wchar_t* out, size_t cap, const wchar_t* folder, const wchar_t* word, const SnipTime* time,
                      int index);
int snip_name_path(wchar_t* out, size_t cap, const wchar_t* base, const wchar_t* ext);
// "<base><tag>.<ext>": a file of the snip that must be told apart from another of the same type.
int snip_name_path_tagged(wchar_t* out, size_t cap, const wchar_t* base, const wchar_t* tag, const wchar_t* ext);
