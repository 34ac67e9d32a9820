/*
 * Tests whether the process can open a given number of further files, and words the shortage and
 * its remedy for the user. DescriptorShortage first raises the soft limit, then takes descriptors
 * as a trial and gives them back on return. An empty result means that there are enough, or that
 * the trial failed for a reason other than descriptors.
 */
#include "qtl/descriptor_limit.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

#include "qtl/unique_fd.h"

namespace qtl {

namespace {

void RaiseSoftLimit() {
    rlimit limit{};
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY ||
        limit.rlim_cur >= kWantedOpenFiles) {
        return;
    }
    rlimit raised = limit;
    // A process may raise its soft limit up to the hard limit without privilege, so a lower hard
    // limit caps the value asked for.
    raised.rlim_cur = limit.rlim_max == RLIM_INFINITY || limit.rlim_max > kWantedOpenFiles
                          ? kWantedOpenFiles
                          : limit.rlim_max;
    if (raised.rlim_cur > limit.rlim_cur) {
        ::setrlimit(RLIMIT_NOFILE, &raised);
    }
}

std::string LimitText() {
    rlimit limit{};
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) {
        return "";
    }
    return " (the limit of open files is " + std::to_string(limit.rlim_cur) + ")";
}

}  // namespace

bool IsOutOfDescriptors(int error) {
    return error == EMFILE || error == ENFILE;
}

std::string DescriptorShortage(int need) {
    RaiseSoftLimit();
    // Opened for real: descriptors inherited from the caller count too.
    std::vector<UniqueFd> probes;
    int failure = 0;
    UniqueFd first(::open("/dev/null", O_RDONLY | O_CLOEXEC));
    if (!first) {
        failure = errno;
    } else {
        while (static_cast<int>(probes.size()) + 1 < need) {
            // A duplicate takes up a descriptor number just as an opened file does. With need 3,
            // the first open and two duplicates make up the trial.
            UniqueFd copy(::fcntl(first.get(), F_DUPFD_CLOEXEC, 0));
            if (!copy) {
                failure = errno;
                break;
            }
            probes.push_back(std::move(copy));
        }
    }
    if (failure == 0) {
        return "";
    }
    // Counts the first descriptor as well: two duplicates made before the failure mean 3 free.
    const int free = first ? static_cast<int>(probes.size()) + 1 : 0;
    if (failure == ENFILE) {
        return "the system has run out of file descriptors: only " + std::to_string(free) +
               " more files may be opened, and " + std::to_string(need) + " are needed";
    }
    if (!IsOutOfDescriptors(failure)) {
        return "";  // something else: the real work will say what
    }
    return "only " + std::to_string(free) + " more files may be opened" + LimitText() + ", and " +
           std::to_string(need) + " are needed";
}

std::string DescriptorAdvice(int error) {
    if (error == ENFILE) {
        return "close programs that hold many files open, or raise the system's limit "
               "(fs.file-max), then try again";
    }
    return "raise the limit of open files, for example with ulimit -n " +
           std::to_string(kWantedOpenFiles) +
           " in the shell that starts it (LimitNOFILE= for a service), then try again";
}

}  // namespace qtl
