#include "base/log_line.h"

#include "base/text.h"

void log_message_vformat(wchar_t* message, const wchar_t* fmt, va_list args)
{
    // text_vformat cuts at the capacity and terminates, which is exactly the 1023 rule.
    text_vformat(message, LOG_MESSAGE_MAX + 1, fmt, args);
}

size_t log_line_build(char* out, size_t cap, const LogStamp* stamp, const wchar_t* message)
{
    wchar_t stamp_text[64];
    text_format(stamp_text, 64, L"%02u:%02u:%02u.%03u  ", stamp->hour, stamp->minute, stamp->second,
                stamp->millisecond);
    size_t stamp_len = text_length(stamp_text);
    // The stamp is ASCII, so its UTF-8 form has one byte per character; keep 2 for CR LF.
    if (!out || cap < stamp_len + 3) return 0;
    size_t n = text_utf8_from_wide(out, cap - 2, stamp_text, stamp_len, nullptr);
    n += text_utf8_from_wide(out + n, cap - 2 - n, message, text_length(message), nullptr);
    out[n++] = '\r';
    out[n++] = '\n';
    out[n] = 0;
    return n;
}
