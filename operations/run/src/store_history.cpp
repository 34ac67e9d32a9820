/*
 * Turns a finished or refused operation into a history record and writes it to the history and the
 * audit journal. StoreHistory::Record fills the record from the request and outcome with the help
 * of RecordPrinter, RecordFile and IdentifierSlots, then hands it to KeepRecord. Details that
 * cannot be found, such as a printer entry or a file digest, are left out without giving up the
 * record.
 */
#include "store_history.h"

#include <cmath>

#include "carrow_module_types.h"
#include "qtl/audit/record_journal.h"
#include "qtl/digest/sha256.h"
#include "qtl/history/record.h"
#include "qtl/history/station.h"
#include "qtl/spooler.h"
#include "qtl/text.h"
#include "qtl/time_scale.h"
#include "version_info.h"

namespace qtlops {

namespace {

// Multiplies by the time scale: 3000 system milliseconds at a scale of 0.5 become 1500. A
// negative, infinite or NaN product becomes 0, which keeps llround within defined input.
std::int64_t RealMs(double systemMs) {
    const double real = systemMs * qtl::TimeScale();
    return std::isfinite(real) && real > 0 ? static_cast<std::int64_t>(std::llround(real)) : 0;
}

}  // namespace

// The name is recorded even when the spooler does not know the printer; port and device then stay
// unset and the caller gets an empty optional.
std::optional<qtl::spooler::PrinterRecord> RecordPrinter(history::Record& record,
                                                         const std::u16string& printer) {
    record.printer = qtl::Utf16ToUtf8(printer);
    std::optional<qtl::spooler::PrinterRecord> entry = qtl::spooler::FindPrinter(printer);
    if (entry) {
        record.port = qtl::Utf16ToUtf8(entry->port);
        record.device = qtl::Utf16ToUtf8(entry->device);
    }
    return entry;
}

void RecordFile(history::Record& record, const std::string& path) {
    record.filePath = path;
    std::string why;
    // An unreadable or absent file leaves size and digest unset, and the path is still recorded.
    if (const auto digest = qtl::digest::DigestFile(path, why)) {
        record.fileSize = digest->size;
        record.fileSha256 = digest->sha256;
    }
}

history::Identifiers IdentifierSlots(std::string_view text) {
    qtlloader::VersionFields fields;
    qtlloader::ModuleStrings modules;
    qtlloader::SplitVersionInfo(text, fields, modules);
    history::Identifiers slots;
    for (std::size_t slot = 0; slot < carrow::kModuleTypeCount; ++slot) {
        std::string value = qtl::Utf16ToUtf8(qtlloader::VersionFieldOf(fields, slot));
        // A field of nothing but spaces counts as not reported.
        if (value.find_first_not_of(' ') == std::string::npos) {
            value.clear();
        }
        slots.push_back({std::string(carrow::kModuleTypes[slot].key), value});
    }
    return slots;
}

void StoreHistory::Record(const OperationRequest& request, const OperationOutcome& outcome) {
    history::Record record;
    record.operation = OperationName(request.kind);
    RecordPrinter(record, request.printer);
    // For a read the file of interest is the one the printer's settings were written to, so its
    // digest is taken after the operation.
    if (const std::string& file =
            request.kind == OperationKind::SettingsRead ? request.createFile : request.file;
        !file.empty()) {
        RecordFile(record, file);
    }
    if (outcome.trust) {
        const qtl::trust::SignatureVerdict& signature = outcome.trust->signature;
        record.signature = signature.Text();
        // A fingerprint is recorded only for a good signature, so no other state names a signer.
        if (signature.state == qtl::trust::SignatureState::kGood) {
            record.signer = signature.signer.fingerprint;
        }
        record.signatureForced = outcome.trust->decision.forced;
    }
    record.reference = request.reference;
    if (outcome.identifiersBefore && !outcome.identifiersBefore->empty()) {
        record.identifiersBefore = IdentifierSlots(*outcome.identifiersBefore);
    }
    if (!outcome.identifiersAfter.empty()) {
        record.identifiersAfter = IdentifierSlots(outcome.identifiersAfter);
    }
    if (outcome.verdict) {
        record.verdict = std::string(carrow_verdict::VerdictName(outcome.verdict->verdict));
    }
    if (outcome.called) {
        record.result = outcome.result;
    }
    const bool succeeded = outcome.Succeeded();
    record.exitStatus = succeeded ? 0 : 1;
    if (!succeeded) {
        // `called` is tested first because a stop before the start also sets `interrupted`, and
        // its refusal text says more.
        record.error = !outcome.called       ? outcome.refusal
                       : outcome.interrupted ? std::string("the operation was stopped")
                       : outcome.resultName.empty()
                           ? std::string("the operation failed")
                           : "the operation failed with " + outcome.resultName;
    }
    record.finishedMs = history::WallClockMs();
    record.elapsedMs = RealMs(outcome.operationMs + outcome.settleMs);
    // Counted back from the end, so checks made before the export lie outside the recorded span.
    record.startedMs = record.finishedMs - record.elapsedMs;
    // An operation that never reached the library has no log of its own to attach.
    warnings_ = KeepRecord(record, outcome.called ? logSource_ : std::string()).warnings;
}

KeptRecord KeepRecord(history::Record& record, const std::string& logSource) {
    record.timeScale = qtl::TimeScale();
    KeptRecord kept;
    const history::Result<std::filesystem::path> written =
        history::WriteRecord(record, logSource, kept.warnings);
    kept.recorded = written.ok();
    if (!written) {
        // Appended, because WriteRecord may already have put warnings there.
        kept.warnings +=
            "the operation was not recorded in the history: " + written.message() + ".\n";
    }
    // Journaled even when the history could not be written.
    qtl::audit::JournalOperation(record);
    return kept;
}

}  // namespace qtlops
