/*
 * Turns a history record into an audit entry and hands it to the journal. The operation's name
 * decides the kind of entry, and a name without a kind is not journaled. Where the record has no
 * verdict or result code, both are derived from the exit status.
 */
#include "journal_entry.h"

#include <optional>

#include "qtl/audit/operation_journal.h"

namespace carrow_cli {

namespace {

std::optional<qtl::audit::OperationKind> KindOf(const std::string& operation) {
    using qtl::audit::OperationKind;
    if (operation == "version") {
        return OperationKind::kVersion;
    }
    if (operation == "download") {
        return OperationKind::kDownload;
    }
    // Has to come before the prefix test below, which "settings write" also matches and which
    // would file it as a read.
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

void SendToJournal(const HistoryRecord& record) {
    const std::optional<qtl::audit::OperationKind> kind = KindOf(record.operation);
    if (!kind) {
        return;
    }
    qtl::audit::OperationEntry entry;
    entry.kind = *kind;
    entry.printer = record.printer;
    entry.node = record.device;
    entry.file = record.filePath;
    entry.sha256 = record.file ? record.file->sha256 : std::string();
    entry.signature = record.signature;
    entry.signer = record.signer;
    entry.forced = record.signatureForced;
    // The record's own verdict wins. Without one, exit status 0 gives "done", and a failure with
    // the error "no paper" gives "failed: no paper".
    entry.verdict =
        record.verdict ? *record.verdict
                       : (record.exitStatus == 0 ? std::string("done") : "failed: " + record.error);
    // Without a library result code, the entry gets 0 for success and 1 for any other exit status.
    entry.resultCode = record.result.value_or(record.exitStatus == 0 ? 0U : 1U);
    entry.user = record.user;
    qtl::audit::RecordOperation(entry);
}

}  // namespace carrow_cli
