// What a run came to: how each printer ended in words, and the summary of a
// run whose printers passed, failed, or were stopped by Ctrl-C.
#include "batch_results.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace qtl::batch {
namespace {

// Builds finished runs by hand, without workers or printers, and checks the words and the summary
// made of them. Record makes one step's record, and Add wraps such records into a job with fixed
// times. SetUp fills a plan of three steps and six jobs that end in different ways; the tests
// address these jobs by index, so their order matters. A record's index counts from 0 into the
// plan's steps, which is how a failure gets its step's name.
StepRecord Record(std::size_t index, bool passed, const std::string& verdict = "",
                  const std::string& message = "") {
    StepRecord record;
    record.index = index;
    record.outcome.passed = passed;
    record.outcome.verdict = verdict;
    record.outcome.message = message;
    record.attempts = passed ? 1 : 2;
    record.elapsedMs = 250;
    return record;
}

class RunResults : public ::testing::Test {
  protected:
    void SetUp() override {
        // The order gives the records their meaning: index 0 is the download, 1 the settings
        // write, 2 the verify. A record with index 1 that did not pass therefore reads "failed at
        // settings write".
        for (const StepKind kind :
             {StepKind::Download, StepKind::SettingsWrite, StepKind::Verify}) {
            ResolvedStep step;
            step.kind = kind;
            plan_.steps.push_back(step);
        }
        Add("passed", JobState::Passed,
            {Record(0, true, "verified"), Record(1, true), Record(2, true, "verified")});
        Add("failed", JobState::Failed,
            {Record(0, true, "changed"), Record(1, false, "", "the printer did not answer")});
        // Set on the last record, the step that failed; the summary must lift it to the printer
        // and list that printer in inLoadMode.
        jobs_.back().records.back().outcome.mayBeInLoadMode = true;
        Add("stopped", JobState::Stopped, {Record(0, true, "verified")});
        // stop_on_failure off: a later step ran after the failed one.
        Add("stopped after a failure", JobState::Stopped,
            {Record(0, false, "mismatch", "the identifier differs"), Record(1, true)});
        // The state stays Stopped, so this flag and the first record carry the failure. The job
        // before it has the same state without them and counts as unfinished.
        jobs_.back().failed = true;
        Add("not started", JobState::NotStarted, {});
        // -1 stands for a time that has not come. Without a start JobElapsed gives 0; with a start
        // but no finish it measures up to the time passed in.
        jobs_.back().startedMs = -1;
        jobs_.back().finishedMs = -1;
        Add("failed to start", JobState::Failed, {});
        jobs_.back().target.device = "/dev/ttyUSB0";
    }

    void Add(const std::string& label, JobState state, std::vector<StepRecord> records) {
        Job job;
        job.target = {label, label, "", label};
        job.folder = "/run/" + label;
        job.state = state;
        job.records = std::move(records);
        job.startedMs = 100;
        job.finishedMs = 1100;
        jobs_.push_back(std::move(job));
    }

    RunPlan plan_;
    std::vector<Job> jobs_;
};

TEST_F(RunResults, EachPrinterEndsInWords) {
    const char* const expected[] = {
        "passed",
        "failed at settings write: the printer did not answer",
        "stopped after download (Ctrl-C)",
        "stopped after settings write (Ctrl-C), a step failed",
        "not started (Ctrl-C)",
        "failed",
    };
    ASSERT_EQ(jobs_.size(), std::size(expected));
    for (std::size_t i = 0; i < jobs_.size(); ++i) {
        EXPECT_EQ(ResultText(plan_, jobs_[i]), expected[i]) << jobs_[i].target.label;
    }
    EXPECT_EQ(FirstFailure(jobs_[3]), &jobs_[3].records[0]);
    EXPECT_EQ(FirstFailure(jobs_[0]), nullptr);
    EXPECT_EQ(Verdicts(jobs_[3]), (std::vector<std::string>{"mismatch"}));

    // A running printer's time runs on; one not started has none.
    Job& running = jobs_[0];
    running.finishedMs = -1;
    // Started at 100 and asked at 700, so 600 have passed.
    EXPECT_EQ(JobElapsed(running, 700), 600);
    EXPECT_EQ(JobElapsed(jobs_[4], 700), 0);
}

TEST_F(RunResults, TheSummaryOfARunWithPassedFailedAndStoppedPrinters) {
    BatchOutcome outcome;
    outcome.interrupted = true;
    outcome.elapsedMs = 5000;
    const RunSummary summary = SummarizeRun(plan_, jobs_, outcome, "/run");
    EXPECT_FALSE(summary.success);
    EXPECT_TRUE(summary.interrupted);
    EXPECT_EQ(summary.elapsedMs, 5000);
    EXPECT_EQ(summary.folder, "/run");
    EXPECT_EQ(summary.passed, 1u);
    using Names = std::vector<std::string>;
    // In the order of the jobs. The lists failed and unfinished share these five between them,
    // three and two, and the one passed job makes six.
    EXPECT_EQ(summary.notPassed, (Names{"failed", "stopped", "stopped after a failure",
                                        "not started", "failed to start"}));
    // A printer that a failed step stopped counts as failed, not unfinished.
    EXPECT_EQ(summary.failed, (Names{"failed", "stopped after a failure", "failed to start"}));
    EXPECT_EQ(summary.unfinished, (Names{"stopped", "not started"}));
    EXPECT_EQ(summary.inLoadMode, Names{"failed"});

    ASSERT_EQ(summary.printers.size(), jobs_.size());
    const PrinterSummary& failed = summary.printers[1];
    EXPECT_EQ(failed.state, JobState::Failed);
    EXPECT_EQ(failed.result, "failed at settings write: the printer did not answer");
    // One of its two records passed. The total counts the plan's three steps, the verify that was
    // never reached included.
    EXPECT_EQ(failed.stepsPassed, 1u);
    EXPECT_EQ(failed.stepsTotal, 3u);
    EXPECT_EQ(failed.verdicts, Names{"changed"});
    EXPECT_EQ(failed.elapsedMs, 1000);
    EXPECT_EQ(failed.folder, "/run/failed");
    EXPECT_TRUE(failed.mayBeInLoadMode);
    ASSERT_EQ(failed.steps.size(), 2u);
    EXPECT_EQ(failed.steps[1].kind, StepKind::SettingsWrite);
    // The number starts at 1, so the record with index 1 is step 2.
    EXPECT_EQ(failed.steps[1].number, 2u);
    EXPECT_EQ(failed.steps[1].attempts, 2);
    EXPECT_EQ(failed.steps[1].outcome.message, "the printer did not answer");
    EXPECT_EQ(summary.printers[5].device, "/dev/ttyUSB0");
    EXPECT_EQ(summary.printers[4].elapsedMs, 0);
    EXPECT_FALSE(summary.printers[0].mayBeInLoadMode);
}

TEST_F(RunResults, ARunSucceedsOnlyWhenEveryPrinterPassed) {
    jobs_.resize(1);
    const RunSummary passed = SummarizeRun(plan_, jobs_, {}, "/run");
    EXPECT_TRUE(passed.success);
    EXPECT_TRUE(passed.notPassed.empty() && passed.failed.empty() && passed.unfinished.empty());
    jobs_.clear();
    // With no printers nothing failed, yet an empty run is no success: that takes at least one
    // printer.
    EXPECT_FALSE(SummarizeRun(plan_, jobs_, {}, "/run").success);
}

}  // namespace
}  // namespace qtl::batch
