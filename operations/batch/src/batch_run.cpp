/*
 * Runs the plan's steps for one job per target, each step in its own worker process, from a single
 * poll loop. Each round fills free slots with waiting jobs, reads the workers' pipes and hands an
 * ended worker to FinishStep, which judges it; CompleteStep then retries, goes on to the next step
 * or ends the job. A failed download that finds no port monitor listening takes a detour through
 * TryRecheck and FinishRecheck first. A signal sets interrupted_, after which no further step
 * starts and the loop ends once the running jobs have finished.
 */
#include "batch_run.h"

#include <poll.h>
#include <signal.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>

#include "qtl/lm_transport.h"
#include "qtl/runtime_dir.h"
#include "qtl/time_scale.h"
#include "qtl/unique_fd.h"

namespace qtl::batch {

namespace {

// Redraws of the elapsed times while steps run, in real milliseconds (the
// view's clock, not the printers': unscaled).
constexpr int kTickMs = 1000;
// How often a download cut short by the port monitor's end looks whether a
// new monitor listens, in real milliseconds.
constexpr int kMonitorLookMs = 250;

bool MonitorListens() {
    return qtl::lm::SomeoneListens(qtl::MonitorSocketPath());
}

// Real milliseconds after scaling, so that the limit compares directly with differences of Now().
double MonitorComeBackRealMs() {
    return std::chrono::duration<double, std::milli>(qtl::ScaledDuration(kMonitorComeBackMs))
        .count();
}

// The steady clock is not moved when the system time is set. Its zero point means nothing, so only
// differences are of use; Now() subtracts the start of the run.
double SteadyMs() {
    return std::chrono::duration<double, std::milli>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// Ctrl-C, SIGTERM and SIGHUP (a closed terminal) arrive through a descriptor
// while the run lasts, so that the loop sees them between its waits; each
// starts no new step, while the running ones finish in their own process
// groups. The old state comes back at the end.
class SignalWatch {
  public:
    SignalWatch() {
        // The signals are blocked before the descriptor is made: signalfd hands over only pending
        // signals, and an unblocked one would be delivered the usual way instead.
        sigset_t set;
        sigemptyset(&set);
        sigaddset(&set, SIGINT);
        sigaddset(&set, SIGTERM);
        sigaddset(&set, SIGHUP);
        ::sigprocmask(SIG_BLOCK, &set, &previousMask_);
        fd_.reset(::signalfd(-1, &set, SFD_CLOEXEC | SFD_NONBLOCK));
    }
    ~SignalWatch() {
        fd_.reset();
        // Signals that came after the last read stay pending and would act on
        // unblocking: they were seen already.
        sigset_t set;
        sigemptyset(&set);
        sigaddset(&set, SIGINT);
        sigaddset(&set, SIGTERM);
        sigaddset(&set, SIGHUP);
        // A zero timeout makes sigtimedwait return at once, with an error when nothing is pending,
        // which ends the loop. This must come before the old mask is put back.
        const timespec none{0, 0};
        while (::sigtimedwait(&set, nullptr, &none) > 0) {
        }
        ::sigprocmask(SIG_SETMASK, &previousMask_, nullptr);
    }
    SignalWatch(const SignalWatch&) = delete;
    SignalWatch& operator=(const SignalWatch&) = delete;

    int fd() const { return fd_.get(); }
    // Reads what came; true when a signal did.
    bool Drain() {
        // The descriptor does not block, so the read that finds it empty fails and ends the loop.
        // Equal signals that are pending together merge into one, so only whether one came is
        // told, not how many.
        bool any = false;
        signalfd_siginfo info{};
        while (::read(fd_.get(), &info, sizeof info) == static_cast<ssize_t>(sizeof info)) {
            any = true;
        }
        return any;
    }

  private:
    qtl::UniqueFd fd_;
    sigset_t previousMask_{};
};

}  // namespace

std::string_view StateName(JobState state) {
    switch (state) {
        case JobState::Waiting:
            return "waiting";
        case JobState::Running:
            return "running";
        case JobState::Passed:
            return "passed";
        case JobState::Failed:
            return "failed";
        case JobState::NotStarted:
            return "not started";
        case JobState::Stopped:
            return "stopped";
    }
    // Reached only by a value outside the listed states. With no default case, the compiler can
    // warn when a new state has no name here.
    return "unknown";
}

// CompleteStep records a step once, with its final attempt, so a step that passed on its second
// try counts as one.
std::size_t Job::StepsPassed() const {
    std::size_t passed = 0;
    for (const StepRecord& record : records) {
        passed += record.outcome.passed ? 1 : 0;
    }
    return passed;
}

bool BatchOutcome::AllPassed(const std::vector<Job>& jobs) const {
    for (const Job& job : jobs) {
        if (job.state != JobState::Passed) {
            return false;
        }
    }
    // A batch without jobs has not passed.
    return !jobs.empty();
}

BatchRunner::BatchRunner(const RunPlan& plan, const std::vector<std::string>& folders,
                         WorkerProgram worker, const std::vector<FolderIdentity>& made)
    : plan_(plan), worker_(std::move(worker)), outputFile_(WorkerOutputFile(worker_.name)) {
    // Jobs keep the order of the plan's targets, which is also the order in which StartWaiting
    // starts them. A target beyond the end of `folders` works in the current folder, and one
    // beyond `made` keeps a default identity.
    for (std::size_t i = 0; i < plan.targets.size(); ++i) {
        Job job;
        job.target = plan.targets[i];
        job.folder = i < folders.size() ? folders[i] : std::string(".");
        if (i < made.size()) {
            job.made = made[i];
        }
        jobs_.push_back(std::move(job));
    }
}

double BatchRunner::Now() const {
    return SteadyMs() - beganMs_;
}

// Counted afresh from the states. A job that waits for a port monitor is still Running and so
// keeps its place among the parallel ones.
std::size_t BatchRunner::RunningCount() const {
    std::size_t running = 0;
    for (const Job& job : jobs_) {
        running += job.state == JobState::Running ? 1 : 0;
    }
    return running;
}

void BatchRunner::StartWaiting() {
    for (Job& job : jobs_) {
        // Asked again for each job, because StartStep can end a job at once when its worker cannot
        // start, which frees the slot for the next one.
        if (interrupted_ || RunningCount() >= plan_.parallel) {
            return;
        }
        if (job.state == JobState::Waiting) {
            job.state = JobState::Running;
            job.startedMs = Now();
            StartStep(job);
        }
    }
}

void BatchRunner::StartStep(Job& job) {
    const ResolvedStep& step = plan_.steps[job.step];
    // Cleared for each attempt: FinishStep reads percent to tell whether all the data was sent,
    // and an old 100 would give the wrong answer.
    job.percent = -1;
    job.status.clear();
    job.event = {};
    job.stepStartedMs = Now();
    observer_->StepStarted(job, step, job.stepStartedMs);
    const WorkerStart started = job.worker.Start(worker_.path, worker_.arguments(step, job.target),
                                                 job.folder, outputFile_, job.made);
    // A worker that did not start takes the same path as one that ended, with the problem as its
    // error. That path may come back here for a retry or the next step; the depth is bounded by
    // the plan's steps and retries.
    if (!started) {
        FinishStep(job, -1, "", started.problem);
    }
}

void BatchRunner::FinishStep(Job& job, int exitStatus, const std::string& output,
                             const std::string& startError) {
    // The worker that ended was the version query, not the step's own command, so its output must
    // not be judged as a download.
    if (job.recheck == Recheck::Querying) {
        FinishRecheck(job, exitStatus, output, startError);
        return;
    }
    const ResolvedStep& step = plan_.steps[job.step];
    StepRecord record;
    record.index = job.step;
    record.attempts = job.attempt;
    record.elapsedMs = Now() - job.stepStartedMs;
    if (startError.empty()) {
        record.outcome = JudgeStep(worker_.name, step, exitStatus, output, job.expected);
    } else {
        record.outcome.message = startError;
        record.outcome.exitStatus = exitStatus;
    }
    // The worker blames the printer's line when the monitor that owned it
    // went away; whether the printer took the file is asked again.
    if (!record.outcome.passed && startError.empty() && step.kind == StepKind::Download &&
        !MonitorWasUnreached(output) && !MonitorListens()) {
        // Reached only when the worker ran, its output does not say that the monitor was out of
        // reach, and no monitor listens now. percent must be read here, since TryRecheck resets
        // it.
        MarkMonitorEnded(record.outcome, job.percent >= 100);
        // Kept as the basis of the final record: the recheck adds to this outcome or turns it into
        // a pass.
        job.cutShort = record;
        job.recheck = Recheck::AwaitingMonitor;
        job.recheckSinceMs = Now();
        observer_->MonitorEnded(job, step, record, Now());
        TryRecheck(job);
        return;
    }
    CompleteStep(job, record);
}

// Called right after the cut and then on each round of the loop while the job waits. It either
// starts the query and returns, returns to wait longer, or gives up and completes the step with
// the record of the cut download.
void BatchRunner::TryRecheck(Job& job) {
    if (interrupted_) {
        RecheckNotRun(job.cutShort.outcome,
                      "the batch was stopped before the identifiers could be read again");
    } else if (MonitorListens() || (worker_.startsMonitor && worker_.startsMonitor())) {
        // A monitor runs, or the version query starts one itself.
        job.recheck = Recheck::Querying;
        job.percent = -1;
        job.status.clear();
        observer_->Rechecking(job, Now());
        const ResolvedStep query;  // a version query
        const WorkerStart started = job.worker.Start(
            worker_.path, worker_.arguments(query, job.target), job.folder, outputFile_, job.made);
        if (!started) {
            FinishRecheck(job, -1, "", started.problem);
        }
        return;
    } else if (Now() - job.recheckSinceMs >= MonitorComeBackRealMs()) {
        // The text names the unscaled limit in whole seconds, while the wait was measured against
        // the scaled one.
        RecheckNotRun(job.cutShort.outcome,
                      "no port monitor ran again within " +
                          std::to_string(static_cast<int>(kMonitorComeBackMs / 1000)) +
                          " s to read the identifiers again");
    } else {
        // The job stays in AwaitingMonitor, and Run calls again after its next poll.
        return;
    }
    // Reset before CompleteStep, which may start another step; otherwise FinishStep would take
    // that step's end for the end of a query.
    job.recheck = Recheck::None;
    CompleteStep(job, job.cutShort);
}

void BatchRunner::FinishRecheck(Job& job, int exitStatus, const std::string& output,
                                const std::string& startError) {
    job.recheck = Recheck::None;
    StepRecord record = job.cutShort;
    if (startError.empty()) {
        JudgeRecheck(worker_.name, plan_.steps[job.step], exitStatus, output, record.outcome,
                     job.expected);
    } else {
        RecheckNotRun(record.outcome,
                      "the identifiers could not be read again (" + startError + ")");
    }
    // Counts the wait and the query too, whereas a recheck given up in TryRecheck keeps the
    // download's own time.
    record.elapsedMs = Now() - job.stepStartedMs;
    CompleteStep(job, record);
}

void BatchRunner::CompleteStep(Job& job, const StepRecord& record) {
    const ResolvedStep& step = plan_.steps[job.step];
    // Attempts count from 1. With retries at 2, a failure of attempt 1 or 2 is tried again and a
    // failure of attempt 3 is final, which makes three tries in all.
    const bool retrying = !record.outcome.passed && job.attempt <= plan_.retries && !interrupted_;
    observer_->StepEnded(job, step, record, retrying, Now());
    if (retrying) {
        ++job.attempt;
        StartStep(job);
        return;
    }
    job.records.push_back(record);
    job.attempt = 1;
    // Once set, this stays set: without stopOnFailure the later steps still run, but the job ends
    // as Failed.
    job.failed = job.failed || !record.outcome.passed;
    ++job.step;
    const bool lastStep = job.step >= plan_.steps.size();
    // Looked at before the interruption, so a job whose last step ended after Ctrl-C still counts
    // as Passed or Failed. Only a job with steps left becomes Stopped.
    if (lastStep || (job.failed && plan_.stopOnFailure)) {
        EndJob(job, job.failed ? JobState::Failed : JobState::Passed);
    } else if (interrupted_) {
        EndJob(job, JobState::Stopped);
    } else {
        StartStep(job);
    }
}

void BatchRunner::EndJob(Job& job, JobState state) {
    job.state = state;
    job.finishedMs = Now();
    job.percent = -1;
    job.status.clear();
    job.event = {};
    observer_->JobEnded(job, job.finishedMs);
}

// Takes effect once; further signals change nothing. Running jobs are left alone here and end in
// CompleteStep when their current step is done.
void BatchRunner::Interrupt() {
    if (interrupted_) {
        return;
    }
    interrupted_ = true;
    for (Job& job : jobs_) {
        if (job.state == JobState::Waiting) {
            job.state = JobState::NotStarted;
        }
    }
    observer_->Interrupted(Now());
}

BatchOutcome BatchRunner::Run(BatchObserver& observer) {
    observer_ = &observer;
    // Set before the first call of Now(), which measures from here.
    beganMs_ = SteadyMs();
    SignalWatch signals;
    std::vector<pollfd> fds;
    while (true) {
        StartWaiting();
        if (RunningCount() == 0) {
            break;
        }
        // Built anew each round, because pipes close and workers change. The signal descriptor
        // stays at index 0, which the code below relies on.
        fds.clear();
        fds.push_back(pollfd{signals.fd(), POLLIN, 0});
        for (const Job& job : jobs_) {
            if (job.state == JobState::Running) {
                job.worker.AddPollFds(fds);
            }
        }
        // A job that waits for a monitor has no open pipe that could wake the poll, so the wait is
        // cut to the shorter look interval.
        bool awaitingMonitor = false;
        for (const Job& job : jobs_) {
            awaitingMonitor = awaitingMonitor || job.recheck == Recheck::AwaitingMonitor;
        }
        const int ready =
            ::poll(fds.data(), fds.size(), awaitingMonitor ? kMonitorLookMs : kTickMs);
        // Done after every poll, not only after a timeout, so that busy output from other workers
        // does not hold the recheck back.
        for (Job& job : jobs_) {
            if (job.state == JobState::Running && job.recheck == Recheck::AwaitingMonitor) {
                TryRecheck(job);
            }
        }
        if (ready < 0 && errno != EINTR) {
            break;
        }
        if (ready <= 0) {
            observer_->Tick(Now());
            continue;
        }
        // Handled before the workers, so that a step ending in this same round already sees
        // interrupted_ and starts no successor.
        if ((fds[0].revents & POLLIN) != 0 && signals.Drain()) {
            Interrupt();
        }
        for (std::size_t i = 1; i < fds.size(); ++i) {
            // Any event counts, not just POLLIN: a pipe closed at the far end may report only a
            // hang-up, and it takes a read to notice the end.
            if (fds[i].revents == 0) {
                continue;
            }
            // The descriptor is offered to each running job; Worker::Read ignores one that is not
            // its own.
            for (Job& job : jobs_) {
                if (job.state != JobState::Running) {
                    continue;
                }
                job.worker.Read(fds[i].fd, [&](const FeedEntry& entry) {
                    job.percent = entry.percent;
                    job.status = entry.status;
                    job.event = entry.event;
                    observer_->Progress(job, Now());
                });
            }
        }
        // A job that awaits a monitor is skipped, since its worker was already reaped. The output
        // is copied first because FinishStep may start the next worker, which clears it.
        for (Job& job : jobs_) {
            if (job.state == JobState::Running && job.recheck != Recheck::AwaitingMonitor &&
                job.worker.Drained()) {
                const std::string output = job.worker.output();
                const int status = job.worker.Reap();
                FinishStep(job, status, output, "");
            }
        }
    }
    BatchOutcome outcome;
    outcome.interrupted = interrupted_;
    outcome.elapsedMs = Now();
    return outcome;
}

}  // namespace qtl::batch
