// How the result of a batch step's worker is judged: its exit status and the
// JSON object it prints (its "error", or a failed library call's "result",
// "result_hex", "result_name" and "meaning"; a download's "verdict",
// "changed" and "identifier_after"; a version query's "identifiers_text"),
// the download's verdict against the plan's expectation, and the version
// query of a verify step against the identifiers the downloads before it
// loaded. `worker` names the worker program in messages.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "batch_plan_check.h"
#include "module_identifiers.h"

namespace qtl::batch {

// The identifier each module type should report after the downloads so far
// (empty: no download of that type yet).
using ExpectedIdentifiers = std::array<std::string, carrow::kModuleTypeCount>;

struct StepOutcome {
    bool passed = false;
    // download: the verdict ("verified", "changed", "mismatch", ...);
    // verify: "verified" or "mismatch"; empty for the other steps.
    std::string verdict;
    // Why the step failed (empty when it passed).
    std::string message;
    int exitStatus = -1;  // the worker's
    // The port monitor ended while the step ran (the worker's own message
    // would blame the printer's line).
    bool monitorEnded = false;
    // With monitorEnded: every byte of the file had gone to the printer.
    bool allDataSent = false;
    // The printer may still be in its load mode: the leave command could not
    // be sent and no version query has taken it out since.
    bool mayBeInLoadMode = false;
    // Said of a passed step too ("the port monitor ended ...; the printer
    // reports the file's identifier").
    std::string note;
};

// Judges a finished worker. A passed download records in `expected` the
// identifier its module should keep: the file's record, or what the printer
// reported after it for a file without one.
StepOutcome JudgeStep(std::string_view worker, const ResolvedStep& step, int exitStatus,
                      const std::string& output, ExpectedIdentifiers& expected);

// Whether a failed step's worker could not reach the port monitor at all
// (result 1722): then nothing ended during the step.
bool MonitorWasUnreached(const std::string& output);

// Marks a failed download whose port monitor ended while it ran: `allSent`
// tells whether every page had gone out. The printer may be in load mode
// until its identifiers are read again.
void MarkMonitorEnded(StepOutcome& outcome, bool allSent);

// Judges the version query that follows a download cut short by the end of
// the port monitor, once a monitor runs again: a printer that reports the
// file's identifier took the file (the step passes), any other answer leaves
// the step failed; either way the query took the printer out of load mode.
// A query that failed leaves the printer possibly in load mode.
void JudgeRecheck(std::string_view worker, const ResolvedStep& step, int exitStatus,
                  const std::string& output, StepOutcome& outcome, ExpectedIdentifiers& expected);

// The recheck could not run (no port monitor came up, or the batch was
// interrupted): `why`.
void RecheckNotRun(StepOutcome& outcome, const std::string& why);

}  // namespace qtl::batch
