/*
 * Covers both ends of a download: the check of the file beforehand and the judgement afterwards.
 * CheckDownloadFile turns a refusal by the operation layer into a failure with advice, or hands
 * back the facts of the file. FinishDownload takes the finished step and turns its verdict into
 * JSON fields, the history record, terminal text and the exit status. Both write to the
 * CommandReport they are given and keep no state of their own.
 */
#include "download_verdict_report.h"

#include <cstring>

#include "download_file_check.h"
#include "download_type.h"
#include "progress_display.h"
#include "qtl/text.h"

namespace carrow_cli {

using qtlops::ExtensionOf;
using qtlops::ModuleIdentifiers;
// Identifiers are 8-bit text; the terminal and JSON take UTF-8.
using qtl::Latin1ToUtf8;

Expected<carrow_verdict::DownloadFileFacts> CheckDownloadFile(const CommandLine& line,
                                                              DLFileType type,
                                                              CommandReport& report) {
    const std::string extension(ExtensionOf(type));
    const qtlops::DownloadFileCheck check = qtlops::CheckDownloadFile(line.operand, type);
    const carrow_verdict::DownloadFileFacts& facts = check.facts;
    // These fields are written before any refusal is acted on, so the JSON object of a refused but
    // readable file still tells its size and identifier.
    if (facts.readable) {
        report.json().Number("file_size", static_cast<std::int64_t>(facts.size));
        report.json().TextOrNull("file_identifier", Latin1ToUtf8(facts.record.value_or("")));
    }
    // Tested ahead of the general cases so that an oversized file gets its own advice; --force is
    // not consulted for it.
    if (check.refusal == qtlops::FileRefusal::TooLarge) {
        return Failure{kExitFailure, check.reason +
                                         "\nCheck that it is the right file for the printer; "
                                         "nothing was sent to the printer."};
    }
    // A refusal of this kind ends the command with kExitFailure whatever --force says; the ones
    // that can be forced end with kExitUsage below.
    if (check.refusal && !check.MayBeForced()) {
        return Failure{kExitFailure,
                       check.reason + "\nCheck the path; nothing was sent to the printer."};
    }
    if (check.refusal) {
        if (!line.force) {
            return Failure{kExitUsage,
                           check.reason +
                               "\nNothing was sent to the printer. Check that you chose the "
                               "right file and type (--type); --force sends it anyway."};
        }
        report.Hint("Sending it anyway (--force): " + check.reason + "\n");
    }
    // A missing identifier is no refusal. It only limits what can be shown later, and the user is
    // told so before anything is sent.
    if (facts.record) {
        report.Status("The file identifies itself as " + Latin1ToUtf8(*facts.record) + "\n");
    } else {
        report.Status("The file carries no " + extension +
                      " module identifier: the printer's report can only show that the "
                      "module changed.\n");
    }
    return facts;
}

int FinishDownload(const CommandLine& line, CommandReport& report, const StepResult& step,
                   const ModuleIdentifiers& after, const std::string& failureNote) {
    using carrow_verdict::Verdict;
    const DWORD code = step.code;
    const double elapsedMs = step.elapsedMs;
    // Without a verdict the library's result alone decides the ending, and the JSON object gets
    // neither "verdict" nor "verdict_text".
    if (!step.outcome.verdict) {
        return report.Finish(code, "the download", failureNote);
    }
    const carrow_verdict::VerdictOutcome& outcome = *step.outcome.verdict;
    const std::string name(carrow_verdict::VerdictName(outcome.verdict));
    // It quotes the identifiers as the printer reported them (8-bit).
    const std::string sentence = Latin1ToUtf8(carrow_verdict::DescribeVerdict(outcome));
    report.json().Text("verdict", name).Text("verdict_text", sentence);
    if (report.record() != nullptr) {
        report.record()->verdict = name;
    }

    // A verdict that is neither confirmed nor Failed claims only that the file was sent. Failed
    // gets neither sentence.
    if (carrow_verdict::IsConfirmed(outcome.verdict)) {
        report.Status("Download completed in " + FormatElapsed(elapsedMs) + ".\n");
    } else if (outcome.verdict != Verdict::Failed) {
        report.Status("The file was sent in " + FormatElapsed(elapsedMs) + ".\n");
    }
    if (!after.empty()) {
        report.Status("Module identifiers reported by the printer:\n");
        report.Result(IdentifiersTable(after));
    }
    // A failed download leaves here, after the printer's identifiers were shown but before the
    // verdict line. The Failed case in the switch below therefore only completes the list of
    // values.
    if (outcome.verdict == Verdict::Failed) {
        return report.Finish(code, "the download", failureNote);
    }
    report.Result("Verdict: " + name + ". " + sentence + "\n");
    switch (outcome.verdict) {
        case Verdict::Verified:
        case Verdict::Changed:
            // The verdict outweighs the library's result: 0 is passed on even when `code` is not
            // 0.
            return report.Finish(0);
        case Verdict::Mismatch:
            return report.FinishShort(
                code, kExitFailure,
                "the printer does not hold the file that was sent (verdict: mismatch).\nWhat to "
                "do: check that the file is meant for this printer, switch the printer off and "
                "on, then download it again.");
        case Verdict::Unconfirmed:
        case Verdict::Unchanged:
            // The option changes the ending for these two verdicts only; a mismatch is a failure
            // even with it. The JSON object and the record keep the real verdict, as they were
            // filled in before this choice.
            if (line.allowUnconfirmed) {
                report.Hint("Accepted without the printer's confirmation (--allow-unconfirmed).\n");
                return report.Finish(0);
            }
            return report.FinishShort(
                code, kExitFailure,
                "the printer did not confirm the download (verdict: " + name +
                    ").\nWhat to do: check that the printer is on and online, then run carrow "
                    "version to read its identifiers; --allow-unconfirmed accepts a download "
                    "that the printer does not confirm.");
        case Verdict::Failed:
            break;
    }
    return report.Finish(code, "the download", failureNote);
}

}  // namespace carrow_cli
