/*
 * Turns one operation entry into a list of NAME=value strings and hands them to the journal in a
 * single call. Summary words the readable message, while KindName and MessageIdOf give the text
 * and the identifier for the kind. If the send call reports an error, the same summary goes to
 * syslog as one line, with the user added. The functions share no state, so each entry stands
 * alone.
 */
#include "qtl/audit/operation_journal.h"

#include <sys/uio.h>
#include <syslog.h>
#include <systemd/sd-journal.h>

#include <cstdio>
#include <vector>

#include "qtl/visible_text.h"

namespace qtl::audit {

namespace {

// The text appears both in the message and in QTL_OPERATION, so a change here also changes what
// filters on that field match. The return after the switch serves a value outside the enumerators.
std::string_view KindName(OperationKind kind) {
    switch (kind) {
        case OperationKind::kVersion:
            return "version query";
        case OperationKind::kDownload:
            return "download";
        case OperationKind::kSettingsRead:
            return "settings read";
        case OperationKind::kSettingsWrite:
            return "settings write";
    }
    return "operation";
}

// A forced download might read: QTL download on printer "Talvik": verified, file /srv/fw/a.MOD,
// unsigned (forced). An empty verdict shows as "-", and other empty parts are left out together
// with their comma.
std::string Summary(const OperationEntry& entry) {
    std::string text = "QTL " + std::string(KindName(entry.kind)) + " on printer \"" +
                       entry.printer + "\": " + (entry.verdict.empty() ? "-" : entry.verdict);
    if (!entry.file.empty()) {
        text += ", file " + entry.file;
    }
    if (!entry.signature.empty()) {
        text += ", " + entry.signature;
    }
    if (entry.forced) {
        text += " (forced)";
    }
    return text;
}

}  // namespace

// Saved journal searches depend on these values, so each must stay fixed and differ from the
// others.
std::string_view MessageIdOf(OperationKind kind) {
    switch (kind) {
        case OperationKind::kVersion:
            return "3efc173e170b4ea7ab80c004604cc080";
        case OperationKind::kDownload:
            return "48548321b94d43169f32db2345c2367a";
        case OperationKind::kSettingsRead:
            return "94f7923247c44a5687982ba1a03ef3a4";
        case OperationKind::kSettingsWrite:
            return "cec713c3782a4e0084923de76d478628";
    }
    return {};
}

AuditSink RecordOperation(const OperationEntry& entry) {
    char code[16];
    // Ten characters and the terminator fit the 16 bytes; 0x20000003 gives "0x20000003" and 0
    // gives "0x00000000".
    std::snprintf(code, sizeof code, "0x%08X", entry.resultCode);
    // Values are passed with their lengths, so text from outside (a printer
    // name with a line break, say) stays inside its own field.
    std::vector<std::string> fields{
        "MESSAGE=" + Summary(entry),
        "MESSAGE_ID=" + std::string(MessageIdOf(entry.kind)),
        std::string("PRIORITY=") + (entry.resultCode == 0 ? "6" : "4"),
        "SYSLOG_IDENTIFIER=qtl",
        "QTL_OPERATION=" + std::string(KindName(entry.kind)),
        "QTL_PRINTER=" + entry.printer,
        "QTL_VERDICT=" + entry.verdict,
        "QTL_RESULT_CODE=" + std::string(code),
        "QTL_USER=" + entry.user,
    };
    // Leaves a field out when its value is empty, whereas the fields in the list above are sent
    // even when empty.
    const auto optional = [&fields](const char* name, const std::string& value) {
        if (!value.empty()) {
            fields.push_back(std::string(name) + "=" + value);
        }
    };
    optional("QTL_NODE", entry.node);
    optional("QTL_FILE", entry.file);
    optional("QTL_SHA256", entry.sha256);
    optional("QTL_SIGNATURE", entry.signature);
    optional("QTL_SIGNER", entry.signer);
    if (entry.forced) {
        fields.emplace_back("QTL_FORCED=1");
    }
    std::vector<iovec> vector;
    vector.reserve(fields.size());
    // Each iovec points into a string of the list, so nothing may be added to the list or changed
    // in it from here until the send is done.
    for (std::string& field : fields) {
        vector.push_back(iovec{field.data(), field.size()});
    }
    if (sd_journal_sendv(vector.data(), static_cast<int>(vector.size())) >= 0) {
        return AuditSink::kJournal;
    }
    // No journal (a machine without systemd): one syslog line.
    ::openlog("qtl", LOG_PID, LOG_USER);
    ::syslog(entry.resultCode == 0 ? LOG_INFO : LOG_WARNING, "%s",
             qtl::VisibleText(Summary(entry) + ", user " + entry.user).c_str());
    ::closelog();
    return AuditSink::kSyslog;
}

}  // namespace qtl::audit
