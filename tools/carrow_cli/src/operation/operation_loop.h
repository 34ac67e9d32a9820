// Runs a library call on a worker thread of its own while the calling thread
// keeps the view up to date and answers Ctrl-C. A call of the download library
// blocks its thread for up to minutes and cannot be cancelled safely: the
// first Ctrl-C only says so, the second one ends the tool at once.
#pragma once

#include <functional>

#include "qtl/win_types.h"

namespace carrow_cli {

// Exit status of the tool when a second Ctrl-C ends it (as shells report a
// program ended by SIGINT), when SIGTERM does and when SIGHUP does.
inline constexpr int kExitInterrupted = 130;
inline constexpr int kExitTerminated = 143;
inline constexpr int kExitHungUp = 129;

// Watches Ctrl-C (SIGINT), SIGTERM and SIGHUP (a closed terminal, a
// hung-up session) for its lifetime. SIGTERM and SIGHUP end the tool as a
// second Ctrl-C does: with what is known in the history, the print queues
// released and the state the printer may be in said. One at a time per
// process; the previous handlers come back at its end.
class InterruptWatch {
  public:
    // Called on the first Ctrl-C, and on the second Ctrl-C, SIGTERM or SIGHUP
    // just before the tool ends (with "a second Ctrl-C", "SIGTERM" or
    // "SIGHUP" and the exit status it ends with).
    struct Reactions {
        std::function<void()> first;
        std::function<void(const char* cause, int exitStatus)> second;
    };

    explicit InterruptWatch(Reactions reactions);
    ~InterruptWatch();
    InterruptWatch(const InterruptWatch&) = delete;
    InterruptWatch& operator=(const InterruptWatch&) = delete;

    // Runs `work` on a new thread and returns its result. Until it returns,
    // `tick` is called at the start, every `tickMs` system milliseconds (scaled
    // like every wait of the system) and once more at the end. Ctrl-C
    // presses are answered as they come. The worker thread, and every thread
    // it starts, never receives SIGINT: the library's waits are not
    // interrupted.
    DWORD Run(const std::function<DWORD()>& work, const std::function<void()>& tick, DWORD tickMs);

    // Whether Ctrl-C has been pressed (presses between runs are counted here).
    bool Interrupted();

  private:
    // Reads what the signal handler wrote, and answers the
    // Ctrl-C presses among it.
    void Drain();

    Reactions reactions_;
    int presses_ = 0;
};

}  // namespace carrow_cli
