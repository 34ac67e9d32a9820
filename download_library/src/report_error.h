// The error reporter: turns a result code and a message into one log entry
// and one line of debugger output, with wording that depends on the code.
#pragma once

#include <cstddef>

#include "qtl/win_types.h"

namespace carrow {

// Size of the reporter's buffers (and of a caller's `outBuffer`): a message
// or a line longer than 1023 bytes is cut, never written past the buffer.
inline constexpr std::size_t kReportBufferSize = 1024;

// Formats the message, chooses the line for `code` and writes it to the log
// and to the debugger output. `outBuffer` is optional (callers pass null);
// when given it must hold kReportBufferSize bytes and receives the line for a
// system error code.
void ReportError(char* outBuffer, DWORD code, const char* format, ...)
    __attribute__((format(printf, 3, 4)));

// The line that ReportError writes for `code` and the formatted `message`,
// cut to `outSize` - 1 bytes.
void ComposeReportLine(char* out, std::size_t outSize, DWORD code, const char* message);

}  // namespace carrow
