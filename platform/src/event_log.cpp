/*
 * Writes event log entries as tab-separated lines through the shared line writer when QTL_EVENTLOG
 * is set and not empty, and to syslog otherwise. A caller registers a source, passes its handle to
 * ReportEventA for each event and gives it back to DeregisterEventSource, which frees it.
 * ReportEventA joins its strings and leaves the rest to WriteEventLogEntry, which needs no handle
 * and chooses the destination anew on each call.
 */
#include "qtl/event_log.h"

#include <syslog.h>

#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>

#include "line_sink.h"

namespace {

struct EventSource {
    std::string name;
};

const char* TypeName(WORD type) {
    switch (type) {
        case EVENTLOG_ERROR_TYPE:
            return "ERROR";
        case EVENTLOG_WARNING_TYPE:
            return "WARNING";
        default:
            return "INFORMATION";
    }
}

int SyslogPriority(WORD type) {
    switch (type) {
        case EVENTLOG_ERROR_TYPE:
            return LOG_ERR;
        case EVENTLOG_WARNING_TYPE:
            return LOG_WARNING;
        default:
            return LOG_INFO;
    }
}

// One entry is one line: line ends and backslashes are escaped.
std::string Escape(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        switch (c) {
            case '\n':
                out += "\\n";
                break;
            case '\r':
                out += "\\r";
                break;
            // Escaping the backslash itself keeps the two cases apart: a real line end becomes \n,
            // while a backslash followed by an n in the text becomes \\n.
            case '\\':
                out += "\\\\";
                break;
            default:
                out.push_back(c);
        }
    }
    return out;
}

}  // namespace

HANDLE RegisterEventSourceA(const char* /*server*/, const char* sourceName) {
    // A source without a name gets no handle, and neither does a failed allocation; ReportEventA
    // and DeregisterEventSource both answer a null handle with 0.
    if (sourceName == nullptr || *sourceName == '\0') {
        return nullptr;
    }
    return new (std::nothrow) EventSource{sourceName};
}

BOOL ReportEventA(HANDLE source, WORD type, WORD /*category*/, DWORD eventId, void* /*userSid*/,
                  WORD numStrings, DWORD /*dataSize*/, const char** strings, void* /*rawData*/) {
    if (source == nullptr) {
        return 0;
    }
    std::string text;
    // A null array gives an empty text. A null string inside it adds nothing but keeps its
    // separator, so "a", null, "b" becomes "a", two spaces and "b".
    for (WORD i = 0; strings != nullptr && i < numStrings; ++i) {
        if (i > 0) {
            text.push_back(' ');
        }
        text += strings[i] != nullptr ? strings[i] : "";
    }
    return qtl::WriteEventLogEntry(type, static_cast<EventSource*>(source)->name, eventId, text)
               ? 1
               : 0;
}

BOOL DeregisterEventSource(HANDLE source) {
    delete static_cast<EventSource*>(source);
    return source != nullptr ? 1 : 0;
}

namespace qtl {

bool WriteEventLogEntry(WORD type, std::string_view source, DWORD eventId, std::string_view text) {
    const char* file = std::getenv("QTL_EVENTLOG");
    if (file != nullptr && *file != '\0') {
        // "0x", eight hex digits and the closing zero take 11 of the 16 bytes; event 7 reads
        // 0x00000007.
        char id[16];
        std::snprintf(id, sizeof id, "0x%08X", eventId);
        const std::string line =
            std::string(TypeName(type)) + '\t' + Escape(source) + '\t' + id + '\t' + Escape(text);
        return detail::WriteLine("QTL_EVENTLOG", -1, line);
    }
    // syslog keeps the ident pointer; one lock keeps openlog/syslog pairs whole.
    static std::mutex mutex;
    std::lock_guard lock(mutex);
    // A string_view need not end in a zero, which openlog requires, and this copy must live until
    // closelog has run.
    const std::string ident(source);
    ::openlog(ident.c_str(), LOG_PID, LOG_USER);
    ::syslog(SyslogPriority(type), "%.*s", static_cast<int>(text.size()), text.data());
    ::closelog();
    // syslog() reports no failure to its caller, so an entry sent this way counts as written.
    return true;
}

}  // namespace qtl
