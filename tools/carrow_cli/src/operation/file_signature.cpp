#include "file_signature.h"

#include <filesystem>

#include "download_type.h"
#include "qtl/regular_file.h"
#include "qtl/visible_text.h"

namespace carrow_cli {

namespace {

// The load command's three size bytes hold at most this many.
constexpr std::int64_t kLargestDownload = (1 << 24) - 1;

}  // namespace

Expected<SignedFile> CheckFileSignature(const CommandLine& line, DLFileType type,
                                        CommandReport& report) {
    qtl::FileSnapshot snapshot = qtl::ReadFileSnapshot(line.operand, kLargestDownload);
    if (snapshot.status == qtl::FileSnapshot::Status::kTooLarge) {
        return Failure{kExitFailure, "cannot download " + line.operand + ": it has " +
                                         std::to_string(snapshot.size) +
                                         " bytes; a download file holds at most " +
                                         std::to_string(kLargestDownload) +
                                         " bytes.\nNothing was sent to the printer."};
    }
    if (snapshot.status != qtl::FileSnapshot::Status::kOk) {
        return Failure{kExitFailure, "cannot read the file to download " + line.operand + ": " +
                                         snapshot.why +
                                         ".\nCheck the path; nothing was sent to the printer."};
    }
    SignedFile file;
    file.trust = qtl::trust::CheckFileTrust(line.operand, snapshot.bytes, NameOf(type), line.force);
    for (const std::string& warning : file.trust.warnings) {
        report.Hint("Warning: " + qtl::VisibleText(warning) + "\n");
    }
    const qtl::trust::SignatureVerdict& signature = file.trust.signature;
    report.json()
        .Text("signature", signature.Text())
        .TextOrNull("signer", signature.state == qtl::trust::SignatureState::kGood
                                  ? signature.signer.fingerprint
                                  : std::string())
        .Bool("signature_required", file.trust.required)
        .Bool("signature_forced", file.trust.decision.forced);
    report.Status("Signature: " + qtl::VisibleText(signature.Text()) + "\n");
    if (HistoryRecord* record = report.record()) {
        record->signature = signature.Text();
        record->signer = signature.state == qtl::trust::SignatureState::kGood
                             ? signature.signer.fingerprint
                             : std::string();
        record->signatureForced = file.trust.decision.forced;
    }
    if (!file.trust.decision.allowed) {
        return Failure{kExitFailure, qtl::VisibleText(file.trust.decision.message) +
                                         "\nNothing was sent to the printer."};
    }
    if (file.trust.decision.forced) {
        report.Hint("Sending it anyway (--force) although its signature is bad.\n");
    }
    std::string why;
    file.copy = qtl::trust::PrivateCopy::Make(
        snapshot.bytes, std::filesystem::path(line.operand).filename().string(), why);
    if (!file.copy) {
        return Failure{kExitFailure, why + ".\nNothing was sent to the printer."};
    }
    return file;
}

}  // namespace carrow_cli
