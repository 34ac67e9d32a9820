/*
 * Carries a printer command from the checked printer table to a started session, filling the JSON
 * object and the history record on the way. ResolvePrinter checks the table, picks the printer and
 * opens the record; PrinterWork::Start then loads the library, begins any recording and holds the
 * queues. QueryIdentifiersBefore and FindReference write into the record without testing for it,
 * so they need ResolvePrinter to have succeeded first. Failures come back as values for the caller
 * to report.
 */
#include "printer_operation.h"

#include <cstdio>
#include <filesystem>

#include "before_operation.h"
#include "printer_choice_text.h"
#include "progress_events.h"
#include "qtl/registry.h"
#include "qtl/spooler.h"
#include "qtl/text.h"
#include "qtl/version.h"
#include "store_history.h"

namespace carrow_cli {

using qtlops::ModuleIdentifiers;

namespace {

// An empty warning means there is nothing to tell, and then the JSON key is left out too.
void WarnOfUnreadLines(CommandReport& report, const std::string& warning) {
    if (!warning.empty()) {
        report.json().Text("printer_table_warning", warning);
        report.Hint("carrow: warning: " + warning + ".\n");
    }
}

}  // namespace

// For callers that already hold the table; CheckPrinterTable gets the same kind of warning from
// its own check.
void WarnOfUnreadTableLines(CommandReport& report, const qtl::registry::Hive& table) {
    WarnOfUnreadLines(report, qtl::registry::UnreadLinesWarning(table));
}

Failure UnreadableTable(const std::string& why) {
    return Failure{kExitFailure,
                   "cannot read the printer table " + qtl::registry::FilePath() + ": " + why +
                       ".\nWhat to do: point QTL_REGISTRY at the printer table (a registry text "
                       "file), or move this file away and add the printers again with carrow "
                       "printers add."};
}

Status CheckPrinterTable(CommandReport& report, bool change) {
    const qtlops::PrinterTableCheck table = qtlops::CheckPrinterTable(change);
    if (!table.readable) {
        return UnreadableTable(table.why);
    }
    WarnOfUnreadLines(report, table.warning);
    return {};
}

Expected<std::u16string> ResolvePrinter(const CommandLine& line, CommandReport& report,
                                        std::string_view operation) {
    // This has to come before ListPrinters: otherwise a table that cannot be read could end in
    // advice to add a printer.
    if (const Status table = CheckPrinterTable(report); !table) {
        return table.error();
    }
    Expected<std::u16string> choice =
        ChoosePrinter(line.printer, qtl::spooler::ListPrinters(),
                      qtl::spooler::DefaultPrinterName(), qtl::registry::FilePath());
    if (!choice) {
        return choice;
    }
    // The record is opened only after the choice has succeeded, so a command that fails to find
    // its printer starts none here.
    history::Record& record = report.Record(operation);
    // Without a value the printer has no port and device to tell, and the JSON object then carries
    // the name alone.
    const bool inTable = qtlops::RecordPrinter(record, *choice).has_value();
    report.NamePrinter(*choice);
    report.json().Text("printer", record.printer);
    if (inTable) {
        report.json().Text("port", record.port).Text("device", record.device);
        report.NameDevice(record.device);
    }
    return choice;
}

void RecordFile(CommandReport& report, const std::string& path) {
    // With no record started there is nothing to fill in, so the call does nothing.
    if (history::Record* record = report.record()) {
        qtlops::RecordFile(*record, path);
    }
}

// The order matters: the library must be open before its log path can be asked for, and the queues
// are held last, so a failure to load or to begin the recording returns before any queue is held.
Status PrinterWork::Start(CommandReport& report, const std::u16string& printer) {
    if (const Status opened = session_.Open(); !opened) {
        return opened;
    }
    report.SetLogSource(session_.library().logPath());
    if (!line_.record.empty()) {
        operations::RecordingRequest request;
        request.path = line_.record;
        request.printer = printer;
        // Drops the leading "carrow " from the command's name, so "carrow download" is recorded as
        // "download". The name must begin with that prefix, since only its length is cut off.
        request.operation = CommandName(line_.command).substr(std::string_view("carrow ").size());
        request.tool = std::string("carrow ") + QTL_VERSION_TEXT;
        // Begin answers with a problem text, and an empty one means the recording has started.
        if (const std::string problem = recording_.Begin(request); !problem.empty()) {
            return Failure{kExitFailure, problem};
        }
        report.json().Text("recording", line_.record);
        report.Status("Recording the session with the printer into " + line_.record + " (" +
                      operations::kRecordingContents + ").\n");
    }
    // The callback keeps a reference to `report`, so the report has to outlive the session's
    // steps. It is set before the queue hold begins, ahead of the first step that could be
    // interrupted.
    session_.OnEnd([&report](const std::string& cause, const std::string& status, int exitStatus) {
        report.RecordEnd(exitStatus, "ended at your request (" + cause + ") at \"" + status + "\"" +
                                         (qtlops::ShowsDownloadCompleted(qtl::Utf8ToUtf16(status))
                                              ? "; the download had completed"
                                              : ""));
    });
    return queueHold_.Begin(line_, report, printer);
}

// The body runs before the members are destroyed, so the recording is closed while the session and
// the queue hold still exist. Without --record, or when Start failed before the recording began,
// there is nothing to end or tell.
PrinterWork::~PrinterWork() {
    // The operation's calls have all returned: its last byte is recorded.
    if (!recording_.active()) {
        return;
    }
    recording_.End();
    if (!line_.quiet && !line_.json) {
        std::fprintf(stderr, "The recording is complete: %s (mode 0600).\n",
                     recording_.path().c_str());
    }
}

// The time and the identifiers are reported whether or not the query succeeded; the caller has to
// judge the returned step's code.
StepResult PrinterWork::QueryIdentifiersBefore(CommandReport& report, const std::u16string& printer,
                                               const std::string& status, std::string_view jsonKey,
                                               ModuleIdentifiers& identifiers) {
    report.Status(status);
    const StepResult query = session_.QueryVersion(printer, identifiers);
    report.StepTime("version_query_ms", query.elapsedMs);
    report.json().Object(jsonKey, IdentifiersJson(identifiers));
    if (!identifiers.empty()) {
        // The query's own outcome calls its answer `identifiersAfter`; for the command as a whole
        // these are the identifiers before its main operation, hence the other field.
        report.record()->identifiersBefore =
            qtlops::IdentifierSlots(query.outcome.identifiersAfter);
    }
    return query;
}

Expected<std::string> FindReference(const CommandLine& line, CommandReport& report) {
    using Problem = qtlops::ReferenceLocation::Problem;
    const qtlops::ReferenceLocation found =
        qtlops::LocateReferenceFile(line.reference, line.operand);
    // The message for NotRegular reads `*line.reference`, so that problem may only arise when
    // --ref was given. The other cases take their path or folder from what was located.
    switch (found.problem) {
        case Problem::None:
            break;
        case Problem::NotRegular:
            return Failure{kExitFailure, "cannot read the reference file " + *line.reference +
                                             ": " + found.detail +
                                             ".\nCheck the path given with --ref."};
        case Problem::NoneFound:
            return Failure{kExitFailure,
                           "there is no reference file (*.ref) in the folder " + found.folder +
                               " of " + line.operand +
                               ".\nPut the printer's reference file there, or give it with --ref "
                               "FILE.ref."};
        case Problem::Unusable:
            // A binary or absurd file is refused before the printer is touched.
            return Failure{kExitFailure, "cannot use the reference file " + found.path + ": " +
                                             found.detail +
                                             ".\nGive the printer's own reference file (a "
                                             "short NAME=CODE list) with --ref; nothing was "
                                             "sent to the printer."};
    }
    // Reached only with a usable file, so neither the JSON object nor the record names a file that
    // was refused.
    report.json().Text("reference_file", found.path);
    report.record()->reference = found.path;
    return found.path;
}

}  // namespace carrow_cli
