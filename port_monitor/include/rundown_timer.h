// Deferred rundowns of client processes. When the last connection of a
// client process closes, the process may only be between two connections (a
// device handler closes its pooled connections when its last handle closes,
// and the next open connects anew), so its port connections are run down
// only when it is gone: as soon as the process ends, else after a short
// grace in which it made no new connection.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "qtl/unique_fd.h"

namespace qtl::monitor {

// True when the process has ended (no such process, or a zombie).
bool ProcessHasEnded(pid_t pid);

// Runs an action for each scheduled (process, ticket) when the process ends
// or its time is due, whichever comes first, on a thread of its own.
class RundownTimer {
  public:
    using Clock = std::chrono::steady_clock;
    using Action = std::function<void(pid_t pid, std::uint64_t ticket)>;

    explicit RundownTimer(Action action);
    ~RundownTimer();
    RundownTimer(const RundownTimer&) = delete;
    RundownTimer& operator=(const RundownTimer&) = delete;

    void Schedule(pid_t pid, std::uint64_t ticket, Clock::time_point due);
    // Ends the thread; what is still scheduled is dropped.
    void Stop();

  private:
    struct Entry {
        pid_t pid;
        std::uint64_t ticket;
        Clock::time_point due;
        UniqueFd processFd;  // readable once the process has ended; none when it could not be had
    };

    void Run();
    void Wake();

    Action action_;
    UniqueFd wakeFd_;
    std::mutex mutex_;
    std::vector<Entry> entries_;
    bool stopping_ = false;
    std::thread thread_;
};

}  // namespace qtl::monitor
