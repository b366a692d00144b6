/*
 * Log messages are formatted into a fixed stack buffer and appended to one program-wide list,
 * which grows until log_capture_clear empties it.
 */
#include "tests/support/log_capture.h"

#include <stdarg.h>

#include "base/log.h"
#include "base/log_line.h"

namespace {

struct LogCapture {
    std::vector<std::wstring> lines;
};

LogCapture g_log_capture;

} // namespace

// The setting is ignored: log_write records messages either way.
void log_set_enabled(int) {}

// Formatted exactly as the product's log formats a message.
void log_write(const wchar_t* fmt, ...)
{
    wchar_t message[LOG_MESSAGE_MAX + 1];
    va_list args;
    va_start(args, fmt);
    log_message_vformat(message, fmt, args);
    va_end(args);
    g_log_capture.lines.push_back(message);
}

void log_capture_clear() { g_log_capture.lines.clear(); }

// This refers to the live list, so later logging or clearing changes what the caller sees.
const std::vector<std::wstring>& log_capture_lines() { return g_log_capture.lines; }
