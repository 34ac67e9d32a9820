// A print server (cupsd) of the test's own: its configuration, spool, logs
// and socket in a folder of the test, reached through CUPS_SERVER=<socket>.
// Its "serial" backend appends each job's bytes to the path of the queue's
// device URI, so a raw queue on the virtual printer's link prints into it.
#pragma once

#include <sys/types.h>

#include <optional>
#include <string>

#include "qtl/cups_queues.h"

namespace carrow_cli::testing {

class PrivateScheduler {
  public:
    PrivateScheduler() = default;
    PrivateScheduler(const PrivateScheduler&) = delete;
    PrivateScheduler& operator=(const PrivateScheduler&) = delete;
    ~PrivateScheduler() { Stop(); }

    // Starts the scheduler in `folder` (created). False with Error() when it
    // cannot run on this machine: the tests skip then.
    bool Start(const std::string& folder);
    void Stop();

    // "CUPS_SERVER=<socket>" for the programs under test.
    std::string ServerVariable() const { return "CUPS_SERVER=" + socket_; }
    const std::string& Socket() const { return socket_; }

    // A raw queue on `deviceUri`, enabled and accepting; `policy` names an
    // operation policy of the configuration ("default", "no-pause").
    bool AddQueue(const std::string& name, const std::string& deviceUri,
                  const std::string& policy = "default");
    bool Pause(const std::string& name, const std::string& reason);
    std::optional<qtl::cups::Queue> Find(const std::string& name);
    // Submits a raw job with `bytes` (a title "slow" makes the backend take
    // two seconds more); the job's id, 0 on failure.
    int Submit(const std::string& queue, const std::string& bytes,
               const std::string& title = "job");
    // Waits until the queue has no unfinished job (bounded); false if not.
    bool WaitForJobsDone(const std::string& queue);
    // Waits until the queue is printing (bounded); false if not.
    bool WaitForPrinting(const std::string& queue);
    // The job's state (3 pending, 4 held, 5 processing, 9 completed ...).
    int JobState(int job);

    const std::string& Error() const { return error_; }
    // The last lines of the scheduler's error log, for failure messages.
    std::string LogTail() const;

  private:
    std::string folder_;
    std::string socket_;
    pid_t pid_ = -1;
    std::string error_;
};

}  // namespace carrow_cli::testing
