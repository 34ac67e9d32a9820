#include "rundown_timer.h"

#include <poll.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <fstream>
#include <string>

namespace qtl::monitor {

namespace {

// A descriptor that becomes readable when the process ends, or -1.
int OpenProcessFd(pid_t pid) {
#ifdef SYS_pidfd_open
    return static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
#else
    (void)pid;
    return -1;
#endif
}

}  // namespace

bool ProcessHasEnded(pid_t pid) {
    if (pid <= 0) {
        return true;
    }
    if (::kill(pid, 0) != 0 && errno == ESRCH) {
        return true;
    }
    // A process that has ended but is not yet reaped is a zombie: the state
    // letter behind the command's closing parenthesis is Z (or X).
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string text;
    if (!std::getline(stat, text)) {
        return false;
    }
    const auto close = text.rfind(')');
    if (close == std::string::npos || close + 2 >= text.size()) {
        return false;
    }
    const char state = text[close + 2];
    return state == 'Z' || state == 'X';
}

RundownTimer::RundownTimer(Action action) : action_(std::move(action)) {
    wakeFd_.reset(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
    thread_ = std::thread([this] { Run(); });
}

RundownTimer::~RundownTimer() {
    Stop();
}

void RundownTimer::Wake() {
    const std::uint64_t one = 1;
    (void)!::write(wakeFd_.get(), &one, sizeof one);
}

void RundownTimer::Schedule(pid_t pid, std::uint64_t ticket, Clock::time_point due) {
    UniqueFd processFd(OpenProcessFd(pid));
    // A process that ended and was reaped after the caller looked has no
    // descriptor left to wait on: it is run down at once, not after the grace.
    if (!processFd && errno == ESRCH) {
        due = Clock::now();
    }
    std::lock_guard lock(mutex_);
    if (!stopping_) {
        entries_.push_back({pid, ticket, due, std::move(processFd)});
        Wake();
    }
}

void RundownTimer::Stop() {
    {
        std::lock_guard lock(mutex_);
        if (stopping_) {
            return;
        }
        stopping_ = true;
        Wake();
    }
    thread_.join();
    entries_.clear();
}

void RundownTimer::Run() {
    std::vector<pollfd> fds;
    std::vector<Entry> ready;
    for (;;) {
        int timeoutMs = -1;
        {
            std::lock_guard lock(mutex_);
            if (stopping_) {
                return;
            }
            // Entries whose process has ended or whose time is due.
            const auto now = Clock::now();
            for (std::size_t i = 0; i < entries_.size(); ++i) {
                Entry& entry = entries_[i];
                const bool ended = i + 1 < fds.size() && fds[i + 1].fd == entry.processFd.get() &&
                                   (fds[i + 1].revents & (POLLIN | POLLHUP)) != 0;
                if (ended || entry.due <= now) {
                    ready.push_back(
                        {entry.pid, entry.ticket, entry.due, std::move(entry.processFd)});
                    entry.pid = 0;  // marks the entry for removal below
                }
            }
            std::erase_if(entries_, [](const Entry& e) { return e.pid == 0; });
            fds.assign(1, pollfd{wakeFd_.get(), POLLIN, 0});
            for (const Entry& entry : entries_) {
                fds.push_back(pollfd{entry.processFd.get(), POLLIN, 0});
                const auto left = std::chrono::ceil<std::chrono::milliseconds>(entry.due - now);
                const int ms = static_cast<int>(std::max<long long>(left.count(), 0));
                timeoutMs = timeoutMs < 0 ? ms : std::min(timeoutMs, ms);
            }
        }
        const bool ran = !ready.empty();
        for (Entry& entry : ready) {
            entry.processFd.reset();
            action_(entry.pid, entry.ticket);
        }
        ready.clear();
        if (ran || timeoutMs == 0) {
            continue;
        }
        // A negative descriptor is ignored by poll.
        if (::poll(fds.data(), fds.size(), timeoutMs) > 0 && (fds[0].revents & POLLIN) != 0) {
            std::uint64_t count;
            (void)!::read(wakeFd_.get(), &count, sizeof count);
        }
    }
}

}  // namespace qtl::monitor
