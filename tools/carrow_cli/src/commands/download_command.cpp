// carrow download: a file into the printer, with the verdict on what the
// printer took.
#include <optional>

#include "command_report.h"
#include "commands.h"
#include "download_type.h"
#include "download_verdict_report.h"
#include "file_signature.h"
#include "printer_operation.h"
#include "printer_port.h"
#include "program_texts.h"
#include "progress_display.h"
#include "shown_text.h"
#include "store_history.h"

namespace carrow_cli {

using qtlops::ExtensionOf;
using qtlops::ModuleIdentifiers;
using qtlops::ModuleIndexOf;
using qtlops::NameOf;
using qtlops::SplitIdentifiers;

namespace {

// Passed to FinishDownload only when the step reports that the library's status was seen.
constexpr char kLoadModeNote[] =
    "The printer may have been left in its load mode: switch it off and on before the next try.";

// carrow download --dry-run: the checks and facts of the file, without the
// printer.
int RunDownloadDryRun(const CommandLine& line, CommandReport& report, DLFileType type) {
    // These are the checks of a real download in the same order, so a file refused here would be
    // refused there too. No printer is resolved and no PrinterWork is started.
    const Expected<carrow_verdict::DownloadFileFacts> file = CheckDownloadFile(line, type, report);
    if (!file) {
        return report.Fail(file.error());
    }
    const Expected<SignedFile> signedFile = CheckFileSignature(line, type, report);
    if (!signedFile) {
        return report.Fail(signedFile.error());
    }
    report.json().Text("module", carrow::kModuleTypes[ModuleIndexOf(type)].key);
    report.Result(line.operand + ": " + std::to_string(file->size) + " bytes of type " +
                  std::string(ExtensionOf(type)) +
                  "; nothing was sent to the printer (--dry-run).\n");
    return report.Succeed();
}

}  // namespace

int RunDownload(const CommandLine& line) {
    CommandReport report(line);
    // The type must be set before this runner is called, as it is read without a test.
    const DLFileType type = *line.type;
    const std::size_t module = ModuleIndexOf(type);
    report.json().Text("file", line.operand).Text("type", NameOf(type));
    if (line.dryRun) {
        return RunDownloadDryRun(line, report, type);
    }
    // The printer's name and both file checks come before PrinterWork starts, so a wrong name or a
    // refused file ends the command before any work on the printer begins.
    const Expected<std::u16string> printer = ResolvePrinter(line, report, "download");
    if (!printer) {
        return report.Fail(printer.error());
    }
    RecordFile(report, line.operand);
    const Expected<carrow_verdict::DownloadFileFacts> file = CheckDownloadFile(line, type, report);
    if (!file) {
        return report.Fail(file.error());
    }
    const std::uint64_t size = file->size;
    const Expected<SignedFile> signedFile = CheckFileSignature(line, type, report);
    if (!signedFile) {
        return report.Fail(signedFile.error());
    }

    // session below is a reference obtained from this object, so work has to outlive every use of
    // it.
    PrinterWork work(line);
    if (const Status started = work.Start(report, *printer); !started) {
        return report.Fail(started.error());
    }
    PrinterSession& session = work.session();
    ModuleIdentifiers before;
    std::optional<std::string> beforeReported;  // 8-bit, as the verdict compares them
    if (line.compare) {
        const StepResult query = work.QueryIdentifiersBefore(
            report, *printer, "Reading the printer's identifiers before the download:\n",
            "identifiers_before", before);
        // The raw text is kept besides the split identifiers in before: the request takes this
        // one, the JSON members below take the other. Without --compare it stays unset, which is
        // different from a query that reported an empty text.
        beforeReported = query.outcome.identifiersAfter;
        if (query.code != 0) {
            return report.Finish(query.code, "the version query before the download",
                                 "The download was not started.");
        }
        // A stop asked for during the query takes effect here, before the first byte of the file
        // is sent.
        if (session.Interrupted()) {
            return report.Fail(kExitFailure,
                               "stopped at your request after the version query; the download "
                               "was not started.");
        }
    } else {
        // Keeps the key in the JSON object, so a reader can tell that the query was not made.
        report.json().Null("identifiers_before");
    }

    report.Status("Downloading " + line.operand + " (" + std::string(ExtensionOf(type)) + ", " +
                  std::to_string(size) + " bytes) into \"" + Shown(*printer) + "\":\n");
    qtlops::OperationRequest request;
    request.kind = qtlops::OperationKind::Download;
    request.printer = *printer;
    request.type = type;
    // Without a history record there is no port name to look at, and the port counts as not USB.
    request.usbPort = report.record() != nullptr &&
                      qtlops::IsUsbPortName(qtl::Utf8ToUtf16(report.record()->port));
    request.file = line.operand;
    // The library sends the bytes whose signature was checked.
    request.checkedFile = qtlops::CheckedDownloadFile{*file, signedFile->trust, signedFile->copy};
    request.settleAfterFailedDownload = false;
    request.identifiersBefore = beforeReported;
    // The request is moved into the session and must not be used after this line.
    const StepResult step = session.Run(std::move(request), qtlloader::kStatusSwitchToLoader, true);
    report.StepTime("download_ms", step.elapsedMs);
    const std::string& reported = step.outcome.identifiersAfter;
    const ModuleIdentifiers after = SplitIdentifiers(reported.data(), reported.size());
    // When the printer reported nothing, the record's field is left as it was instead of being
    // filled with empty slots.
    if (!after.empty()) {
        report.record()->identifiersAfter = qtlops::IdentifierSlots(reported);
    }

    // Only the identifier of the downloaded file's module type counts for the comparison; changes
    // in other modules show up in "identifiers" alone.
    const std::string& beforeText = before.byKind[module];
    const std::string& afterText = after.byKind[module];
    report.json()
        .Object("identifiers", IdentifiersJson(after))
        .Text("identifiers_text", after.text)
        .Text("module", carrow::kModuleTypes[module].key);
    report.json()
        .TextOrNull("identifier_before", line.compare ? beforeText : std::string())
        .TextOrNull("identifier_after", afterText);
    // "changed" is true for "1.22" before and "1.23" after, and false when both are equal, even if
    // both are empty. Without --compare it is null, because false would claim a comparison that
    // was not made.
    if (line.compare) {
        report.json().Bool("changed", beforeText != afterText);
    } else {
        report.json().Null("changed");
    }
    // The exit status comes from FinishDownload, which gets the whole step and the identifiers
    // read afterwards, not just the library's code.
    return FinishDownload(line, report, step, after, step.libraryStatusSeen ? kLoadModeNote : "");
}

}  // namespace carrow_cli
