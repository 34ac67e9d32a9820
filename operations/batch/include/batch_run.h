// The run of a batch: each printer's steps one after the other in a worker
// process per step, up to `parallel` printers at once, retries of a
// failed step, a printer's steps stopped at its first failure when the plan
// asks for it. Ctrl-C (or SIGTERM, or SIGHUP) starts no new step and no new printer;
// the running steps finish, since a printer operation cannot be cancelled
// safely.
//
// A download whose port monitor ended while it ran is not called failed at
// once: the printer may have taken the file. Once a port monitor runs again
// (at once when the worker program starts one itself, else when someone
// starts it, for at most kMonitorComeBackMs) the printer's identifiers are
// read again, which also takes it out of load mode.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "batch_plan_check.h"
#include "batch_step.h"
#include "batch_worker.h"
#include "progress_events.h"
#include "worker_program.h"

namespace qtl::batch {

enum class JobState {
    Waiting,     // no step has started yet
    Running,     // a step runs
    Passed,      // every step passed
    Failed,      // a step failed
    NotStarted,  // interrupted before its first step
    Stopped,     // interrupted between two steps
};

// "waiting", "running", "passed", "failed", "not started", "stopped".
std::string_view StateName(JobState state);

struct StepRecord {
    std::size_t index = 0;  // in RunPlan::steps
    StepOutcome outcome;
    int attempts = 1;
    double elapsedMs = 0;  // of the last attempt, real milliseconds
};

// How long a download cut short by the end of the port monitor waits for a
// new one before it is called failed, in system milliseconds (scaled).
inline constexpr double kMonitorComeBackMs = 60'000;

// The identifiers' second reading after the port monitor ended.
enum class Recheck {
    None,
    AwaitingMonitor,  // no port monitor runs yet
    Querying,         // the version query runs
};

// One printer's part of the run.
struct Job {
    Target target;
    std::string folder;   // the worker's working folder
    FolderIdentity made;  // which folder it was when made (when known)
    JobState state = JobState::Waiting;
    std::size_t step = 0;  // the running step, or the next one
    int attempt = 1;       // of the running step
    std::vector<StepRecord> records;
    bool failed = false;          // a step failed (stop_on_failure off: later ones ran)
    int percent = -1;             // of the running step; -1: it shows none
    std::string status;           // the library's status text of the running step
    qtlops::ProgressEvent event;  // what the printer does in the running step
    double startedMs = -1;        // since the batch began
    double finishedMs = -1;
    double stepStartedMs = 0;
    ExpectedIdentifiers expected{};
    Worker worker;
    Recheck recheck = Recheck::None;
    StepRecord cutShort;  // the download the recheck is for
    double recheckSinceMs = 0;

    std::size_t StepsPassed() const;
};

// What the run tells as it goes; times are real milliseconds since it began.
class BatchObserver {
  public:
    virtual ~BatchObserver() = default;
    virtual void StepStarted(const Job& job, const ResolvedStep& step, double nowMs) = 0;
    virtual void Progress(const Job& job, double nowMs) = 0;
    // `retrying`: the step starts again (attempt job.attempt + 1).
    virtual void StepEnded(const Job& job, const ResolvedStep& step, const StepRecord& record,
                           bool retrying, double nowMs) = 0;
    virtual void JobEnded(const Job& job, double nowMs) = 0;
    // The port monitor ended during a download (`record` says how far it
    // came); the identifiers are read again once a monitor runs.
    virtual void MonitorEnded(const Job& job, const ResolvedStep& step, const StepRecord& record,
                              double nowMs) = 0;
    // A port monitor runs: the identifiers are read again.
    virtual void Rechecking(const Job& job, double nowMs) = 0;
    virtual void Interrupted(double nowMs) = 0;
    // About once a second while steps run (for the elapsed times).
    virtual void Tick(double nowMs) = 0;
};

struct BatchOutcome {
    bool interrupted = false;
    double elapsedMs = 0;
    bool AllPassed(const std::vector<Job>& jobs) const;
};

class BatchRunner {
  public:
    // `folders`: one working folder per target, existing; `worker`: the
    // program each step runs as; `made`: which folder each was when it was
    // made, so that a step refuses a folder put under its name since.
    BatchRunner(const RunPlan& plan, const std::vector<std::string>& folders, WorkerProgram worker,
                const std::vector<FolderIdentity>& made = {});

    // Runs the plan to its end, telling `observer` as it goes.
    BatchOutcome Run(BatchObserver& observer);
    const std::vector<Job>& jobs() const { return jobs_; }

  private:
    double Now() const;
    void StartWaiting();
    void StartStep(Job& job);
    void FinishStep(Job& job, int exitStatus, const std::string& output,
                    const std::string& startError);
    void CompleteStep(Job& job, const StepRecord& record);
    void TryRecheck(Job& job);
    void FinishRecheck(Job& job, int exitStatus, const std::string& output,
                       const std::string& startError);
    void EndJob(Job& job, JobState state);
    void Interrupt();
    std::size_t RunningCount() const;

    const RunPlan& plan_;
    WorkerProgram worker_;
    std::string outputFile_;
    BatchObserver* observer_ = nullptr;
    std::vector<Job> jobs_;
    bool interrupted_ = false;
    double beganMs_ = 0;
};

}  // namespace qtl::batch
