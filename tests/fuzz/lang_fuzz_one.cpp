/*
 * Turns a broken promise of the decoder or parser into an abort; a rejected file ends the run
 * early, once it has proved to leave no text.
 */
#include "tests/fuzz/lang_fuzz_one.h"

#include <stdlib.h>

#include "base/heap.h"
#include "base/text.h"
#include "lang/lang_parse.h"
#include "lang/strings.h"

void lang_fuzz_one(const uint8_t* data, size_t size)
{
    LangDecoded decoded;
    LangDecodeStatus status = lang_decode_file(data, size, &decoded);
    if ((status == LANG_DECODE_OK) != (decoded.text != nullptr)) abort();
    if (status != LANG_DECODE_OK) return;
    if (decoded.text[decoded.len] != 0) abort();
    LangParseCounts counts = lang_parse_text(decoded.text, decoded.len);
    heap_free(decoded.text);
    if (counts.recognised < 0 || counts.unrecognised < 0) abort();
    // Every text must stay readable and formattable whatever the file held.
    wchar_t out[64];
    for (int i = 0; i < LANG_COUNT; i++) {
        if (!lang_text(i)) abort();
        lang_format(out, 64, i, L"a", L"b");
        if (text_length(out) >= 64) abort();
    }
    // Overrides are state kept between calls; left in place, this input's would colour the result
    // of the next.
    lang_overrides_clear();
}
