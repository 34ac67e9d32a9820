#include "operation_loop.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <thread>

#include "qtl/time_scale.h"

namespace carrow_cli {

namespace {

constexpr char kInterruptByte = 'i';
constexpr char kTerminateByte = 't';
constexpr char kHangUpByte = 'h';
constexpr char kDoneByte = 'd';

// The pipe through which the signal handler and the worker wake the calling
// thread; made once and kept for the process.
int g_wakeRead = -1;
int g_wakeWrite = -1;

struct sigaction g_previousInt;
struct sigaction g_previousTerm;
struct sigaction g_previousHup;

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
    if (::pipe2(fds, O_CLOEXEC | O_NONBLOCK) == 0) {
        g_wakeRead = fds[0];
        g_wakeWrite = fds[1];
    }
}

void Wake(char byte) {
    if (g_wakeWrite >= 0) {
        [[maybe_unused]] const ssize_t ignored = ::write(g_wakeWrite, &byte, 1);
    }
}

// Poll time-out in whole milliseconds for a wait of `ms` system milliseconds;
// at least 1 so that a tiny time scale never makes it a busy loop.
int PollTimeout(DWORD ms) {
    const double real =
        std::chrono::duration<double, std::milli>(qtl::ScaledDuration(static_cast<double>(ms)))
            .count();
    return static_cast<int>(std::clamp(std::ceil(real), 1.0, 60000.0));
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
        if (n <= 0) {
            break;
        }
        for (ssize_t i = 0; i < n; ++i) {
            if (bytes[i] == kDoneByte) {
                continue;
            }
            // SIGTERM and SIGHUP end the tool as a second Ctrl-C does.
            const bool terminate = bytes[i] == kTerminateByte;
            const bool hangUp = bytes[i] == kHangUpByte;
            ++presses_;
            if (presses_ == 1 && !terminate && !hangUp) {
                if (reactions_.first) {
                    reactions_.first();
                }
            } else {
                const int status = terminate ? kExitTerminated
                                   : hangUp  ? kExitHungUp
                                             : kExitInterrupted;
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
    if (g_wakeRead >= 0) {
        Drain();
    }
    return presses_ > 0;
}

DWORD InterruptWatch::Run(const std::function<DWORD()>& work, const std::function<void()>& tick,
                          DWORD tickMs) {
    std::atomic<DWORD> result{0};
    std::atomic<bool> finished{false};
    // The worker starts with SIGINT and SIGHUP blocked, and so does every
    // thread it starts: the signal always reaches this thread, and no wait of
    // the library ends early with EINTR.
    sigset_t blocked;
    sigemptyset(&blocked);
    sigaddset(&blocked, SIGINT);
    sigaddset(&blocked, SIGTERM);
    sigaddset(&blocked, SIGHUP);
    sigset_t previous;
    ::pthread_sigmask(SIG_BLOCK, &blocked, &previous);
    std::thread worker([&] {
        result = work();
        finished = true;
        Wake(kDoneByte);
    });
    ::pthread_sigmask(SIG_SETMASK, &previous, nullptr);

    tick();
    while (!finished) {
        if (g_wakeRead >= 0) {
            pollfd wake{g_wakeRead, POLLIN, 0};
            // EINTR (the signal arrived during the wait) counts as a wake-up:
            // the handler has written its byte.
            ::poll(&wake, 1, PollTimeout(tickMs));
            Drain();
        } else {
            // No pipe (no descriptors left): the view still follows the
            // operation; Ctrl-C ends the tool the ordinary way.
            std::this_thread::sleep_for(qtl::ScaledDuration(static_cast<double>(tickMs)));
        }
        tick();
    }
    worker.join();
    return result;
}

}  // namespace carrow_cli
