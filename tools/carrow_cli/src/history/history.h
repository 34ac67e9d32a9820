// carrow's view of one operation's history record, with its own types for
// the file's digest and the identifiers; the history store (qtlhistory)
// keeps it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "module_identifiers.h"
#include "qtl/history/record.h"
#include "qtl/win_types.h"
#include "sha256.h"

namespace carrow_cli {

using history::UtcTimeOfMs;
using history::WallClockMs;

// One operation as the history keeps it; the store adds the user and host.
struct HistoryRecord {
    std::string operation;  // "version", "download", "settings read", "settings write"
    std::string printer;
    std::string port;
    std::string device;
    // The file sent (download, settings write) or written (settings read).
    std::string filePath;
    std::optional<FileDigest> file;
    // A download's signature: the verdict's text, the signer's fingerprint
    // (empty unless good) and whether a bad one was overridden (--force).
    std::string signature;
    std::string signer;
    bool signatureForced = false;
    std::string reference;  // the settings' reference file
    std::optional<qtlops::ModuleIdentifiers> identifiersBefore;
    std::optional<qtlops::ModuleIdentifiers> identifiersAfter;
    std::optional<std::string> verdict;
    std::optional<DWORD> result;  // the library's result code, when it was called
    int exitStatus = 0;
    std::string error;            // why the command failed, when it did
    std::int64_t startedMs = 0;   // wall clock, milliseconds since 1970
    std::int64_t finishedMs = 0;  // wall clock
    std::int64_t elapsedMs = 0;   // real milliseconds
    double timeScale = 1;         // QTL_TIME_SCALE in force
    std::string user;             // who ran it (the store names its writer itself)
};

// The record in the store's terms.
history::Record StoreRecord(const HistoryRecord& record);

}  // namespace carrow_cli
