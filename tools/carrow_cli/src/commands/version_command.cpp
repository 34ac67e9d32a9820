// carrow version: the module identifiers the printer reports.
#include "command_report.h"
#include "commands.h"
#include "printer_operation.h"
#include "progress_display.h"
#include "shown_text.h"
#include "store_history.h"

namespace carrow_cli {

using qtlops::ModuleIdentifiers;

int RunVersion(const CommandLine& line) {
    CommandReport report(line);
    const Expected<std::u16string> printer = ResolvePrinter(line, report, "version");
    if (!printer) {
        return report.Fail(printer.error());
    }
    PrinterWork work(line);
    // Start must succeed before work.session() is used below; a failure ends the command through
    // the report.
    if (const Status started = work.Start(report, *printer); !started) {
        return report.Fail(started.error());
    }
    ModuleIdentifiers identifiers;
    const StepResult step = work.session().QueryVersion(*printer, identifiers);
    report.StepTime("version_query_ms", step.elapsedMs);
    // The history record gets identifiers only when the query filled some in, whatever its result
    // code.
    if (!identifiers.empty()) {
        report.record()->identifiersAfter = qtlops::IdentifierSlots(step.outcome.identifiersAfter);
    }
    // Added before the code is checked, so the report of a failed query has these fields too.
    report.json()
        .Object("identifiers", IdentifiersJson(identifiers))
        .Text("identifiers_text", identifiers.text);
    if (step.code != 0) {
        return report.Finish(step.code, "the version query", LoadModeNote(step));
    }
    report.Status("Module identifiers of \"" + Shown(*printer) + "\" (read in " +
                  FormatElapsed(step.elapsedMs) + "):\n");
    // A query that succeeds without identifiers is no failure: the hint takes the place of the
    // table and the command finishes with 0.
    if (identifiers.empty()) {
        report.Hint("  (the printer reported none)\n");
    } else {
        report.Result(IdentifiersTable(identifiers));
    }
    return report.Finish(0);
}

}  // namespace carrow_cli
