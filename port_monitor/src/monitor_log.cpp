/*
 * Formats printf-style messages into one bounded line of text and writes it as an entry of the
 * monitor's event source; the three public functions differ only in severity.
 */
#include "monitor_log.h"

#include <cstdarg>
#include <cstdio>

#include "qtl/event_log.h"

namespace qtl::monitor {

namespace {

constexpr DWORD kEventId = 1;

void Write(WORD type, const char* format, va_list args) {
    // A longer message is cut to 1023 characters plus the terminating null.
    char text[1024];
    std::vsnprintf(text, sizeof text, format, args);
    qtl::WriteEventLogEntry(type, kEventSource, kEventId, text);
}

}  // namespace

void LogInfo(const char* format, ...) {
    va_list args;
    va_start(args, format);
    Write(EVENTLOG_INFORMATION_TYPE, format, args);
    va_end(args);
}

void LogWarning(const char* format, ...) {
    va_list args;
    va_start(args, format);
    Write(EVENTLOG_WARNING_TYPE, format, args);
    va_end(args);
}

void LogError(const char* format, ...) {
    va_list args;
    va_start(args, format);
    Write(EVENTLOG_ERROR_TYPE, format, args);
    va_end(args);
}

}  // namespace qtl::monitor
