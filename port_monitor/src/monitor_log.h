// The monitor's log: entries of the event source "qtl-monitor" in the system
// log (or in the file named by QTL_EVENTLOG).
#pragma once

namespace qtl::monitor {

inline constexpr const char* kEventSource = "qtl-monitor";

void LogInfo(const char* format, ...) __attribute__((format(printf, 1, 2)));
void LogWarning(const char* format, ...) __attribute__((format(printf, 1, 2)));
void LogError(const char* format, ...) __attribute__((format(printf, 1, 2)));

}  // namespace qtl::monitor
