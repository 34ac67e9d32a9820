// Tracing of the device handler: numbered levels to the debugger output up to
// the configured TraceLevel, and every level-1 trace also to the event log.
//
// Levels: 1 errors and refused calls (always also an event-log entry),
// 2 the result line of each API operation and queue insertions, 3 start and
// end of operations and steps, 4 details (allocations, frees, parse steps,
// port read results), 5 data and loop details (hex traces, bookkeeping, waits).
#pragma once

#include <cstddef>
#include <cstdint>
#include <limits>
#include <string>

#include "qtl/win_types.h"

namespace norvik {

enum TraceKind : int {
    kTracePlain = 0,
    kTraceSystemError = 1,  // the event-log entry is an error entry with the thread's error code
    kTraceHex = 2,          // the formatted text is traced as hex digits
};

// Longest message text and longest composed line, without the terminator.
inline constexpr std::size_t kMaxTraceMessage = 1023;
inline constexpr std::size_t kMaxTraceLine = 1123;
// Bytes of a hex trace per line (two digits each).
inline constexpr std::size_t kHexChunk = 256;

// The value that the traces' "0x%x" address fields show: the low 32 bits of
// the address, enough to tell records apart in a trace.
inline unsigned TraceAddress(const void* address) {
    return static_cast<unsigned>(reinterpret_cast<std::uintptr_t>(address));
}

// A UTF-16 text as the traces show it: cut to at most `maxUnits` UTF-16
// units, then in UTF-8; "(null)" for a null pointer.
std::string Utf8ForTrace(const char16_t* text,
                         std::size_t maxUnits = std::numeric_limits<std::size_t>::max());

// True when a trace of this level would be written anywhere; callers may use
// it to skip building expensive arguments.
bool TraceEnabled(int level);

// Writes one trace line ("Level %d: %s %s %d %s": level, "Norvik", label,
// line, message) when the level is within TraceLevel, and an event-log entry
// at level 1. Never fails and never changes the thread's last-error code.
void Trace(int level, int kind, const char* label, int line, const char* format, ...)
    __attribute__((format(printf, 5, 6)));

// Traces `data` (at most `length` bytes, up to its first zero byte) in chunks
// of 256 bytes, each with the format "%.256s" at the given level and kind.
void TraceHex(int level, int kind, const char* label, int line, const char* data,
              std::size_t length);

// One application event-log entry of the source "Norvik": type 1 (error) gets
// "%s; Error: %d" with the thread's error code, other types the text alone.
void ReportToEventLog(WORD type, const char* format, ...) __attribute__((format(printf, 2, 3)));

}  // namespace norvik

// Traces with the caller's source line.
#define NORVIK_TRACE(level, kind, label, ...) \
    ::norvik::Trace((level), (kind), (label), __LINE__, __VA_ARGS__)
#define NORVIK_TRACE_HEX(level, kind, label, data, length) \
    ::norvik::TraceHex((level), (kind), (label), __LINE__, (data), (length))
