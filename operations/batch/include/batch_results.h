// What a run of a batch came to, as facts for a front end to show: each
// printer's verdicts, its first failed step, how it ended in words ("passed",
// "failed at download: ...", "stopped after settings write (Ctrl-C)"), its
// time, the printers that may still be in load mode, and the summary of the
// whole run.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "batch_run.h"

namespace qtl::batch {

// The verdicts of the printer's steps so far, in their order.
std::vector<std::string> Verdicts(const Job& job);

// The printer's first failed step; null when none failed.
const StepRecord* FirstFailure(const Job& job);

// Whether the printer's last step may have left it in load mode.
bool MayBeInLoadMode(const Job& job);

// The labels of the printers whose last step may have left them in load mode.
std::vector<std::string> InLoadMode(const std::vector<Job>& jobs);

// How long the printer has run (up to `nowMs` while it runs); 0 before it
// started.
double JobElapsed(const Job& job, double nowMs);

// How the printer ended, in words: "passed", "failed at download: <why>",
// "not started (Ctrl-C)", "stopped after version (Ctrl-C), a step failed".
std::string ResultText(const RunPlan& plan, const Job& job);

struct StepSummary {
    StepKind kind = StepKind::Version;
    std::size_t number = 1;  // in the plan, from 1
    int attempts = 1;
    double elapsedMs = 0;  // of the last attempt
    StepOutcome outcome;
};

struct PrinterSummary {
    std::string label;
    std::string device;  // empty for a printer of the table
    JobState state = JobState::Waiting;
    std::string result;  // ResultText
    std::size_t stepsPassed = 0;
    std::size_t stepsTotal = 0;
    std::vector<std::string> verdicts;
    std::vector<StepSummary> steps;  // those that ran, in their order
    double elapsedMs = 0;
    std::string folder;
    bool mayBeInLoadMode = false;
};

struct RunSummary {
    bool success = false;  // every printer passed
    bool interrupted = false;
    double elapsedMs = 0;
    std::string folder;  // the run's
    std::vector<PrinterSummary> printers;
    std::size_t passed = 0;
    // Every printer that did not pass; of them, those with a failed step,
    // and those Ctrl-C left unfinished without one.
    std::vector<std::string> notPassed;
    std::vector<std::string> failed;
    std::vector<std::string> unfinished;
    std::vector<std::string> inLoadMode;
};

// The summary of a run that has ended; `folder` is the run's folder.
RunSummary SummarizeRun(const RunPlan& plan, const std::vector<Job>& jobs,
                        const BatchOutcome& outcome, const std::string& folder);

}  // namespace qtl::batch
