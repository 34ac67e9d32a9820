/*
 * Runs the steps of a plan for several targets at once, each step in a worker process, around one
 * poll loop. Run starts waiting jobs up to the plan's limit, reads signals and progress, and hands
 * drained workers to FinishStep, which judges the result and then repeats the step, starts the
 * next or ends the job. The job states drive the loop: it is done once no job is running. Run also
 * sets the observer and the start time that the other methods rely on.
 */
#include "batch_run.h"

#include <poll.h>
#include <signal.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>

#include "qtl/unique_fd.h"

namespace carrow_cli::batch {

namespace {

// Redraws of the elapsed times while steps run, in real milliseconds (the
// view's clock, not the printers': unscaled).
constexpr int kTickMs = 1000;

double SteadyMs() {
    return std::chrono::duration<double, std::milli>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// Ctrl-C and SIGTERM arrive through a descriptor while the run lasts, so that
// the loop sees them between its waits; SIGHUP (a closed terminal) is ignored
// meanwhile, as a single operation ignores it. The old state comes back at
// the end.
class SignalWatch {
  public:
    SignalWatch() {
        // Blocking comes first: an unblocked SIGINT would take its default action instead of
        // waiting to be read from the descriptor.
        sigset_t set;
        sigemptyset(&set);
        sigaddset(&set, SIGINT);
        sigaddset(&set, SIGTERM);
        ::sigprocmask(SIG_BLOCK, &set, &previousMask_);
        fd_.reset(::signalfd(-1, &set, SFD_CLOEXEC | SFD_NONBLOCK));
        struct sigaction ignore {};
        ignore.sa_handler = SIG_IGN;
        ::sigaction(SIGHUP, &ignore, &previousHup_);
    }
    ~SignalWatch() {
        fd_.reset();
        ::sigaction(SIGHUP, &previousHup_, nullptr);
        // Signals that came after the last read stay pending and would act on
        // unblocking: they were seen already.
        sigset_t set;
        sigemptyset(&set);
        sigaddset(&set, SIGINT);
        sigaddset(&set, SIGTERM);
        const timespec none{0, 0};
        // With a zero timeout each call takes one pending signal or fails at once, so the loop
        // ends when none is left.
        while (::sigtimedwait(&set, nullptr, &none) > 0) {
        }
        ::sigprocmask(SIG_SETMASK, &previousMask_, nullptr);
    }
    SignalWatch(const SignalWatch&) = delete;
    SignalWatch& operator=(const SignalWatch&) = delete;

    int fd() const { return fd_.get(); }
    // Reads what came; true when a signal did.
    bool Drain() {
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
    struct sigaction previousHup_ {};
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
    return "unknown";
}

std::size_t Job::StepsPassed() const {
    std::size_t passed = 0;
    for (const StepRecord& record : records) {
        // The records hold only the final attempt of a step, so one that passed on its second try
        // counts once.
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
    // A run without jobs does not count as passed.
    return !jobs.empty();
}

BatchRunner::BatchRunner(const RunPlan& plan, const std::vector<std::string>& folders,
                         std::string program)
    : plan_(plan), program_(std::move(program)) {
    for (std::size_t i = 0; i < plan.targets.size(); ++i) {
        Job job;
        job.target = plan.targets[i];
        job.folder = i < folders.size() ? folders[i] : std::string(".");
        jobs_.push_back(std::move(job));
    }
}

double BatchRunner::Now() const {
    return SteadyMs() - beganMs_;
}

std::size_t BatchRunner::RunningCount() const {
    std::size_t running = 0;
    for (const Job& job : jobs_) {
        running += job.state == JobState::Running ? 1 : 0;
    }
    return running;
}

void BatchRunner::StartWaiting() {
    for (Job& job : jobs_) {
        // The count is taken afresh for each job, since StartStep can end a job on the spot when
        // its worker does not start; the place then goes to the next waiting job in this same
        // pass.
        if (interrupted_ || RunningCount() >= plan_.parallel) {
            return;
        }
        if (job.state == JobState::Waiting) {
            // Set before StartStep, which may end the job before it returns; set afterwards, it
            // would mark an ended job as running.
            job.state = JobState::Running;
            job.startedMs = Now();
            StartStep(job);
        }
    }
}

void BatchRunner::StartStep(Job& job) {
    const ResolvedStep& step = plan_.steps[job.step];
    job.percent = -1;
    job.status.clear();
    job.event = {};
    job.stepStartedMs = Now();
    observer_->StepStarted(job, step, job.stepStartedMs);
    const Status started = job.worker.Start(program_, StepArguments(step, job.target), job.folder);
    if (!started) {
        // A failed start is treated like a failed worker, retries included, so this method and
        // FinishStep may call each other several times before returning.
        FinishStep(job, -1, "", started.failure().message);
    }
}

void BatchRunner::FinishStep(Job& job, int exitStatus, const std::string& output,
                             const std::string& startError) {
    const ResolvedStep& step = plan_.steps[job.step];
    StepRecord record;
    record.index = job.step;
    record.attempts = job.attempt;
    record.elapsedMs = Now() - job.stepStartedMs;
    if (startError.empty()) {
        record.outcome = JudgeStep(step, exitStatus, output, job.expected);
    } else {
        record.outcome.message = startError;
        record.outcome.exitStatus = exitStatus;
    }
    // With retries at 2, failures of attempts 1 and 2 are repeated and attempt 3 is final; after
    // an interrupt nothing is repeated.
    const bool retrying = !record.outcome.passed && job.attempt <= plan_.retries && !interrupted_;
    observer_->StepEnded(job, step, record, retrying, Now());
    if (retrying) {
        ++job.attempt;
        StartStep(job);
        return;
    }
    job.records.push_back(record);
    job.attempt = 1;
    // Once set, this stays set: a plan that goes on after a failure still ends the job as Failed
    // when its last step passes.
    job.failed = job.failed || !record.outcome.passed;
    ++job.step;
    const bool lastStep = job.step >= plan_.steps.size();
    // Checked ahead of the interrupt, so a job that has just done its last step ends as Passed or
    // Failed, not as Stopped.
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

void BatchRunner::Interrupt() {
    if (interrupted_) {
        return;
    }
    interrupted_ = true;
    // Running jobs are left alone: their current step runs to its end, and FinishStep then starts
    // no other.
    for (Job& job : jobs_) {
        if (job.state == JobState::Waiting) {
            job.state = JobState::NotStarted;
        }
    }
    observer_->Interrupted(Now());
}

BatchOutcome BatchRunner::Run(BatchObserver& observer) {
    observer_ = &observer;
    beganMs_ = SteadyMs();
    SignalWatch signals;
    std::vector<pollfd> fds;
    while (true) {
        StartWaiting();
        if (RunningCount() == 0) {
            break;
        }
        // Rebuilt each round because the running workers change; the signal descriptor keeps index
        // 0 and the workers' descriptors follow from 1.
        fds.clear();
        fds.push_back(pollfd{signals.fd(), POLLIN, 0});
        for (const Job& job : jobs_) {
            if (job.state == JobState::Running) {
                job.worker.AddPollFds(fds);
            }
        }
        const int ready = ::poll(fds.data(), fds.size(), kTickMs);
        if (ready < 0 && errno != EINTR) {
            break;
        }
        // Covers a timeout as well as a wait broken off by a signal; neither leaves descriptors to
        // read.
        if (ready <= 0) {
            observer_->Tick(Now());
            continue;
        }
        if ((fds[0].revents & POLLIN) != 0 && signals.Drain()) {
            Interrupt();
        }
        for (std::size_t i = 1; i < fds.size(); ++i) {
            if (fds[i].revents == 0) {
                continue;
            }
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
        // Workers are finished only after the list has been walked: FinishStep may start a new
        // worker, which must not be read on results polled before it existed.
        for (Job& job : jobs_) {
            if (job.state == JobState::Running && job.worker.Drained()) {
                // A copy, because FinishStep may start the next step on this same worker while it
                // still holds the text.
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

}  // namespace carrow_cli::batch
