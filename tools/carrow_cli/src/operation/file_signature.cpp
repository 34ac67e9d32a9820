/*
 * Checks the signature of the file to download through qtlops::CheckDownloadTrust and reports what
 * came out. Warnings, JSON fields, the status line and the history record are all written before
 * the refusal is looked at, so a refused file leaves the same traces as an accepted one. On
 * success the caller gets the trust result together with the shared copy.
 */
#include "file_signature.h"

#include "download_trust.h"
#include "qtl/visible_text.h"

namespace carrow_cli {

Expected<SignedFile> CheckFileSignature(const CommandLine& line, DLFileType type,
                                        CommandReport& report) {
    qtlops::DownloadTrust checked = qtlops::CheckDownloadTrust(line.operand, type, line.force);
    SignedFile file;
    file.trust = checked.trust;
    file.copy = checked.copy;
    for (const std::string& warning : file.trust.warnings) {
        report.Hint("Warning: " + qtl::VisibleText(warning) + "\n");
    }
    const qtl::trust::SignatureVerdict& signature = file.trust.signature;
    // The fingerprint is taken from a good signature only. In every other state the signer is
    // empty, so neither the JSON object nor the record names a signer that was not confirmed.
    const std::string signer = signature.state == qtl::trust::SignatureState::kGood
                                   ? signature.signer.fingerprint
                                   : std::string();
    report.json()
        .Text("signature", signature.Text())
        .TextOrNull("signer", signer)
        .Bool("signature_required", file.trust.required)
        .Bool("signature_forced", file.trust.decision.forced);
    report.Status("Signature: " + qtl::VisibleText(signature.Text()) + "\n");
    if (history::Record* record = report.record()) {
        // The record and the JSON object take the text as it is; only terminal lines go through
        // VisibleText.
        record->signature = signature.Text();
        record->signer = signer;
        record->signatureForced = file.trust.decision.forced;
    }
    if (!checked.refusal.empty()) {
        return Failure{kExitFailure,
                       qtl::VisibleText(checked.refusal) + "\nNothing was sent to the printer."};
    }
    if (file.trust.decision.forced) {
        report.Hint("Sending it anyway (--force) although its signature is bad.\n");
    }
    return file;
}

}  // namespace carrow_cli
