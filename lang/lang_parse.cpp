#include "lang/lang_parse.h"

#include "base/text.h"
#include "lang/strings.h"

namespace {

int is_line_end(wchar_t c) { return c == L'\r' || c == L'\n'; }
int is_blank(wchar_t c) { return c == L' ' || c == L'\t'; }

// Trims [*begin, *end): leading blanks and tabs, trailing blanks, tabs, CR and LF.
void trim(const wchar_t* text, size_t* begin, size_t* end)
{
    while (*begin < *end && is_blank(text[*begin])) (*begin)++;
    while (*end > *begin && (is_blank(text[*end - 1]) || is_line_end(text[*end - 1]))) (*end)--;
}

// Unescapes text[begin, end) towards begin; returns the new length. The output never runs
// ahead of the input, so doing it in place is safe.
size_t unescape(wchar_t* text, size_t begin, size_t end)
{
    size_t out = begin;
    for (size_t i = begin; i < end; i++) {
        wchar_t c = text[i];
        if (c == L'\\' && i + 1 < end) {
            wchar_t next = text[i + 1];
            wchar_t replaced = next == L'\\' ? L'\\' : next == L'n' ? L'\n' : next == L'r' ? L'\r' : next == L't' ? L'\t' : 0;
            if (replaced) {
                text[out++] = replaced;
                i++;
                continue;
            }
        }
        text[out++] = c;
    }
    return out - begin;
}

void parse_line(wchar_t* text, size_t begin, size_t end, LangParseCounts* counts)
{
    trim(text, &begin, &end);
    if (begin == end || text[begin] == L'#' || text[begin] == L';' || text[begin] == L'[') return;
    size_t equals = begin;
    while (equals < end && text[equals] != L'=') equals++;
    if (equals == end) return;

    size_t key_begin = begin, key_end = equals, value_begin = equals + 1, value_end = end;
    trim(text, &key_begin, &key_end);
    trim(text, &value_begin, &value_end);
    text[key_end] = 0;  // the key's end is the "=" or a blank before it, never part of the value
    int index = lang_find_key(text + key_begin);
    if (index < 0) {
        counts->unrecognised++;
        return;
    }
    counts->recognised++;
    if (value_begin == value_end) return;  // an empty value keeps the English text
    size_t len = unescape(text, value_begin, value_end);
    lang_override_set((unsigned)index, text + value_begin, len);
}

} // namespace

LangParseCounts lang_parse_text(wchar_t* text, size_t len)
{
    LangParseCounts counts = {0, 0};
    size_t pos = 0;
    while (pos < len) {
        while (pos < len && is_line_end(text[pos])) pos++;
        size_t line_end = pos;
        while (line_end < len && !is_line_end(text[line_end])) line_end++;
        if (line_end > pos) parse_line(text, pos, line_end, &counts);
        pos = line_end;
    }
    return counts;
}

int lang_code_from_file_name(const wchar_t* name, wchar_t* code)
{
    if (!text_copy(code, 8, name)) return 0;
    size_t len = text_length(code);
    if (len < 4 || !text_equal_nocase(code + len - 4, L".ini")) return 0;
    code[len - 4] = 0;
    return code[0] != 0;
}

int lang_list_add(wchar_t (*list)[8], int count, int max, const wchar_t* code)
{
    for (int i = 0; i < count; i++)
        if (text_equal_nocase(list[i], code)) return count;
    if (count >= max) return count;
    text_copy(list[count], 8, code);
    return count + 1;
}
