/*
 * Runs a blocking call on a worker thread while the calling thread answers signals through a pipe.
 * The signal handler writes one byte for each signal it can pass on, and Drain reads the bytes and
 * either calls the first reaction or ends the process. Run gives the read end to
 * qtlops::RunOnWorker with Drain as its answer, and Interrupted drains the pipe itself between
 * runs. The pipe and the saved handlers belong to the whole process, while the count of presses
 * belongs to one watch.
 */
#include "operation_loop.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>

#include "worker_run.h"

namespace carrow_cli {

namespace {

constexpr char kInterruptByte = 'i';
constexpr char kTerminateByte = 't';
constexpr char kHangUpByte = 'h';

// The pipe through which the signal handler wakes the calling thread; made
// once and kept for the process.
int g_wakeRead = -1;
int g_wakeWrite = -1;

// The constructor fills these and the destructor puts them back. A second watch alive at the same
// time would overwrite them with the first one's handlers.
struct sigaction g_previousInt;
struct sigaction g_previousTerm;
struct sigaction g_previousHup;

// Runs in signal context, so it keeps to write(), which is allowed there, and restores errno so
// that the interrupted code does not see it change.
void OnInterrupt(int signal) {
    const int saved = errno;
    const char byte = signal == SIGTERM  ? kTerminateByte
                      : signal == SIGHUP ? kHangUpByte
                                         : kInterruptByte;
    [[maybe_unused]] const ssize_t ignored = ::write(g_wakeWrite, &byte, 1);
    errno = saved;
}

void MakeWakePipe() {
    if (g_wakeRead >= 0) {
        return;
    }
    int fds[2];
    // O_NONBLOCK lets Drain read until the pipe is empty without hanging and keeps the handler
    // from blocking on a full pipe. O_CLOEXEC closes both ends in programs that this process
    // executes.
    if (::pipe2(fds, O_CLOEXEC | O_NONBLOCK) == 0) {
        g_wakeRead = fds[0];
        g_wakeWrite = fds[1];
    }
}

}  // namespace

InterruptWatch::InterruptWatch(Reactions reactions) : reactions_(std::move(reactions)) {
    MakeWakePipe();
    // Without the pipe Ctrl-C keeps its ordinary effect.
    struct sigaction action {};
    action.sa_handler = g_wakeWrite >= 0 ? OnInterrupt : SIG_DFL;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    ::sigaction(SIGINT, &action, &g_previousInt);
    ::sigaction(SIGTERM, &action, &g_previousTerm);
    ::sigaction(SIGHUP, &action, &g_previousHup);
}

InterruptWatch::~InterruptWatch() {
    ::sigaction(SIGINT, &g_previousInt, nullptr);
    ::sigaction(SIGTERM, &g_previousTerm, nullptr);
    ::sigaction(SIGHUP, &g_previousHup, nullptr);
}

void InterruptWatch::Drain() {
    char bytes[64];
    for (;;) {
        const ssize_t n = ::read(g_wakeRead, bytes, sizeof bytes);
        // An empty pipe makes read() return -1 at once, which is the normal way out of the loop.
        if (n <= 0) {
            break;
        }
        for (ssize_t i = 0; i < n; ++i) {
            // SIGTERM and SIGHUP end the tool as a second Ctrl-C does.
            const bool terminate = bytes[i] == kTerminateByte;
            const bool hangUp = bytes[i] == kHangUpByte;
            // The count lasts across calls and runs. Two 'i' bytes read together call the first
            // reaction at 1 and end the tool with 130 at 2; a single 't' ends it at once with 143.
            ++presses_;
            if (presses_ == 1 && !terminate && !hangUp) {
                if (reactions_.first) {
                    reactions_.first();
                }
            } else {
                const int status = terminate ? kExitTerminated
                                   : hangUp  ? kExitHungUp
                                             : kExitInterrupted;
                // The _exit that follows runs no destructors and no exit handlers, so whatever
                // must still be saved or released has to happen in this reaction.
                if (reactions_.second) {
                    reactions_.second(terminate ? "SIGTERM"
                                      : hangUp  ? "SIGHUP"
                                                : "a second Ctrl-C",
                                      status);
                }
                // The port monitor releases the port when this process's
                // connection closes.
                ::_exit(status);
            }
        }
    }
}

bool InterruptWatch::Interrupted() {
    // Without a pipe no press is ever counted, and the answer stays false.
    if (g_wakeRead >= 0) {
        Drain();
    }
    return presses_ > 0;
}

DWORD InterruptWatch::Run(const std::function<DWORD()>& work, const std::function<void()>& tick,
                          DWORD tickMs) {
    qtlops::WorkerRunHooks hooks;
    hooks.tick = tick;
    hooks.tickMs = tickMs;
    // Without the pipe Ctrl-C ends the tool the ordinary way.
    hooks.wakeFd = g_wakeRead;
    hooks.readable = [this] { Drain(); };
    // The set must name the same signals that the constructor hooks; one left out could be
    // delivered to the worker and interrupt a wait of the library.
    sigemptyset(&hooks.blocked);
    sigaddset(&hooks.blocked, SIGINT);
    sigaddset(&hooks.blocked, SIGTERM);
    sigaddset(&hooks.blocked, SIGHUP);
    return qtlops::RunOnWorker(work, hooks);
}

}  // namespace carrow_cli
