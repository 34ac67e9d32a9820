#include "worker_run.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <future>
#include <thread>

#include "qtl/unique_fd.h"

namespace qtlops {
namespace {

TEST(RunOnWorker, RunsTheWorkOnAThreadOfItsOwnWithTheSignalsBlocked) {
    const std::thread::id caller = std::this_thread::get_id();
    std::atomic<bool> elsewhere{false};
    std::atomic<bool> blockedThere{false};
    int ticks = 0;
    WorkerRunHooks hooks;
    hooks.tick = [&] { ++ticks; };
    sigemptyset(&hooks.blocked);
    sigaddset(&hooks.blocked, SIGUSR1);
    const DWORD result = RunOnWorker(
        [&]() -> DWORD {
            elsewhere = std::this_thread::get_id() != caller;
            sigset_t mask;
            ::pthread_sigmask(SIG_SETMASK, nullptr, &mask);
            blockedThere = sigismember(&mask, SIGUSR1) == 1;
            return 42;
        },
        hooks);
    EXPECT_EQ(result, 42u);
    EXPECT_TRUE(elsewhere);
    EXPECT_TRUE(blockedThere);
    // At the start and at the end, however fast the work was.
    EXPECT_GE(ticks, 2);
    sigset_t mask;
    ::pthread_sigmask(SIG_SETMASK, nullptr, &mask);
    EXPECT_EQ(sigismember(&mask, SIGUSR1), 0) << "the caller's mask is as it was";
}

TEST(RunOnWorker, TheCallerAnswersItsDescriptorWhileTheWorkStillRuns) {
    int fds[2];
    ASSERT_EQ(::pipe2(fds, O_CLOEXEC | O_NONBLOCK), 0);
    const qtl::UniqueFd readEnd(fds[0]);
    const qtl::UniqueFd writeEnd(fds[1]);
    std::promise<void> answered;
    std::future<void> seen = answered.get_future();
    WorkerRunHooks hooks;
    // A pace far longer than the test: only the descriptor wakes the caller.
    hooks.tickMs = 600'000;
    hooks.wakeFd = readEnd.get();
    hooks.readable = [&] {
        char byte = 0;
        if (::read(readEnd.get(), &byte, 1) == 1 && byte == 'w') {
            answered.set_value();
        }
    };
    const DWORD result = RunOnWorker(
        [&]() -> DWORD {
            const char byte = 'w';
            if (::write(writeEnd.get(), &byte, 1) != 1) {
                return 1;
            }
            // The work ends only once the caller has answered.
            return seen.wait_for(std::chrono::seconds(30)) == std::future_status::ready ? 0 : 2;
        },
        hooks);
    EXPECT_EQ(result, 0u);
}

}  // namespace
}  // namespace qtlops
