#include "tests/fuzz/lang_fuzz_one.h"

#include <stdlib.h>

#include "base/heap.h"
#include "base/text.h"
#include "lang/lang_parse.h"
#include "lang/strings.h"

void lang_fuzz_one(const uint8_t* data, size_t size)
{
    if (size >= 3 && data[0] == 0xEF && data[1] == 0xBB && data[2] == 0xBF) {
        data += 3;
        size -= 3;
    }
    wchar_t* text = (wchar_t*)heap_alloc((size + 1) * sizeof(wchar_t));
    if (!text) return;
    size_t chars = text_wide_from_utf8(text, size + 1, (const char*)data, size, nullptr);
    LangParseCounts counts = lang_parse_text(text, chars);
    heap_free(text);
    if (counts.recognised < 0 || counts.unrecognised < 0) abort();
    // Every text must stay readable and formattable whatever the file held.
    wchar_t out[64];
    for (int i = 0; i < LANG_COUNT; i++) {
        if (!lang_text(i)) abort();
        lang_format(out, 64, i, L"a", L"b");
        if (text_length(out) >= 64) abort();
    }
    lang_overrides_clear();
}
