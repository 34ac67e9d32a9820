/*
 * Derives what a batch reports from the records its jobs leave behind: result texts, times,
 * verdicts and lists of printers by outcome. SummarizeRun brings it together, calling the other
 * functions for each job. Records refer to steps by their index in the plan, so the jobs must come
 * from the same RunPlan that is passed in.
 */
#include "batch_results.h"

namespace qtl::batch {

// Steps without a verdict are skipped, so a position in the result does not tell which step it
// came from.
std::vector<std::string> Verdicts(const Job& job) {
    std::vector<std::string> verdicts;
    for (const StepRecord& record : job.records) {
        if (!record.outcome.verdict.empty()) {
            verdicts.push_back(record.outcome.verdict);
        }
    }
    return verdicts;
}

// The pointer leads into job.records and is valid only while that list is unchanged; null means no
// recorded step failed.
const StepRecord* FirstFailure(const Job& job) {
    for (const StepRecord& record : job.records) {
        if (!record.outcome.passed) {
            return &record;
        }
    }
    return nullptr;
}

// Only the last record counts: a later step's outcome replaces what an earlier one said. Without
// records the answer is no.
bool MayBeInLoadMode(const Job& job) {
    return !job.records.empty() && job.records.back().outcome.mayBeInLoadMode;
}

std::vector<std::string> InLoadMode(const std::vector<Job>& jobs) {
    std::vector<std::string> names;
    for (const Job& job : jobs) {
        if (MayBeInLoadMode(job)) {
            names.push_back(job.target.label);
        }
    }
    return names;
}

double JobElapsed(const Job& job, double nowMs) {
    // A negative time means "not yet". A job started at 200 with no finish time, asked at 1500,
    // has taken 1300; one that never started has taken 0.
    if (job.startedMs < 0) {
        return 0;
    }
    return (job.finishedMs >= 0 ? job.finishedMs : nowMs) - job.startedMs;
}

std::string ResultText(const RunPlan& plan, const Job& job) {
    switch (job.state) {
        case JobState::Passed:
            return "passed";
        case JobState::Failed: {
            const StepRecord* failure = FirstFailure(job);
            // A job can be marked failed without a failed record; the text then names no step.
            if (failure == nullptr) {
                return "failed";
            }
            std::string text =
                "failed at " + std::string(StepName(plan.steps[failure->index].kind));
            if (!failure->outcome.message.empty()) {
                text += ": " + failure->outcome.message;
            }
            return text;
        }
        case JobState::NotStarted:
            return "not started (Ctrl-C)";
        case JobState::Stopped: {
            std::string text = "stopped";
            // Names the last recorded step, whether it passed or not; a job stopped before its
            // first record reads "stopped (Ctrl-C)".
            if (!job.records.empty()) {
                text +=
                    " after " + std::string(StepName(plan.steps[job.records.back().index].kind));
            }
            return text + " (Ctrl-C)" + (job.failed ? ", a step failed" : "");
        }
        case JobState::Waiting:
            return "waiting";
        case JobState::Running:
            return "running";
    }
    return "";
}

RunSummary SummarizeRun(const RunPlan& plan, const std::vector<Job>& jobs,
                        const BatchOutcome& outcome, const std::string& folder) {
    RunSummary summary;
    summary.success = outcome.AllPassed(jobs);
    summary.interrupted = outcome.interrupted;
    summary.elapsedMs = outcome.elapsedMs;
    summary.folder = folder;
    for (const Job& job : jobs) {
        PrinterSummary printer;
        printer.label = job.target.label;
        printer.device = job.target.device;
        printer.state = job.state;
        printer.result = ResultText(plan, job);
        printer.stepsPassed = job.StepsPassed();
        printer.stepsTotal = plan.steps.size();
        printer.verdicts = Verdicts(job);
        for (const StepRecord& record : job.records) {
            // Indexes count from 0 and the reported step number from 1, so index 0 is shown as
            // step 1.
            printer.steps.push_back({plan.steps[record.index].kind, record.index + 1,
                                     record.attempts, record.elapsedMs, record.outcome});
        }
        // The batch's total time stands in for the current time, so a job without a finish time is
        // counted up to the end of the batch.
        printer.elapsedMs = JobElapsed(job, outcome.elapsedMs);
        printer.folder = job.folder;
        printer.mayBeInLoadMode = MayBeInLoadMode(job);
        summary.printers.push_back(std::move(printer));

        if (job.state == JobState::Passed) {
            ++summary.passed;
        } else {
            summary.notPassed.push_back(job.target.label);
            // A stopped job with a failed step counts as failed, not as unfinished. Each job that
            // did not pass is thus in notPassed and in exactly one of the other two lists.
            if (job.state == JobState::Failed || job.failed) {
                summary.failed.push_back(job.target.label);
            } else {
                summary.unfinished.push_back(job.target.label);
            }
        }
    }
    summary.inLoadMode = InLoadMode(jobs);
    return summary;
}

}  // namespace qtl::batch
