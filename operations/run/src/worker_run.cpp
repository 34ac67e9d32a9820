#include "worker_run.h"

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <thread>

#include "qtl/time_scale.h"
#include "qtl/unique_fd.h"

namespace qtlops {

namespace {

// Poll time-out in whole milliseconds for a wait of `ms` system
// milliseconds; at least 1 so that a tiny time scale never makes it a busy
// loop.
int PollTimeout(DWORD ms) {
    const double real =
        std::chrono::duration<double, std::milli>(qtl::ScaledDuration(static_cast<double>(ms)))
            .count();
    return static_cast<int>(std::clamp(std::ceil(real), 1.0, 60000.0));
}

}  // namespace

DWORD RunOnWorker(const std::function<DWORD()>& work, const WorkerRunHooks& hooks) {
    // The worker says through this pipe that it has ended.
    int fds[2] = {-1, -1};
    const bool piped = ::pipe2(fds, O_CLOEXEC | O_NONBLOCK) == 0;
    const qtl::UniqueFd doneRead(piped ? fds[0] : -1);
    const qtl::UniqueFd doneWrite(piped ? fds[1] : -1);

    std::atomic<DWORD> result{0};
    std::atomic<bool> finished{false};
    const auto tick = [&hooks] {
        if (hooks.tick) {
            hooks.tick();
        }
    };
    // Before the work begins: what it starts from is told before the work
    // can change it.
    tick();
    sigset_t previous;
    ::pthread_sigmask(SIG_BLOCK, &hooks.blocked, &previous);
    std::thread worker([&] {
        result = work();
        finished = true;
        if (doneWrite) {
            const char byte = 'd';
            [[maybe_unused]] const ssize_t ignored = ::write(doneWrite.get(), &byte, 1);
        }
    });
    ::pthread_sigmask(SIG_SETMASK, &previous, nullptr);

    bool toldSinceStart = false;
    while (!finished) {
        pollfd watched[2] = {{doneRead.get(), POLLIN, 0}, {hooks.wakeFd, POLLIN, 0}};
        if (!doneRead && hooks.wakeFd < 0) {
            // No descriptors left: the calling thread still follows the work.
            std::this_thread::sleep_for(qtl::ScaledDuration(static_cast<double>(hooks.tickMs)));
        } else {
            // EINTR (a signal during the wait) counts as a wake-up. A
            // negative descriptor is left out by poll.
            ::poll(watched, 2, PollTimeout(hooks.tickMs));
            if (hooks.wakeFd >= 0 && (watched[1].revents & POLLIN) != 0 && hooks.readable) {
                hooks.readable();
            }
        }
        tick();
        toldSinceStart = true;
    }
    // Work that ended before the first wait is told at its end all the same.
    if (!toldSinceStart) {
        tick();
    }
    worker.join();
    return result;
}

}  // namespace qtlops
