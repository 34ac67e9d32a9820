// carrow settings read, write and diff: the printer's parameters through a
// settings file and the printer's reference file.
#include <filesystem>

#include "command_report.h"
#include "commands.h"
#include "ini_header.h"
#include "printer_operation.h"
#include "program_texts.h"
#include "progress_display.h"
#include "qtl/text.h"
#include "settings_file_check.h"
#include "settings_outcome.h"
#include "shown_text.h"

namespace carrow_cli {

using qtlops::ModuleIdentifiers;

namespace {

Status CheckSettingsFileWritable(const std::string& path) {
    // The check answers with a finished message, and an empty one means there is no problem; the
    // wrapper turns that into a Status the commands can return early on.
    if (std::string problem = qtlops::SettingsFileUnwritable(path); !problem.empty()) {
        return Failure{kExitFailure, std::move(problem)};
    }
    return {};
}

Status CheckSettingsFileReadable(const std::string& path) {
    if (std::string problem = qtlops::SettingsFileUnreadable(path); !problem.empty()) {
        return Failure{kExitFailure, std::move(problem)};
    }
    return {};
}

// The printer and the reference file of a settings write or diff, whose
// settings file is read.
struct SettingsSend {
    std::u16string printer;
    std::string reference;
};

// The steps shared by write and diff, all before the printer is contacted: settle the printer,
// check the settings file, find the reference file. The first one that fails ends the preparation,
// and its failure is passed on for the caller to report.
Expected<SettingsSend> PrepareSettingsSend(const CommandLine& line, CommandReport& report,
                                           std::string_view operation) {
    report.json().Text("settings_file", line.operand);
    const Expected<std::u16string> printer = ResolvePrinter(line, report, operation);
    if (!printer) {
        return printer.error();
    }
    // Called ahead of the check, so the file is recorded for an attempt that then fails because it
    // cannot be read.
    RecordFile(report, line.operand);
    if (const Status readable = CheckSettingsFileReadable(line.operand); !readable) {
        return readable.error();
    }
    const Expected<std::string> reference = FindReference(line, report);
    if (!reference) {
        return reference.error();
    }
    return SettingsSend{*printer, *reference};
}

// The settings transfer through the operation layer: sends `toSend` or reads
// into `toCreate` (the other one empty).
StepResult TransferSettings(PrinterSession& session, const std::u16string& printer,
                            const std::string& toSend, const std::string& toCreate,
                            const std::string& reference, const IniHeader& header) {
    qtlops::OperationRequest request;
    // The direction follows from toSend alone: a read passes it empty and fills toCreate, a write
    // does the reverse. A caller that left both empty would ask for a read with no file to create.
    request.kind =
        toSend.empty() ? qtlops::OperationKind::SettingsRead : qtlops::OperationKind::SettingsWrite;
    request.printer = printer;
    request.file = toSend;
    request.createFile = toCreate;
    request.reference = reference;
    request.header = header;
    return session.Run(std::move(request), qtlloader::kStatusOpeningPort, true);
}

}  // namespace

// Two exchanges with the printer in one session: a version query, whose answer fills the header,
// and then the settings transfer. The file is accepted only after a check that this run wrote it.
int RunSettingsRead(const CommandLine& line) {
    CommandReport report(line);
    report.json().Text("settings_file", line.operand);
    const Expected<std::u16string> printer = ResolvePrinter(line, report, "settings read");
    if (!printer) {
        return report.Fail(printer.error());
    }
    // Tested before the work with the printer starts, so that a bad path does not cost the user a
    // whole transfer.
    if (const Status writable = CheckSettingsFileWritable(line.operand); !writable) {
        return report.Fail(writable.error());
    }
    const Expected<std::string> reference = FindReference(line, report);
    if (!reference) {
        return report.Fail(reference.error());
    }
    PrinterWork work(line);
    if (const Status started = work.Start(report, *printer); !started) {
        return report.Fail(started.error());
    }
    PrinterSession& session = work.session();
    // The settings file's header names the loaded modules.
    ModuleIdentifiers identifiers;
    const StepResult query = work.QueryIdentifiersBefore(
        report, *printer, "Reading the printer's identifiers for the settings file's header:\n",
        "identifiers", identifiers);
    // Without the identifiers the header could not be built, so a failed query ends the command
    // before any settings are read.
    if (query.code != 0) {
        return report.Finish(query.code, "the version query for the settings file's header",
                             "No settings were read.");
    }
    // The query can succeed and the user still have asked to stop meanwhile; this is the point
    // between the two exchanges where that is honoured.
    if (session.Interrupted()) {
        return report.Fail(kExitFailure,
                           "stopped at your request after the version query; no settings were "
                           "read.");
    }
    IniHeader header = qtlloader::EmptyIniHeader();
    qtlloader::BuildIniHeader(true, identifiers.modules, header);
    report.Status("Reading the settings into " + line.operand + " with the reference file " +
                  *reference + ":\n");

    // Taken before the transfer, so that a file left from an earlier run is not mistaken for the
    // one written now. It is the file system's own clock, so it can be compared with a file's time
    // of last change.
    const std::filesystem::file_time_type began = std::filesystem::file_time_type::clock::now();
    const StepResult step =
        TransferSettings(session, *printer, std::string(), line.operand, *reference, header);
    report.StepTime("settings_ms", step.elapsedMs);
    // An incomplete read is no plain failure: it goes on, so the file is still checked and
    // recorded before FinishIncompleteRead ends the command.
    if (step.code != 0 && step.code != LDR_SETTINGS_INCOMPLETE) {
        return report.Finish(step.code, "the settings read");
    }
    // The transfer's code tells about the printer, not about the disk, so the file is checked
    // separately.
    if (!qtlops::SettingsFileWrittenSince(line.operand, began)) {
        return report.Fail(kExitFailure,
                           "the printer's settings were read, but the settings file " +
                               line.operand +
                               " was not written.\nCheck that you may write it and that the "
                               "disk is not full, then run the command again.");
    }
    // Recorded only now, when the file has its new content.
    RecordFile(report, line.operand);
    if (step.code == LDR_SETTINGS_INCOMPLETE) {
        return FinishIncompleteRead(report, step, line.operand);
    }
    report.Result("Settings of \"" + Shown(*printer) + "\" read into " + line.operand + " in " +
                  FormatElapsed(step.elapsedMs) + ".\n");
    return report.Finish(0);
}

// The counterpart of the read, without a version query, as only a read needs a header for the file
// it creates.
int RunSettingsWrite(const CommandLine& line) {
    CommandReport report(line);
    const Expected<SettingsSend> send = PrepareSettingsSend(line, report, "settings write");
    if (!send) {
        return report.Fail(send.error());
    }
    PrinterWork work(line);
    if (const Status started = work.Start(report, send->printer); !started) {
        return report.Fail(started.error());
    }
    PrinterSession& session = work.session();
    report.Status("Sending the settings of " + line.operand + " with the reference file " +
                  send->reference + ":\n");
    // The empty text is toCreate, which makes TransferSettings choose a write; the header is left
    // empty.
    const StepResult step = TransferSettings(session, send->printer, line.operand, std::string(),
                                             send->reference, qtlloader::EmptyIniHeader());
    report.StepTime("settings_ms", step.elapsedMs);
    // As in the read, an incomplete transfer passes this test. FinishSettingsWrite gets the step
    // with its code, so complete and incomplete writes share one ending.
    if (step.code != 0 && step.code != LDR_SETTINGS_INCOMPLETE) {
        return report.Finish(step.code, "the settings write");
    }
    return FinishSettingsWrite(
        line, report, session, send->printer, step, line.operand, send->reference,
        "Settings of " + line.operand + " written into \"" + qtl::Utf16ToUtf8(send->printer) +
            "\" in " + FormatElapsed(step.elapsedMs) + ".\n");
}

int RunSettingsDiff(const CommandLine& line) {
    CommandReport report(line);
    // As diff: 0 the same, 1 different, 2 trouble.
    report.CompareExitStatus(kExitUsage);
    const Expected<SettingsSend> send = PrepareSettingsSend(line, report, "settings diff");
    if (!send) {
        return report.Fail(send.error());
    }
    PrinterWork work(line);
    if (const Status started = work.Start(report, send->printer); !started) {
        return report.Fail(started.error());
    }
    // The comparison runs in the session just started, and its exit status is returned unchanged.
    return RunSettingsDiffOn(report, work.session(), send->printer, line.operand, send->reference);
}

}  // namespace carrow_cli
