/*
 * Maps a history record to an audit entry and passes it to RecordOperation. The operation's name
 * decides the kind, and a name that KindOf does not know ends the work before an entry is built.
 */
#include "qtl/audit/record_journal.h"

#include <optional>

namespace qtl::audit {

namespace {

std::optional<OperationKind> KindOf(const std::string& operation) {
    if (operation == "version") {
        return OperationKind::kVersion;
    }
    if (operation == "download") {
        return OperationKind::kDownload;
    }
    // Must come before the prefix test below, which would otherwise class a write as a read.
    if (operation == "settings write") {
        return OperationKind::kSettingsWrite;
    }
    // The other settings commands (read, diff) only read the printer.
    if (operation.starts_with("settings")) {
        return OperationKind::kSettingsRead;
    }
    return std::nullopt;
}

}  // namespace

void JournalOperation(const history::Record& record) {
    const std::optional<OperationKind> kind = KindOf(record.operation);
    if (!kind) {
        return;
    }
    OperationEntry entry;
    entry.kind = *kind;
    entry.printer = record.printer;
    entry.node = record.device;
    entry.file = record.filePath;
    entry.sha256 = record.fileSha256;
    entry.signature = record.signature;
    entry.signer = record.signer;
    entry.forced = record.signatureForced;
    // Without a verdict the exit status decides: 0 gives "done", anything else "failed: " and the
    // error text.
    entry.verdict =
        record.verdict ? *record.verdict
                       : (record.exitStatus == 0 ? std::string("done") : "failed: " + record.error);
    // A missing result code becomes 0 or 1, so exit status 3 is recorded as 1 and gets warning
    // priority.
    entry.resultCode = record.result.value_or(record.exitStatus == 0 ? 0U : 1U);
    entry.user = record.user.empty() ? history::UserName() : record.user;
    RecordOperation(entry);
}

}  // namespace qtl::audit
