#include "trace.h"

#include <cstdarg>
#include <cstring>
#include <mutex>

#include "qtl/debug_output.h"
#include "qtl/event_log.h"
#include "qtl/format.h"
#include "qtl/kernel.h"
#include "qtl/text.h"
#include "settings/settings.h"

namespace norvik {

namespace {

constexpr const char* kEventSource = "Norvik";
constexpr DWORD kEventId = 0x40000001;

// Serializes the writes to the debugger output so that lines never mix.
std::mutex& TraceLock() {
    static std::mutex lock;
    return lock;
}

// Replaces the text (its first 256 bytes) by two upper-case hex digits per byte.
void ToHex(char* message, std::size_t capacity) {
    static constexpr char kDigits[] = "0123456789ABCDEF";
    const std::size_t n = strnlen(message, kHexChunk);
    char bytes[kHexChunk];
    std::memcpy(bytes, message, n);
    std::size_t out = 0;
    for (std::size_t i = 0; i < n && out + 2 < capacity; ++i) {
        const auto b = static_cast<unsigned char>(bytes[i]);
        message[out++] = kDigits[b >> 4];
        message[out++] = kDigits[b & 0x0F];
    }
    message[out] = '\0';
}

// Writes one entry of the source "Norvik" with `text` as it stands (never a
// format); an error entry gets "; Error: %d" with `error`, the thread's error
// code of the caller, which is also the thread's error code afterwards.
void WriteEventLogEntry(WORD type, const char* text, DWORD error) {
    HANDLE source = RegisterEventSourceA(nullptr, kEventSource);
    if (source != nullptr) {
        char entry[kMaxTraceLine + 32];
        if (type == EVENTLOG_ERROR_TYPE) {
            qtl::FormatTo(entry, sizeof entry, "%s; Error: %d", text, static_cast<int>(error));
        } else {
            qtl::FormatTo(entry, sizeof entry, "%s", text);
        }
        const char* strings[] = {entry};
        ReportEventA(source, type, 0, kEventId, nullptr, 1, 0, strings, nullptr);
        DeregisterEventSource(source);
    }
    SetLastError(error);
}

}  // namespace

std::string Utf8ForTrace(const char16_t* text, std::size_t maxUnits) {
    if (text == nullptr) {
        return "(null)";
    }
    return qtl::Utf16ToUtf8(qtl::U16View(text).substr(0, maxUnits));
}

bool TraceEnabled(int level) {
    return level <= 1 || static_cast<DWORD>(level) <= GlobalSettings().traceLevel;
}

void Trace(int level, int kind, const char* label, int line, const char* format, ...) {
    if (!TraceEnabled(level)) {
        return;
    }
    const DWORD savedError = GetLastError();

    char message[kMaxTraceMessage + 1];
    va_list args;
    va_start(args, format);
    qtl::FormatToV(message, sizeof message, format, args);
    va_end(args);
    if (kind == kTraceHex) {
        ToHex(message, sizeof message);
    }

    if (level >= 1 && static_cast<DWORD>(level) <= GlobalSettings().traceLevel) {
        char traceLine[kMaxTraceLine + 1];
        qtl::FormatTo(traceLine, sizeof traceLine, "Level %d: %s %s %d %s", level, "Norvik", label,
                      line, message);
        std::lock_guard lock(TraceLock());
        OutputDebugStringA(traceLine);
    }
    SetLastError(savedError);

    if (level == 1) {
        char entry[kMaxTraceLine + 1];
        qtl::FormatTo(entry, sizeof entry, "%s %d %s", label, line, message);
        WriteEventLogEntry(kind == kTraceSystemError ? EVENTLOG_ERROR_TYPE : EVENTLOG_WARNING_TYPE,
                           entry, savedError);
    }
}

void TraceHex(int level, int kind, const char* label, int line, const char* data,
              std::size_t length) {
    if (!TraceEnabled(level) || data == nullptr) {
        return;
    }
    const std::size_t end = strnlen(data, length);
    for (std::size_t offset = 0; offset < end; offset += kHexChunk) {
        // A chunk is copied and terminated: the caller's bytes need not be.
        char chunk[kHexChunk + 1];
        const std::size_t n = end - offset < kHexChunk ? end - offset : kHexChunk;
        std::memcpy(chunk, data + offset, n);
        chunk[n] = '\0';
        Trace(level, kind, label, line, "%.256s", chunk);
    }
}

void ReportToEventLog(WORD type, const char* format, ...) {
    const DWORD savedError = GetLastError();
    char text[kMaxTraceLine + 1];
    va_list args;
    va_start(args, format);
    qtl::FormatToV(text, sizeof text, format, args);
    va_end(args);
    WriteEventLogEntry(type, text, savedError);
}

}  // namespace norvik
