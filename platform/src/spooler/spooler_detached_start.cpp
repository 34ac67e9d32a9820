#include "spooler_detached_start.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>

#include "qtl/unique_fd.h"

namespace qtl::spooler::detail {

namespace {

// What the two forked processes tell the caller through the report pipe.
// Each message is written in one write() of fewer than PIPE_BUF bytes, so
// messages of the two writers never mix.
enum : std::int32_t { kStartedPid = 1, kForkFailed = 2, kExecFailed = 3 };
struct Report {
    std::int32_t kind;
    std::int32_t value;
};

// Only async-signal-safe calls from here on in the forked processes.
void SendReport(int fd, std::int32_t kind, std::int32_t value) {
    const Report report{kind, value};
    [[maybe_unused]] const ssize_t ignored = ::write(fd, &report, sizeof report);
}

// Closes the descriptors first..last; where close_range is missing, one by one
// up to the highest descriptor the process may have.
void CloseRange(unsigned first, unsigned last, int highestPossible) {
    if (first > last) {
        return;
    }
    if (::close_range(first, last, 0) == 0) {
        return;
    }
    for (unsigned fd = first; fd <= last && fd <= static_cast<unsigned>(highestPossible); ++fd) {
        UniqueFd(static_cast<int>(fd)).reset();
    }
}

// The started program's own process: never returns.
[[noreturn]] void ExecDetached(const char* program, char* const argv[], int reportFd,
                               int highestPossible) {
    // The report descriptor must survive the closing below; it is close-on-exec,
    // so a successful exec closes it and the caller reads the end of the pipe.
    if (reportFd < 3) {
        const int moved = ::fcntl(reportFd, F_DUPFD_CLOEXEC, 3);
        if (moved < 0) {
            _exit(127);
        }
        reportFd = moved;
    }
    const int devNull = ::open("/dev/null", O_RDWR);
    if (devNull < 0) {
        SendReport(reportFd, kExecFailed, errno);
        _exit(127);
    }
    for (int fd = 0; fd < 3; ++fd) {
        if (devNull != fd) {
            ::dup2(devNull, fd);
        }
    }
    if (reportFd > 3) {
        CloseRange(3, static_cast<unsigned>(reportFd) - 1, highestPossible);
    }
    CloseRange(static_cast<unsigned>(reportFd) + 1, ~0u, highestPossible);
    // Signals the caller blocked must not stay blocked in the daemon, and it
    // must not keep the caller's working folder busy.
    sigset_t none;
    ::sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
    if (::chdir("/") != 0) {
        SendReport(reportFd, kExecFailed, errno);
        _exit(127);
    }
    ::execv(program, argv);
    SendReport(reportFd, kExecFailed, errno);
    _exit(127);
}

int HighestPossibleDescriptor() {
    rlimit limit{};
    if (::getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY &&
        limit.rlim_cur <= 1u << 20) {
        return static_cast<int>(limit.rlim_cur) - 1;
    }
    return (1 << 20) - 1;
}

void ReapChild(pid_t child) {
    while (::waitpid(child, nullptr, 0) < 0 && errno == EINTR) {
    }
}

// Reads the reports until both writers are gone (end of pipe) or the deadline.
DetachedStart CollectReports(int readFd, std::chrono::steady_clock::time_point deadline) {
    DetachedStart start;
    bool failed = false;
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) {
            break;
        }
        pollfd pfd{readFd, POLLIN, 0};
        const int ready = ::poll(&pfd, 1, static_cast<int>(left.count()));
        if (ready < 0 && errno == EINTR) {
            continue;
        }
        if (ready <= 0) {
            break;
        }
        Report report{};
        const ssize_t got = ::read(readFd, &report, sizeof report);
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got != static_cast<ssize_t>(sizeof report)) {
            break;  // end of pipe: the exec succeeded, or everybody is gone
        }
        if (report.kind == kStartedPid) {
            start.pid = report.value;
        } else {
            failed = true;
            start.error = report.value;
        }
    }
    if (failed) {
        start.pid = -1;
    }
    return start;
}

}  // namespace

DetachedStart StartDetached(const std::string& program, const std::vector<std::string>& arguments,
                            std::chrono::steady_clock::time_point deadline) {
    // Everything the forked processes need is prepared before forking: in a
    // process with several threads only async-signal-safe calls are allowed
    // between fork and exec.
    std::vector<std::string> texts{program};
    texts.insert(texts.end(), arguments.begin(), arguments.end());
    std::vector<char*> argvList;
    for (std::string& text : texts) {
        argvList.push_back(text.data());
    }
    argvList.push_back(nullptr);
    char* const* argv = argvList.data();
    const int highestPossible = HighestPossibleDescriptor();
    int pipeFds[2];
    if (::pipe2(pipeFds, O_CLOEXEC) != 0) {
        return {-1, errno};
    }
    UniqueFd readEnd(pipeFds[0]);
    UniqueFd writeEnd(pipeFds[1]);
    const pid_t child = ::fork();
    if (child < 0) {
        return {-1, errno};
    }
    if (child == 0) {
        readEnd.reset();
        ::setsid();
        const pid_t grandchild = ::fork();
        if (grandchild < 0) {
            SendReport(writeEnd.get(), kForkFailed, errno);
            _exit(1);
        }
        if (grandchild > 0) {
            SendReport(writeEnd.get(), kStartedPid, grandchild);
            _exit(0);
        }
        ExecDetached(argv[0], argv, writeEnd.get(), highestPossible);
    }
    writeEnd.reset();
    // The intermediate process ends at once; reaping it leaves no zombie, and
    // the started program, an orphan now, is reaped by the system.
    ReapChild(child);
    return CollectReports(readEnd.get(), deadline);
}

}  // namespace qtl::spooler::detail
