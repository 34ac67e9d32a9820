// The audit trail of the printer operations: each outcome goes to the
// systemd journal as one structured entry with a fixed MESSAGE_ID per kind of
// operation, so that an administrator finds them with
//   journalctl MESSAGE_ID=<id>
// and filters by the QTL_* fields. Where no journal runs, the entry goes to
// syslog as one line instead.
#pragma once

#include <string>
#include <string_view>

namespace qtl::audit {

enum class OperationKind { kVersion, kDownload, kSettingsRead, kSettingsWrite };

// The journal's MESSAGE_ID of each kind (32 hexadecimal digits).
std::string_view MessageIdOf(OperationKind kind);

struct OperationEntry {
    OperationKind kind = OperationKind::kVersion;
    std::string printer;      // QTL_PRINTER, as the printer table names it
    std::string node;         // QTL_NODE, the device node
    std::string file;         // QTL_FILE, the download or settings file
    std::string sha256;       // QTL_SHA256 of the file sent
    std::string signature;    // QTL_SIGNATURE: "signed by ...", "unsigned" or why it is bad
    std::string signer;       // QTL_SIGNER: the signing key's fingerprint
    bool forced = false;      // QTL_FORCED: a bad signature was overridden
    std::string verdict;      // QTL_VERDICT
    unsigned resultCode = 0;  // QTL_RESULT_CODE
    std::string user;         // QTL_USER: who ran it
};

// Where the entry went.
enum class AuditSink { kJournal, kSyslog };

AuditSink RecordOperation(const OperationEntry& entry);

}  // namespace qtl::audit
