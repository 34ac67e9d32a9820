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
using ExpectedIdentifiers = std::array<std::string, kModuleKindCount>;

struct StepOutcome {
    bool passed = false;
    // download: the verdict ("verified", "changed", "mismatch", ...);
    // verify: "verified" or "mismatch"; empty for the other steps.
    std::string verdict;
    // Why the step failed (empty when it passed).
    std::string message;
    int exitStatus = -1;  // the worker's
};

// Judges a finished worker. A passed download records in `expected` the
// identifier its module should keep: the file's record, or what the printer
// reported after it for a file without one.
StepOutcome JudgeStep(const ResolvedStep& step, int exitStatus, const std::string& output,
                      ExpectedIdentifiers& expected);

}  // namespace carrow_cli::batch
