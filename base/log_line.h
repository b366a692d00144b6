// Building one line of the diagnostic log: the caller's message is formatted and cut to
// LOG_MESSAGE_MAX characters, then stamped and ended with CR LF as UTF-8 ready for one write.
#pragma once
#include <stdarg.h>
#include <stddef.h>

enum { LOG_MESSAGE_MAX = 1023, LOG_LINE_BYTES = 2048 };

struct LogStamp {
    unsigned hour, minute, second, millisecond;  // local time of day
};

// Formats into message[LOG_MESSAGE_MAX + 1]; a longer result keeps its first LOG_MESSAGE_MAX characters.
void log_message_vformat(wchar_t* message, const wchar_t* fmt, va_list args);

// "hh:mm:ss.mmm  message\r\n" in UTF-8 into out (cap bytes, terminated). A message whose
// UTF-8 form does not fit is cut at a character boundary so the line still ends with CR LF.
// Returns the byte count without the terminator; 0 when cap cannot hold a stamp and a line end.
size_t log_line_build(char* out, size_t cap, const LogStamp* stamp, const wchar_t* message);
