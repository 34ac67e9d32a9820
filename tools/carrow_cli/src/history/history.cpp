/*
 * Copies a finished operation's record, field by field, into the type the history store takes. The
 * file digest is split into size and hash, and the module identifiers become a list of key and
 * value pairs.
 */
#include "history.h"

namespace carrow_cli {

using qtlops::ModuleIdentifiers;

namespace {

// An absent set stays absent, so "not read" remains distinct from a set whose slots are empty.
std::optional<history::Identifiers> Slots(const std::optional<ModuleIdentifiers>& identifiers) {
    if (!identifiers) {
        return std::nullopt;
    }
    history::Identifiers slots;
    // One index serves both arrays, so byKind must keep the order of kModuleTypes.
    for (std::size_t i = 0; i < carrow::kModuleTypeCount; ++i) {
        slots.push_back({std::string(carrow::kModuleTypes[i].key), identifiers->byKind[i]});
    }
    return slots;
}

}  // namespace

history::Record StoreRecord(const HistoryRecord& record) {
    history::Record stored;
    stored.operation = record.operation;
    stored.printer = record.printer;
    stored.port = record.port;
    stored.device = record.device;
    stored.filePath = record.filePath;
    // Without a digest, size and hash keep the defaults of a new stored record.
    if (record.file) {
        stored.fileSize = record.file->size;
        stored.fileSha256 = record.file->sha256;
    }
    stored.signature = record.signature;
    stored.signer = record.signer;
    stored.signatureForced = record.signatureForced;
    stored.reference = record.reference;
    stored.identifiersBefore = Slots(record.identifiersBefore);
    stored.identifiersAfter = Slots(record.identifiersAfter);
    stored.verdict = record.verdict;
    stored.result = record.result;
    stored.exitStatus = record.exitStatus;
    stored.error = record.error;
    stored.startedMs = record.startedMs;
    stored.finishedMs = record.finishedMs;
    stored.elapsedMs = record.elapsedMs;
    stored.timeScale = record.timeScale;
    return stored;
}

}  // namespace carrow_cli
