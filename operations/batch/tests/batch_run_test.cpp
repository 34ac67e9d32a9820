// The run of a batch with a worker program of the test's own (a shell
// script): the front end's program, arguments and name are the ones used,
// a failed step is retried and stops its printer, and a worker that cannot
// start is said so.
#include "batch_run.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "qtl/testing/file_text.h"

namespace qtl::batch {
namespace {

namespace fs = std::filesystem;

// Writes its standard error, a progress line and an empty JSON object for
// the printer "good"; fails without JSON for any other.
constexpr char kWorkerScript[] = R"(echo "step $1 of $2" >&2
if [ "$2" = good ]; then
    echo "P 50 Half way" >&3
    echo '{}'
    exit 0
fi
exit 3
)";

struct SeenProgress {
    std::string printer;
    int percent;
    std::string status;
};

class RecordingObserver : public BatchObserver {
  public:
    void StepStarted(const Job& /*job*/, const ResolvedStep& /*step*/, double /*nowMs*/) override {
        ++started;
    }
    void Progress(const Job& job, double /*nowMs*/) override {
        progress.push_back({job.target.label, job.percent, job.status});
    }
    void StepEnded(const Job& /*job*/, const ResolvedStep& /*step*/, const StepRecord& /*record*/,
                   bool retrying, double /*nowMs*/) override {
        retries += retrying ? 1 : 0;
    }
    void JobEnded(const Job& /*job*/, double /*nowMs*/) override { ++ended; }
    void MonitorEnded(const Job& /*job*/, const ResolvedStep& /*step*/,
                      const StepRecord& /*record*/, double /*nowMs*/) override {
        ADD_FAILURE() << "no download ran";
    }
    void Rechecking(const Job& /*job*/, double /*nowMs*/) override {
        ADD_FAILURE() << "no download ran";
    }
    void Interrupted(double /*nowMs*/) override { ADD_FAILURE() << "nobody interrupted"; }
    void Tick(double /*nowMs*/) override {}

    int started = 0;
    int retries = 0;
    int ended = 0;
    std::vector<SeenProgress> progress;
};

class BatchRun : public ::testing::Test {
  protected:
    void SetUp() override {
        char name[] = "/tmp/qtl-batch-run-XXXXXX";
        ASSERT_NE(::mkdtemp(name), nullptr);
        root_ = name;
        script_ = (root_ / "worker.sh").string();
        std::ofstream(script_) << kWorkerScript;
        for (const char* printer : {"good", "bad"}) {
            fs::create_directory(root_ / printer);
            folders_.push_back((root_ / printer).string());
            plan_.targets.push_back({printer, printer, "", printer});
        }
        ResolvedStep version;
        version.kind = StepKind::Version;
        plan_.steps = {version, version};
        plan_.parallel = 2;
        plan_.retries = 1;
    }
    void TearDown() override { fs::remove_all(root_); }

    WorkerProgram Program(const std::string& path) {
        WorkerProgram program;
        program.path = path;
        program.name = "sh-worker";
        program.arguments = [this](const ResolvedStep& step, const Target& target) {
            return std::vector<std::string>{script_, std::string(StepName(step.kind)),
                                            target.label};
        };
        program.startsMonitor = [] { return false; };
        return program;
    }

    fs::path root_;
    std::string script_;
    std::vector<std::string> folders_;
    RunPlan plan_;
};

TEST_F(BatchRun, StepsRunAsTheFrontEndsWorkerProgram) {
    BatchRunner runner(plan_, folders_, Program("/bin/sh"));
    RecordingObserver observer;
    const BatchOutcome outcome = runner.Run(observer);
    EXPECT_FALSE(outcome.interrupted);
    EXPECT_FALSE(outcome.AllPassed(runner.jobs()));

    const Job& good = runner.jobs()[0];
    EXPECT_EQ(good.state, JobState::Passed);
    ASSERT_EQ(good.records.size(), 2u);
    EXPECT_EQ(good.StepsPassed(), 2u);

    // The failed first step is tried again, then its printer stops.
    const Job& bad = runner.jobs()[1];
    EXPECT_EQ(bad.state, JobState::Failed);
    ASSERT_EQ(bad.records.size(), 1u);
    EXPECT_EQ(bad.records[0].attempts, 2);
    EXPECT_EQ(bad.records[0].outcome.exitStatus, 3);
    EXPECT_EQ(bad.records[0].outcome.message,
              "sh-worker ended with exit status 3 (see sh-worker-output.txt in the printer's "
              "folder)");
    EXPECT_EQ(observer.started, 4);
    EXPECT_EQ(observer.retries, 1);
    EXPECT_EQ(observer.ended, 2);

    // Each worker's standard error is kept in its printer's folder, attempt
    // after attempt.
    EXPECT_EQ(qtl::testing::ReadFileText(folders_[1] + "/sh-worker-output.txt"),
              "step version of bad\nstep version of bad\n");
    EXPECT_EQ(qtl::testing::ReadFileText(folders_[0] + "/sh-worker-output.txt"),
              "step version of good\nstep version of good\n");

    // The progress feed of the worker reaches the observer.
    ASSERT_EQ(observer.progress.size(), 2u);
    for (const SeenProgress& seen : observer.progress) {
        EXPECT_EQ(seen.printer, "good");
        EXPECT_EQ(seen.percent, 50);
        EXPECT_EQ(seen.status, "Half way");
    }
}

TEST_F(BatchRun, AWorkerThatCannotStartFailsItsStep) {
    const std::string missing = (root_ / "no-such-program").string();
    BatchRunner runner(plan_, folders_, Program(missing));
    RecordingObserver observer;
    runner.Run(observer);
    for (const Job& job : runner.jobs()) {
        EXPECT_EQ(job.state, JobState::Failed) << job.target.label;
        ASSERT_EQ(job.records.size(), 1u);
        const std::string& message = job.records[0].outcome.message;
        EXPECT_EQ(message.rfind("cannot start " + missing + " in " + job.folder + ": ", 0), 0u)
            << message;
    }
}

}  // namespace
}  // namespace qtl::batch
