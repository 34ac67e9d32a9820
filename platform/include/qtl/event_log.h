// The application event log. Entries go to syslog (ident = the event source,
// error entries LOG_ERR, warnings LOG_WARNING, others LOG_INFO). When
// QTL_EVENTLOG names a file, each entry is appended there instead as one line:
//   <TYPE>\t<source>\t0x<event id, 8 hex digits>\t<text>
// TYPE is ERROR, WARNING or INFORMATION; a line end or a backslash inside the
// text is written as "\n", "\r" or "\\", so that one entry is one line.
#pragma once

#include <string_view>

#include "qtl/win_types.h"

using HANDLE = void*;

inline constexpr WORD EVENTLOG_ERROR_TYPE = 0x0001;
inline constexpr WORD EVENTLOG_WARNING_TYPE = 0x0002;
inline constexpr WORD EVENTLOG_INFORMATION_TYPE = 0x0004;

// Returns a handle for the source, or null when the source name is empty.
HANDLE RegisterEventSourceA(const char* server, const char* sourceName);
// Writes one entry whose text is the strings joined by blanks.
BOOL ReportEventA(HANDLE source, WORD type, WORD category, DWORD eventId, void* userSid,
                  WORD numStrings, DWORD dataSize, const char** strings, void* rawData);
BOOL DeregisterEventSource(HANDLE source);

namespace qtl {
// Writes one entry; the same as the three calls above.
bool WriteEventLogEntry(WORD type, std::string_view source, DWORD eventId, std::string_view text);
}  // namespace qtl
