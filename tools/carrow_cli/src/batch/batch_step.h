// What a step of `carrow batch` asks of its worker (the carrow command line)
// and how the worker's result is judged: its exit status and JSON object,
// the download's verdict against the plan's expectation, and the version
// query of a verify step against the identifiers the downloads before it
// loaded.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <vector>

#include "batch_plan_check.h"
#include "module_identifiers.h"

namespace carrow_cli::batch {

// The arguments of the worker (without the program).
std::vector<std::string> StepArguments(const ResolvedStep& step, const Target& target);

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
StepOutcome JudgeStep(const ResolvedStep& step, int exitStatus, const std::string& output,
                      ExpectedIdentifiers& expected);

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
void JudgeRecheck(const ResolvedStep& step, int exitStatus, const std::string& output,
                  StepOutcome& outcome, ExpectedIdentifiers& expected);

// The recheck could not run (no port monitor came up, or the batch was
// interrupted): `why`.
void RecheckNotRun(StepOutcome& outcome, const std::string& why);

}  // namespace carrow_cli::batch
